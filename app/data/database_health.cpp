/*
 * Opens a database file on a throwaway read-only connection, runs the quick check, and runs the
 * slower full check only when the quick one finds something. A failure to open or query is kept
 * apart from damage found, and either one is thrown only after the connection has been removed.
 */
#include "database_health.h"

#include "app_error.h"

#include <QDebug>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// What the check said, up to a few lines: "ok" alone when sound.
QStringList run(QSqlDatabase &db, const QString &pragma, QSqlError &error)
{
    QStringList found;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(pragma)) {
        error = q.lastError();
        return found;
    }
    // At most 20 lines are kept, enough for the log even when a badly damaged file reports many
    // more.
    while (q.next() && found.size() < 20)
        found.append(q.value(0).toString());
    // next() returns false both at the end and on a failure; only lastError() tells them apart.
    if (q.lastError().isValid()) error = q.lastError();
    return found;
}

} // namespace

namespace DatabaseHealth {

void check(const QString &databaseFile)
{
    if (!QFileInfo(databaseFile).isFile())
        throw AppError::file(databaseFile, u"No such file"_s, ENOENT);
    // Connection names are global to the process, so a fresh one keeps simultaneous checks from
    // replacing each other's connection.
    const QString name = u"health-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString problem;
    QSqlError error;
    {
        // The handle lives in this inner block because removeDatabase() needs every copy of it
        // gone first.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(databaseFile);
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"_s);
        if (!db.open()) {
            error = db.lastError();
        } else {
            const QStringList quick = run(db, u"PRAGMA quick_check"_s, error);
            if (!error.isValid() && quick != QStringList {u"ok"_s}) {
                const QStringList full = run(db, u"PRAGMA integrity_check"_s, error);
                problem = (full.isEmpty() ? quick : full).join(u"; "_s);
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    // "Not a database" or a damaged page already reads as damaged; busy or unreadable is
    // said as what it is.
    if (error.isValid()) throw AppError::sql(error);
    if (problem.isEmpty()) return;
    qWarning().noquote() << "database check:" << databaseFile << problem;
    throw AppError::of(AppError::Kind::Damaged, AppError::reason(AppError::Kind::Damaged),
        databaseFile + u": "_s + problem);
}

} // namespace DatabaseHealth
