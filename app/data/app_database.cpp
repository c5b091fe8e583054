#include "app_database.h"

#include "app_error.h"
#include "arabic_folding.h"
#include "audit_store.h"
#include "authentication.h"
#include "background.h"
#include "backups.h"
#include "database_events.h"
#include "database_health.h"
#include "document_store.h"
#include "employee_store.h"
#include "file_store.h"
#include "file_transfer.h"
#include "follow_up.h"
#include "leftovers.h"
#include "letter_store.h"
#include "passwords.h"
#include "search_keeper.h"
#include "server_roles.h"
#include "server_schema.h"
#include "server_transfer.h"
#include "server_watch.h"
#include "settings_store.h"
#include "sql.h"
#include "text_store.h"
#include "user_store.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QMetaObject>
#include <QSemaphore>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// How often a lost server is tried again, and how long a failed attempt answers for the
// operations that come meanwhile (each would otherwise wait for its own time-out).
constexpr int retryMs = 3000;
// How often an idle connection to the server is looked at.
constexpr int heartbeatMs = 5000;

QString nextConnectionName()
{
    static std::atomic<int> counter {0};
    return u"mizfar-db-%1"_s.arg(counter.fetch_add(1));
}

qint64 countRows(QSqlDatabase &db, Table table)
{
    return Sql::value(db, u"SELECT COUNT(*) FROM "_s + Schema::tableName(table)).toLongLong();
}

} // namespace

AppDatabase::AppDatabase()
    : AppDatabase(&AppDatabase::defaultFolder)
{ }

AppDatabase::AppDatabase(FolderLocator locator, QList<Migrations::Step> steps)
    : _locator(std::move(locator))
    , _steps(std::move(steps))
    , _thread(new QThread)
    , _context(new QObject)
    , _connectionName(nextConnectionName())
    , _events(new DatabaseEvents)
    , _search(std::make_unique<SearchKeeper>(
          [this](std::function<void()> work) { post(std::move(work)); },
          [this]() { return _open ? &_db : nullptr; }))
    , _authentication(std::make_unique<Authentication>(*this))
    , _backups(std::make_unique<Backups>(*this))
    , _employees(std::make_unique<EmployeeStore>(*this))
    , _documents(std::make_unique<DocumentStore>(*this))
    , _incoming(std::make_unique<LetterStore>(*this, true))
    , _outgoing(std::make_unique<LetterStore>(*this, false))
    , _users(std::make_unique<UserStore>(*this))
    , _settings(std::make_unique<SettingsStore>(*this))
    , _followUp(std::make_unique<FollowUpStore>(*this))
    , _files(std::make_unique<FileStore>(*this))
    , _texts(std::make_unique<TextStore>(*this))
    , _auditLog(std::make_unique<AuditStore>(*this))
    , _transfer(std::make_unique<FileTransfer>([this] { return server(); }))
    , _watch(std::make_unique<ServerWatch>(u"mizfar"_s))
{
    _thread->setObjectName(u"database"_s);
    _context->moveToThread(_thread);
    _thread->start();
}

AppDatabase::~AppDatabase()
{
    shutdown();
}

void AppDatabase::shutdown()
{
    if (!_thread) return;
    QSemaphore closed;
    QMetaObject::invokeMethod(
        _context,
        [this, &closed]() {
            closeConnection();
            // The timers belong to this thread.
            delete _retry;
            _retry = nullptr;
            delete _heartbeat;
            _heartbeat = nullptr;
            closed.release();
        },
        Qt::QueuedConnection);
    // A statement still waiting on a server whose process stopped answering (while the
    // server's machine still does) would hold the program's end for ever: after a short
    // grace, for work that is merely finishing, its connection is cut and the statement
    // fails as a lost connection, which the server rolls back.
    while (!closed.tryAcquire(1, 700))
        if (_watch->cutWaiting())
            qWarning() << "ending: a statement the server does not answer is cut";
    _thread->quit();
    _thread->wait();
    delete _context;
    delete _thread;
    _context = nullptr;
    _thread = nullptr;
    delete _events;
    _events = nullptr;
}

AppDatabase &AppDatabase::instance()
{
    // Lives for the whole run. Its worker is stopped as the application object goes away, so
    // the connection is closed on the thread that owns it.
    static AppDatabase *database = [] {
        auto *db = new AppDatabase;
        qAddPostRoutine([] { AppDatabase::instance().shutdown(); });
        return db;
    }();
    return *database;
}

