#include "startup.h"

#include "data/app_database.h"
#include "data/app_error.h"
#include "data/app_files.h"
#include "server_access.h"

#include <QCoroFuture>
#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>

using namespace Qt::StringLiterals;

namespace {

// Loads the SQLite driver and library on the UI thread before the database worker starts;
// nothing of it remains.
void warmUpSqlite()
{
    const QString name = u"mizfar-warm-up"_s;
    {
        QSqlDatabase memory = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        memory.setDatabaseName(u":memory:"_s);
        if (!memory.open()) throw AppError::sql(memory.lastError());
        memory.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

QCoro::Task<> startArchiveFolder()
{
    warmUpSqlite();
    // A restore that was cut off is finished or undone before the archive folder is made.
    co_await AppDatabase::instance().finishInterruptedRestore();
    co_await AppFiles::init();
    try {
        co_await AppDatabase::instance().removeLeftovers(AppFiles::root());
    } catch (const std::exception &e) {
        // Only disk space is at stake: the program starts all the same.
        qWarning() << "leftovers not removed:" << e.what();
    }
}

QCoro::Task<> openDatabase()
{
    // This PC's file, or the office's server as the administrator set it.
    AppDatabase &database = AppDatabase::instance();
    const std::optional<ServerAddress> server = co_await ServerAccess::configured();
    if (server != database.server()) co_await database.useServer(server);
    // A server emptied since (a move cancelled) is said, not quietly given a new archive.
    database.expectArchiveOnServer();
    co_await database.init();
}

QCoro::Task<> startDataLayer()
{
    co_await startArchiveFolder();
    co_await openDatabase();
}