QString AppDatabase::defaultFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty()) throw AppError::exception(u"مسار قاعدة البيانات غير متاح"_s);
    return QDir(base).filePath(u"employee_archive_system"_s);
}

QString AppDatabase::_hash(const QString &text)
{
    return Passwords::sha256Hex(text);
}

QString AppDatabase::path() const
{
    QMutexLocker lock(&_pathMutex);
    return _path;
}

std::optional<ServerAddress> AppDatabase::server() const
{
    QMutexLocker lock(&_pathMutex);
    return _server;
}

DatabaseEvents &AppDatabase::events()
{
    return *_events;
}

FileTransfer &AppDatabase::transfer()
{
    return *_transfer;
}

QFuture<void> AppDatabase::useServer(std::optional<ServerAddress> server)
{
    return call<void>([this, server = std::move(server)]() {
        closeConnection();
        {
            QMutexLocker lock(&_pathMutex);
            _server = server;
        }
        _mayStartArchive = true;
        _lost.reset();
        if (_retry) _retry->stop();
        _transfer->reset();
        // Every table reads differently now.
        for (Table table : Schema::tables)
            markChanged(table);
    });
}

EmployeeStore &AppDatabase::employees()
{
    return *_employees;
}

DocumentStore &AppDatabase::documents()
{
    return *_documents;
}

LetterStore &AppDatabase::letters(bool incoming)
{
    return incoming ? *_incoming : *_outgoing;
}

UserStore &AppDatabase::users()
{
    return *_users;
}

SettingsStore &AppDatabase::settings()
{
    return *_settings;
}

FileStore &AppDatabase::files()
{
    return *_files;
}

TextStore &AppDatabase::texts()
{
    return *_texts;
}

FollowUpStore &AppDatabase::followUp()
{
    return *_followUp;
}

AuditStore &AppDatabase::auditLog()
{
    return *_auditLog;
}

Authentication &AppDatabase::authentication()
{
    return *_authentication;
}

Backups &AppDatabase::backups()
{
    return *_backups;
}

SearchKeeper &AppDatabase::search()
{
    return *_search;
}

void AppDatabase::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(
        _context,
        [this, work = std::move(work)] {
            const ServerWatch::Job watched(*_watch);
            work();
        },
        Qt::QueuedConnection);
}

QSqlDatabase &AppDatabase::connection()
{
    if (_open) return _db;
    // The server was tried a moment ago and did not answer: said at once, not after another
    // time-out for each page that asks.
    if (_lost && _lastAttempt.isValid() && _lastAttempt.elapsed() < retryMs && server())
        throw *_lost;
    _lastAttempt.start();
    try {
        openConnection();
    } catch (const AppError &e) {
        if (server() && e.kind() == AppError::Kind::ConnectionLost) lost(e);
        throw;
    }
    if (_lost) {
        _lost.reset();
        if (_retry) _retry->stop();
        qInfo() << "the server answers again";
        // What the other PCs changed meanwhile is not known: everything is read again.
        QList<Table> all(Schema::tables.begin(), Schema::tables.end());
        for (Table table : all)
            markChanged(table);
        QMetaObject::invokeMethod(_events, [events = _events, all] {
            emit events->connectionChanged(true, QString());
            emit events->changedElsewhere(all);
        });
    }
    return _db;
}

AppError AppDatabase::failed(const AppError &error)
{
    Sql::releaseFailed();
    if (!_open || !Dialect::isServer(_db)) return error;
    // A clerk's login refused (switched off, or its role changed, on another PC) says so.
    if (!error.serverState().isEmpty()) {
        AppError said = ServerRoles::explained(_db, error);
        if (said.text() != error.text()) return said;
    }
    const bool gone = error.kind() == AppError::Kind::ConnectionLost
        || (error.kind() == AppError::Kind::Other && !ServerConnection::alive(_db));
    if (!gone) return error;
    qWarning().noquote() << "the connection to the server was lost:" << error.detail();
    closeConnection();
    if (error.kind() == AppError::Kind::ConnectionLost) return error;
    return AppError::of(AppError::Kind::ConnectionLost,
        AppError::reason(AppError::Kind::ConnectionLost), error.detail());
}

void AppDatabase::lost(const AppError &error)
{
    const bool first = !_lost;
    _lost = error;
    if (!_retry) {
        _retry = new QTimer(_context);
        _retry->setInterval(retryMs);
        QObject::connect(_retry, &QTimer::timeout, _context, [this] { reconnect(); });
    }
    if (!_retry->isActive()) _retry->start();
    if (first)
        QMetaObject::invokeMethod(_events, [events = _events, reason = error.text()] {
            emit events->connectionChanged(false, reason);
        });
}

void AppDatabase::reconnect()
{
    if (_open || !server()) {
        if (_retry) _retry->stop();
        return;
    }
    // The tick is the time to try, however long ago the last attempt was.
    _lastAttempt.invalidate();
    try {
        connection();
    } catch (const std::exception &) {
        // Said already; tried again at the next tick.
    }
}

void AppDatabase::notified(const QString &payload, bool fromHere)
{
    // This program's own changes are counted when they commit.
    if (fromHere) return;
    QList<Table> changed;
    for (Table table : Schema::tables)
        if (Schema::tableName(table) == payload) changed.append(table);
    if (changed.isEmpty()) return;
    for (Table table : changed)
        markChanged(table);
    QMetaObject::invokeMethod(
        _events, [events = _events, changed] { emit events->changedElsewhere(changed); });
}

QString AppDatabase::ensurePath()
{
    QString file = path();
    if (file.isEmpty()) {
        const QString folder = _locator();
        if (!QDir().mkpath(folder)) throw AppError::file(folder, u"Cannot create directory"_s);
        file = QDir(folder).filePath(u"archive.db"_s);
        QMutexLocker lock(&_pathMutex);
        _path = file;
    }
    return file;
}

QString AppDatabase::dataFolder() const
{
    return QFileInfo(plannedPath()).absolutePath();
}

QString AppDatabase::plannedPath() const
{
    QString file = path();
    // Only looks: the data folder is made by the database's first open, not here.
    if (file.isEmpty()) file = QDir(_locator()).filePath(u"archive.db"_s);
    return file;
}

void AppDatabase::openConnection()
{
    const QString file = ensurePath();
    if (const std::optional<ServerAddress> address = server()) {
        _db = ServerConnection::open(*address, _connectionName);
        _watch->watch(_db, *address);
        try {
            if (!_mayStartArchive && Migrations::serverVersion(_db) == 0)
                throw AppError::of(AppError::Kind::Refused,
                    ServerTransfer::noArchiveRefusal(address->name()),
                    u"the server's database is empty and no new archive was asked for"_s);
            Migrations::run(_db, QString(), _steps);
            // Half an archive is no archive: a move that did not finish is never worked on.
            if (Sql::value(_db, u"SELECT value FROM mizfar_meta WHERE name = 'moving'"_s).toString()
                == u"1"_s)
                throw AppError::of(AppError::Kind::Refused, ServerTransfer::unfinishedRefusal());
            // The other PCs' changes, as the server's triggers tell them.
            QSqlDriver *driver = _db.driver();
            if (!driver->subscribeToNotification(ServerSchema::changeChannel()))
                qWarning() << "the other PCs' changes will not be heard of";
            QObject::connect(driver, &QSqlDriver::notification, _context,
                [this](const QString &, QSqlDriver::NotificationSource source,
                    const QVariant &payload) {
                    notified(payload.toString(), source == QSqlDriver::SelfSource);
                });
        } catch (...) {
            closeConnection();
            throw;
        }
        _open = true;
        // Found (or made): one gone from under this PC later is not made again.
        _mayStartArchive = false;
        _search->opened(QString(), Engine::Server);
        // A server that goes away while nobody asks anything is found within seconds too, so
        // the header says so before a clerk's save does.
        if (!_heartbeat) {
            _heartbeat = new QTimer(_context);
            _heartbeat->setInterval(heartbeatMs);
            QObject::connect(_heartbeat, &QTimer::timeout, _context, [this] {
                if (!_open || !Dialect::isServer(_db)) return;
                {
                    const ServerWatch::Job watched(*_watch);
                    if (ServerConnection::alive(_db)) return;
                }
                qWarning() << "the server stopped answering";
                closeConnection();
                // Marked lost even when the next attempt succeeds at once: the notices of what
                // other PCs changed meanwhile are gone, so everything is read again.
                lost(AppError::of(AppError::Kind::ConnectionLost,
                    AppError::reason(AppError::Kind::ConnectionLost),
                    u"no answer to the heartbeat"_s));
                reconnect();
            });
        }
        _heartbeat->start();
        return;
    }
    // A restore cut off must be finished or undone before the file is read.
    RestoreJournal::recover(file);

    _db = QSqlDatabase::addDatabase(u"QSQLITE"_s, _connectionName);
    _db.setDatabaseName(file);
    try {
        if (!_db.open()) throw AppError::sql(_db.lastError());
        // Every search compares folded texts (see ArabicFolding).
        if (!ArabicFolding::install(_db))
            throw AppError::raw(u"the search's folding function could not be installed"_s);
        // Foreign keys are off by default in SQLite and must be switched on per connection.
        Sql::run(_db, u"PRAGMA foreign_keys = ON"_s);
        Migrations::run(_db, file, _steps);
    } catch (...) {
        closeConnection();
        throw;
    }
    _open = true;
    // Checked, and built if need be, in the background; until then searches scan.
    _search->opened(file, Engine::Local);
}

void AppDatabase::closeConnection()
{
    Sql::releaseFailed();
    if (_heartbeat) _heartbeat->stop();
    if (_open) _search->closing(_db);
    // Before the socket closes: its number may be the system's to give again after that.
    _watch->forget();
    // What the connection listens to ends with it on the server: asking the server to stop
    // listening first made the program's end wait for ever on a server that no longer answers.
    if (_db.isValid()) _db.close();
    _db = QSqlDatabase();
    if (QSqlDatabase::contains(_connectionName)) QSqlDatabase::removeDatabase(_connectionName);
    _open = false;
}

void AppDatabase::begin(Change &change)
{
    // Immediate on SQLite: the write lock is taken at the start, so a busy database is found
    // before anything is written.
    Sql::run(change.db(), Dialect::beginWrite(Dialect::of(change.db())));
}

void AppDatabase::commit(Change &change)
{
    Sql::run(change.db(), u"COMMIT"_s);
    for (Table table : change.tables())
        markChanged(table);
    for (const auto &[table, id] : change.rows())
        _search->wrote(change.db(), table, id);
}

void AppDatabase::rollBack(Change &change)
{
    // A server connection found dead is closed already, and its transaction with it.
    if (change.db().isOpen()) QSqlQuery(change.db()).exec(u"ROLLBACK"_s);
    Sql::releaseFailed();
}

QFuture<void> AppDatabase::init()
{
    return read<void>([](QSqlDatabase &) {});
}

QFuture<void> AppDatabase::close()
{
    return call<void>([this]() { closeConnection(); });
}

QFuture<void> AppDatabase::exclusive(std::function<void(const QString &)> job)
{
    return call<void>([this, job = std::move(job)]() {
        // The job gets the file even when it cannot be opened: a damaged archive.db is
        // exactly what a restore has to replace.
        const QString file = ensurePath();
        closeConnection();
        // Whatever the job does to the file, every table may read differently afterwards.
        for (Table table : Schema::tables)
            markChanged(table);
        job(file);
    });
}

QFuture<void> AppDatabase::checkHealth()
{
    // The server checks its own pages; its administrator's tools look after it.
    if (server()) return QtFuture::makeReadyFuture();
    const QString file = path();
    if (file.isEmpty())
        return QtFuture::makeExceptionalFuture<void>(
            std::make_exception_ptr(AppError::exception(u"مسار قاعدة البيانات غير متاح"_s)));
    // On a connection of its own, beside the worker: pages keep loading meanwhile.
    return Background::run([file] { DatabaseHealth::check(file); });
}

QFuture<QStringList> AppDatabase::removeLeftovers(QString archiveFolder)
{
    return unopened<QStringList>([archiveFolder](const QString &database) {
        return Leftovers::clean(database, archiveFolder);
    });
}

QFuture<void> AppDatabase::finishInterruptedRestore()
{
    return unopened<void>([](const QString &file) { RestoreJournal::recover(file); });
}

void AppDatabase::setRestoreObserver(std::function<void(RestoreJournal::Step)> observer)
{
    QMutexLocker lock(&_pathMutex);
    _restoreObserver = std::move(observer);
}

std::function<void(RestoreJournal::Step)> AppDatabase::restoreObserver() const
{
    QMutexLocker lock(&_pathMutex);
    return _restoreObserver;
}

quint64 AppDatabase::changes(Table table) const
{
    return _changes.at(Schema::indexOf(table)).load();
}

void AppDatabase::markChanged(Table table)
{
    ++_changes.at(Schema::indexOf(table));
}

void AppDatabase::setSearchIndexBuildHook(std::function<void(SearchIndex::Stage)> hook)
{
    _search->setBuildHook(std::move(hook));
}

QFuture<bool> AppDatabase::searchIndexReady()
{
    return read<bool>([this](QSqlDatabase &) { return _search->ready(); });
}

QFuture<void> AppDatabase::searchIndexSettled()
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    post([this, promise]() {
        try {
            connection();
        } catch (...) {
            promise->setException(std::current_exception());
            promise->finish();
            return;
        }
        _search->whenSettled(promise);
    });
    return future;
}

// The database's own operations ------------------------------------------------------------

QFuture<std::optional<Row>> AppDatabase::activeUserById(qint64 id)
{
    return _authentication->activeUserById(id);
}

QCoro::Task<std::optional<Row>> AppDatabase::login(QString userName, QString password)
{
    return _authentication->login(std::move(userName), std::move(password));
}

QFuture<void> AppDatabase::audit(const QString &action, const QString &entity,
    std::optional<qint64> entityId, std::optional<QString> details)
{
    return _auditLog->record(action, entity, entityId, std::move(details));
}

QFuture<qint64> AppDatabase::count(Table table)
{
    return read<qint64>([table](QSqlDatabase &db) { return countRows(db, table); });
}

QFuture<Row> AppDatabase::dashboardCounts()
{
    return read<Row>([](QSqlDatabase &db) {
        Row counts;
        counts.set(u"employees"_s, countRows(db, Table::Employees));
        counts.set(u"incoming"_s, countRows(db, Table::IncomingBooks));
        counts.set(u"outgoing"_s, countRows(db, Table::OutgoingBooks));
        counts.set(u"documents"_s, countRows(db, Table::Documents));
        counts.set(u"users"_s, countRows(db, Table::Users));
        return counts;
    });
}

QFuture<Rows> AppDatabase::all(Table table, const QString &orderColumn, SortOrder order)
{
    if (!Schema::hasColumn(table, orderColumn))
        return QtFuture::makeExceptionalFuture<Rows>(std::make_exception_ptr(AppError::exception(
            u"unknown column %1 in table %2"_s.arg(orderColumn, Schema::tableName(table)))));
    const QString sql = u"SELECT * FROM %1 ORDER BY %2 %3"_s.arg(Schema::tableName(table),
        orderColumn, order == SortOrder::Ascending ? u"ASC"_s : u"DESC"_s);
    return read<Rows>([sql](QSqlDatabase &db) { return Sql::select(db, sql); });
}

QFuture<qint64> AppDatabase::insert(Table table, Row row)
{
    return write<qint64>([table, row](Change &change) { return change.insert(table, row); });
}

QFuture<int> AppDatabase::update(Table table, qint64 id, Row row)
{
    return write<int>([table, id, row](Change &change) { return change.update(table, id, row); });
}

QFuture<int> AppDatabase::deleteRow(Table table, qint64 id)
{
    return write<int>([table, id](Change &change) { return change.remove(table, id); });
}

QFuture<Rows> AppDatabase::employeeDocuments(qint64 employeeId)
{
    return _documents->ofEmployee(employeeId);
}

QFuture<Rows> AppDatabase::groupEmployeeField(const QString &field)
{
    return _employees->groupBy(field);
}

QFuture<Rows> AppDatabase::searchAll(const QString &text)
{
    return read<Rows>([this, text](QSqlDatabase &db) { return _search->searchAll(db, text); });
}

QCoro::Task<QString> AppDatabase::backupDatabase(
    QString folder, QString archiveFolder, BackupArchive::Control control)
{
    return _backups->backup(std::move(folder), std::move(archiveFolder), std::move(control));
}

QCoro::Task<QString> AppDatabase::restoreDatabase(
    QString zipPath, QString archiveFolder, BackupArchive::Control control)
{
    return _backups->restore(std::move(zipPath), std::move(archiveFolder), std::move(control));
}
