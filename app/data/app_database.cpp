#include "app_database.h"

#include "app_error.h"
#include "app_files.h"
#include "arabic_folding.h"
#include "background.h"
#include "database_health.h"
#include "date_text.h"
#include "install_settings.h"
#include "instance_lock.h"
#include "leftovers.h"
#include "passwords.h"
#include "safe_file.h"
#include "search_index.h"
#include "session.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <atomic>

using namespace Qt::StringLiterals;

namespace {

QString nextConnectionName()
{
    static std::atomic<int> counter {0};
    return u"mizfar-db-%1"_s.arg(counter.fetch_add(1));
}

QSqlQuery run(QSqlDatabase &db, const QString &sql, const QVariantList &args = {})
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) throw AppError::sql(q.lastError());
    for (qsizetype i = 0; i < args.size(); ++i)
        q.bindValue(static_cast<int>(i), args.at(i));
    if (!q.exec()) throw AppError::sql(q.lastError());
    return q;
}

Rows readRows(QSqlQuery &q)
{
    Rows rows;
    const QSqlRecord record = q.record();
    QStringList names;
    for (int i = 0; i < record.count(); ++i) {
        // A row is keyed by column name: a second column of the same name would silently
        // overwrite the first, so such a statement is refused instead.
        if (names.contains(record.fieldName(i)))
            throw AppError::exception(
                u"the column %1 appears twice in the result; give each column its own name"_s.arg(
                    record.fieldName(i)));
        names.append(record.fieldName(i));
    }
    while (q.next()) {
        Row row;
        for (int i = 0; i < names.size(); ++i)
            row.set(names.at(i), q.value(i));
        rows.append(std::move(row));
    }
    if (q.lastError().isValid()) throw AppError::sql(q.lastError());
    return rows;
}

Rows select(QSqlDatabase &db, const QString &sql, const QVariantList &args = {})
{
    QSqlQuery q = run(db, sql, args);
    return readRows(q);
}

void checkColumns(Table table, const Row &row)
{
    for (const auto &[column, value] : row) {
        if (!Schema::hasColumn(table, column))
            throw AppError::exception(
                u"unknown column %1 in table %2"_s.arg(column, Schema::tableName(table)));
    }
}

QVariantList valuesOf(const Row &row)
{
    QVariantList values;
    for (const auto &entry : row)
        values.append(entry.second);
    return values;
}

void createSchema(QSqlDatabase &db)
{
    for (const QString &statement : Schema::createStatements())
        run(db, statement);
    run(db,
        u"INSERT INTO users (username, fullName, passwordHash, role, active, createdAt) "
        "VALUES (?, ?, ?, ?, ?, ?)"_s,
        {u"admin"_s, u"مدير النظام"_s,
            Passwords::hash(QString::fromUtf8(MIZFAR_INITIAL_ADMIN_PASSWORD)), u"admin"_s,
            qint64(1), DateText::now()});
}

} // namespace

AppDatabase::AppDatabase()
    : AppDatabase(&AppDatabase::defaultFolder)
{ }

AppDatabase::AppDatabase(FolderLocator locator)
    : _locator(std::move(locator))
    , _thread(new QThread)
    , _context(new QObject)
    , _connectionName(nextConnectionName())
    , _indexPool(std::make_unique<QThreadPool>())
{
    // One build at a time: a newer one waits until the cancelled one has let go of its file.
    _indexPool->setMaxThreadCount(1);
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
    QMetaObject::invokeMethod(
        _context, [this]() { closeConnection(); }, Qt::BlockingQueuedConnection);
    _thread->quit();
    _thread->wait();
    delete _context;
    delete _thread;
    _context = nullptr;
    _thread = nullptr;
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

void AppDatabase::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(_context, std::move(work), Qt::QueuedConnection);
}

QSqlDatabase &AppDatabase::connection()
{
    if (!_open) openConnection();
    return _db;
}

QString AppDatabase::ensurePath()
{
    QString file = path();
    if (file.isEmpty()) {
        const QString folder = _locator();
        if (!QDir().mkpath(folder))
            throw AppError::raw(u"Cannot create directory: %1"_s.arg(folder));
        file = QDir(folder).filePath(u"archive.db"_s);
        QMutexLocker lock(&_pathMutex);
        _path = file;
    }
    return file;
}

void AppDatabase::openConnection()
{
    const QString file = ensurePath();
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
        run(_db, u"PRAGMA foreign_keys = ON"_s);
        QSqlQuery versionQuery = run(_db, u"PRAGMA user_version"_s);
        const int version = versionQuery.next() ? versionQuery.value(0).toInt() : 0;
        versionQuery.finish();
        // A later version of the program may have changed the schema: marking its file as
        // ours would hide that, so it is left exactly as it is.
        if (version > Schema::version)
            throw AppError::exception(
                u"قاعدة البيانات أنشأها إصدار أحدث من البرنامج (الإصدار %1)؛ ثبّت الإصدار "
                "الأحدث لفتحها."_s.arg(version));
        if (version != Schema::version) {
            run(_db, u"BEGIN EXCLUSIVE"_s);
            try {
                if (version == 0) createSchema(_db);
                run(_db, u"PRAGMA user_version = %1"_s.arg(Schema::version));
                run(_db, u"COMMIT"_s);
            } catch (...) {
                QSqlQuery(_db).exec(u"ROLLBACK"_s);
                throw;
            }
        }
    } catch (...) {
        closeConnection();
        throw;
    }
    _open = true;
    // Checked, and built if need be, in the background; until then searches scan.
    startIndexBuild();
}

void AppDatabase::closeConnection()
{
    ++_indexGeneration;
    if (_cancelIndexBuild) *_cancelIndexBuild = true;
    _indexPool->waitForDone();
    if (_open && _indexReady) {
        try {
            // Recorded as current only if nobody else has written since it was last brought
            // up to date; otherwise the next start builds it again.
            if (dataVersion(_db) == _dataVersion) SearchIndex::closeCleanly(_db);
        } catch (const std::exception &e) {
            qWarning() << "search index not recorded:" << e.what();
        }
    }
    _indexReady = false;
    _indexBuilding = false;
    _indexBacklog.clear();
    settleIndexWaiters();
    if (_db.isValid()) _db.close();
    _db = QSqlDatabase();
    if (QSqlDatabase::contains(_connectionName)) QSqlDatabase::removeDatabase(_connectionName);
    _open = false;
}

QFuture<void> AppDatabase::init()
{
    return submit<void>([](QSqlDatabase &) {});
}

QFuture<void> AppDatabase::close()
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    post([this, promise]() {
        closeConnection();
        promise->finish();
    });
    return future;
}

QFuture<void> AppDatabase::exclusive(std::function<void(const QString &)> job)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    post([this, promise, job = std::move(job)]() {
        try {
            // The job gets the file even when it cannot be opened: a damaged archive.db is
            // exactly what a restore has to replace.
            const QString file = ensurePath();
            closeConnection();
            // Whatever the job does to the file, every table may read differently afterwards.
            markChanged({Table::Users, Table::Employees, Table::IncomingBooks, Table::OutgoingBooks,
                Table::Documents, Table::AuditLog});
            job(file);
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

namespace {

QString millis()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

// Copies a file to `target` through a temporary file that is flushed to the disk before it
// takes the name.
void copyDurably(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw AppError::raw(u"%1: %2"_s.arg(QDir::toNativeSeparators(source), in.errorString()));
    SafeFile out(target);
    for (;;) {
        const QByteArray block = in.read(1 << 20);
        if (block.isEmpty()) break;
        out.write(block);
    }
    if (in.error() != QFileDevice::NoError)
        throw AppError::raw(u"%1: %2"_s.arg(QDir::toNativeSeparators(source), in.errorString()));
    out.commit();
}

void removeTree(const QString &path)
{
    if (!path.isEmpty() && QFileInfo::exists(path)) QDir(path).removeRecursively();
}

} // namespace

QCoro::Task<QString> AppDatabase::backupDatabase(
    QString folder, QString archiveFolder, BackupArchive::Control control)
{
    if (path().isEmpty()) throw AppError::exception(u"مسار قاعدة البيانات غير متاح"_s);
    BackupArchive::checkDestination(folder, archiveFolder);
    const QString zipPath = QDir(folder).filePath(BackupArchive::fileName());
    std::optional<AppError> damaged;
    try {
        co_await exclusive([zipPath, folder, archiveFolder, control](const QString &database) {
            const QString dataFolder = QFileInfo(database).absolutePath();
            const WorkLock reading(dataFolder, WorkLock::Work::Reading);
            if (!reading.acquired()) throw AppError::of(AppError::Kind::Busy, reading.refusal());
            // A backup of a damaged database would be reported as made and never restore.
            DatabaseHealth::check(database);
            Leftovers::noteBackupFolder(dataFolder, folder);
            BackupArchive::write(zipPath, database, archiveFolder, control);
        });
    } catch (const AppError &e) {
        if (e.kind() != AppError::Kind::Damaged) throw;
        damaged = e;
    }
    if (damaged) {
        // Looked for with the database open again: checking old backups may take a while.
        const AppError refusal = co_await Background::run(
            [folder, found = *damaged] { return BackupArchive::damagedDatabase(folder, found); });
        throw refusal;
    }
    const QString shown = QDir::toNativeSeparators(zipPath);
    co_await audit(u"نسخ احتياطي"_s, u"النظام"_s, std::nullopt, u"تم إنشاء نسخة كاملة: "_s + shown);
    co_return shown;
}

QCoro::Task<> AppDatabase::restoreDatabase(
    QString zipPath, QString archiveFolder, BackupArchive::Control control)
{
    // The database need not have been opened: a damaged one is what a restore replaces.
    std::function<void(RestoreJournal::Step)> observer;
    {
        QMutexLocker lock(&_pathMutex);
        observer = _restoreObserver;
    }
    co_await exclusive([zipPath, archiveFolder, control, observer](const QString &database) {
        // Not while a backup reads the archive from another process (a nightly task).
        const WorkLock replacing(QFileInfo(database).absolutePath(), WorkLock::Work::Replacing);
        if (!replacing.acquired()) throw AppError::of(AppError::Kind::Busy, replacing.refusal());
        const QString extraction
            = QDir(QDir::tempPath()).filePath(u"archive_restore_"_s + millis());
        RestoreJournal::Plan plan;
        plan.database = database;
        try {
            BackupArchive::extract(zipPath, extraction, control);
            const QString restored = QDir(extraction).filePath(u"archive.db"_s);
            if (!QFileInfo(restored).isFile())
                throw AppError::exception(u"ملف النسخة غير صالح: archive.db غير موجود."_s);
            if (control.progress) control.progress({BackupArchive::stepVerify(), 0, 0});
            BackupArchive::checkDatabase(restored);

            if (control.progress) control.progress({BackupArchive::stepReplace(), 0, 0});
            // Everything new is put beside what it replaces, on the same disk, so that the
            // swap itself is only renames.
            plan.databaseStaged = database + u".restoring"_s;
            copyDurably(restored, plan.databaseStaged);
            if (QFileInfo::exists(database)) {
                QFile live(database);
                const QString safety = database + u".before_restore_"_s + millis() + u".bak"_s;
                if (!live.copy(safety))
                    throw AppError::raw(
                        u"%1: %2"_s.arg(QDir::toNativeSeparators(safety), live.errorString()));
            }
            const QString backupFolder
                = QDir(extraction).filePath(QFileInfo(archiveFolder).fileName());
            if (!archiveFolder.isEmpty() && QFileInfo(backupFolder).isDir()) {
                plan.archive = archiveFolder;
                plan.archiveStaged = archiveFolder + u".restoring"_s;
                removeTree(plan.archiveStaged);
                if (!QDir().rename(backupFolder, plan.archiveStaged))
                    AppFiles::copyTree(backupFolder, plan.archiveStaged);
                plan.archiveSafety = archiveFolder + u".before_restore_"_s + millis();
            }
            RestoreJournal::apply(plan, observer);
        } catch (...) {
            removeTree(extraction);
            if (QFileInfo::exists(RestoreJournal::fileFor(database))) {
                // Cut short inside the swap: finished or undone now, as a start would.
                try {
                    RestoreJournal::recover(database);
                } catch (const std::exception &e) {
                    qWarning() << "restore left for the next start:" << e.what();
                }
            } else {
                if (!plan.databaseStaged.isEmpty()) QFile::remove(plan.databaseStaged);
                removeTree(plan.archiveStaged);
            }
            throw;
        }
        removeTree(extraction);
    });
}

QFuture<void> AppDatabase::checkHealth()
{
    const QString file = path();
    if (file.isEmpty())
        return QtFuture::makeExceptionalFuture<void>(
            std::make_exception_ptr(AppError::exception(u"مسار قاعدة البيانات غير متاح"_s)));
    // On a connection of its own, beside the worker: pages keep loading meanwhile.
    return Background::run([file] { DatabaseHealth::check(file); });
}

QFuture<QStringList> AppDatabase::removeLeftovers(QString archiveFolder)
{
    return submitUnopened<QStringList>([archiveFolder](const QString &database) {
        return Leftovers::clean(database, archiveFolder);
    });
}

QString AppDatabase::plannedPath() const
{
    QString file = path();
    // Only looks: the data folder is made by the database's first open, not here.
    if (file.isEmpty()) file = QDir(_locator()).filePath(u"archive.db"_s);
    return file;
}

QFuture<void> AppDatabase::finishInterruptedRestore()
{
    return submitUnopened<void>([](const QString &file) { RestoreJournal::recover(file); });
}

void AppDatabase::setRestoreObserver(std::function<void(RestoreJournal::Step)> observer)
{
    QMutexLocker lock(&_pathMutex);
    _restoreObserver = std::move(observer);
}

quint64 AppDatabase::changes(Table table) const
{
    return _changes[static_cast<size_t>(table)].load();
}

qint64 AppDatabase::dataVersion(QSqlDatabase &db)
{
    QSqlQuery q = run(db, u"PRAGMA data_version"_s);
    return q.next() ? q.value(0).toLongLong() : -1;
}

void AppDatabase::setSearchIndexBuildHook(std::function<void(SearchIndex::Stage)> hook)
{
    QMutexLocker lock(&_pathMutex);
    _indexBuildHook = std::move(hook);
}

void AppDatabase::startIndexBuild()
{
    const quint64 generation = ++_indexGeneration;
    if (_indexReady) SearchIndex::detach(_db);
    _indexReady = false;
    _indexBuilding = true;
    _indexBacklog.clear();
    try {
        _buildDataVersion = dataVersion(_db);
    } catch (const std::exception &) {
        _buildDataVersion = -1;
    }
    if (_cancelIndexBuild) *_cancelIndexBuild = true;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    _cancelIndexBuild = cancel;
    std::function<void(SearchIndex::Stage)> hook;
    {
        QMutexLocker lock(&_pathMutex);
        hook = _indexBuildHook;
    }
    const QString file = path();
    QThreadPool *pool = _indexPool.get();
    (void)QtConcurrent::run(pool, [this, file, cancel, hook, generation] {
        SearchIndex::Prepared prepared = SearchIndex::Prepared::Cancelled;
        QString error;
        try {
            prepared = SearchIndex::prepare(file, *cancel, hook);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        post(
            [this, generation, prepared, error] { finishIndexBuild(generation, prepared, error); });
    });
}

void AppDatabase::finishIndexBuild(
    quint64 generation, SearchIndex::Prepared prepared, const QString &error)
{
    // A build that a later one or a close has replaced.
    if (generation != _indexGeneration || !_open) return;
    _indexBuilding = false;
    if (!error.isEmpty() || prepared == SearchIndex::Prepared::Cancelled) {
        if (!error.isEmpty()) qWarning() << "search index not built, searches scan:" << error;
        _indexBacklog.clear();
        settleIndexWaiters();
        return;
    }
    try {
        SearchIndex::attach(_db, path(), prepared == SearchIndex::Prepared::Built);
        _indexReady = true;
        // The writes made while the build was reading.
        for (const auto &[table, id] : std::as_const(_indexBacklog))
            SearchIndex::refresh(_db, table, id);
        _indexBacklog.clear();
        // Another program wrote while the build was reading: what it changed may have been
        // read before or after, so the build starts again.
        const qint64 version = dataVersion(_db);
        if (version != _buildDataVersion) {
            startIndexBuild();
            return;
        }
        _dataVersion = version;
    } catch (const std::exception &e) {
        qWarning() << "search index unavailable, searches scan:" << e.what();
        if (_indexReady) SearchIndex::detach(_db);
        _indexReady = false;
        _indexBacklog.clear();
    }
    settleIndexWaiters();
}

void AppDatabase::settleIndexWaiters()
{
    const auto waiters = std::exchange(_indexWaiters, {});
    for (const auto &promise : waiters)
        promise->finish();
}

void AppDatabase::reindex(QSqlDatabase &db, Table table, qint64 id)
{
    if (SearchIndex::columns(table).isEmpty()) return;
    if (_indexBuilding) {
        _indexBacklog.append({table, id});
        return;
    }
    if (!_indexReady) return;
    try {
        SearchIndex::refresh(db, table, id);
    } catch (const std::exception &e) {
        // The index is only a cache: searches scan until it has been built again.
        qWarning() << "search index left behind:" << e.what();
        startIndexBuild();
    }
}

void AppDatabase::catchUpIndex(QSqlDatabase &db)
{
    if (!_indexReady) return;
    try {
        if (dataVersion(db) != _dataVersion) startIndexBuild();
    } catch (const std::exception &e) {
        qWarning() << "search index left behind:" << e.what();
        startIndexBuild();
    }
}

void AppDatabase::markChanged(std::initializer_list<Table> tables)
{
    for (Table table : tables)
        ++_changes[static_cast<size_t>(table)];
}

QFuture<std::optional<Row>> AppDatabase::activeUserById(qint64 id)
{
    return submit<std::optional<Row>>([id](QSqlDatabase &db) -> std::optional<Row> {
        const Rows rows
            = select(db, u"SELECT * FROM users WHERE id = ? AND active = 1 LIMIT 1"_s, {id});
        if (rows.isEmpty()) return std::nullopt;
        return rows.first();
    });
}

QCoro::Task<std::optional<Row>> AppDatabase::login(QString userName, QString password)
{
    const QString name = userName.trimmed();
    const Rows candidates = co_await submit<Rows>([name](QSqlDatabase &db) {
        return select(
            db, u"SELECT * FROM users WHERE username = ? AND active = 1 LIMIT 1"_s, {name});
    });
    // An unknown name costs as much as a wrong password, so the time taken does not tell
    // which names exist.
    const QString stored
        = candidates.isEmpty() ? QString() : candidates.first().text(u"passwordHash"_s);
    const bool matches = co_await Background::run([password, stored]() {
        if (stored.isEmpty()) {
            Passwords::verify(password, Passwords::dummyHash());
            return false;
        }
        return Passwords::verify(password, stored);
    });
    if (!matches) co_return std::nullopt;

    Row user = candidates.first();
    if (Passwords::isLegacy(stored)) {
        // Best effort: on a database that cannot be written (read-only medium, locked file)
        // the login still succeeds, and the next one tries the upgrade again.
        try {
            const QString upgraded
                = co_await Background::run([password]() { return Passwords::hash(password); });
            const qint64 id = user.integer(u"id"_s).value_or(-1);
            const Rows refreshed = co_await submit<Rows>([id, stored, upgraded](QSqlDatabase &db) {
                // Only replace the hash that was checked, in case it changed meanwhile.
                run(db, u"UPDATE users SET passwordHash = ? WHERE id = ? AND passwordHash = ?"_s,
                    {upgraded, id, stored});
                return select(
                    db, u"SELECT * FROM users WHERE id = ? AND active = 1 LIMIT 1"_s, {id});
            });
            if (refreshed.isEmpty()) co_return std::nullopt;
            user = refreshed.first();
        } catch (const std::exception &e) {
            qWarning().noquote() << "password hash not upgraded:" << QString::fromUtf8(e.what());
        }
    }
    // Spelled out: GCC 12 mishandles the implicit conversion of a local in co_return.
    std::optional<Row> result(std::move(user));
    co_return result;
}

QFuture<void> AppDatabase::audit(const QString &action, const QString &entity,
    std::optional<qint64> entityId, std::optional<QString> details)
{
    const std::optional<qint64> userId = Session::userId();
    const QVariantList values = {
        userId ? QVariant::fromValue(*userId) : QVariant(),
        Session::userName(),
        action,
        entity,
        entityId ? QVariant::fromValue(*entityId) : QVariant(),
        details ? QVariant(*details) : QVariant(),
        DateText::now(),
    };
    return submit<void>([this, values](QSqlDatabase &db) {
        run(db,
            u"INSERT INTO audit_log (userId, userName, action, entity, entityId, details, "
            "createdAt) VALUES (?, ?, ?, ?, ?, ?, ?)"_s,
            values);
        markChanged({Table::AuditLog});
    });
}

namespace {

qint64 countRows(QSqlDatabase &db, Table table)
{
    QSqlQuery q = run(db, u"SELECT COUNT(*) AS c FROM "_s + Schema::tableName(table));
    if (!q.next() || q.value(0).isNull()) return 0;
    return q.value(0).toLongLong();
}

} // namespace

QFuture<qint64> AppDatabase::count(Table table)
{
    return submit<qint64>([table](QSqlDatabase &db) { return countRows(db, table); });
}

QFuture<Row> AppDatabase::dashboardCounts()
{
    return submit<Row>([](QSqlDatabase &db) {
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
    return submit<Rows>([sql](QSqlDatabase &db) { return select(db, sql); });
}

QFuture<qint64> AppDatabase::insert(Table table, Row row)
{
    return submit<qint64>([this, table, row](QSqlDatabase &db) -> qint64 {
        checkColumns(table, row);
        QString sql;
        if (row.isEmpty()) {
            sql = u"INSERT INTO %1 DEFAULT VALUES"_s.arg(Schema::tableName(table));
        } else {
            QStringList marks(row.size(), u"?"_s);
            sql = u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(
                Schema::tableName(table), row.columns().join(u", "_s), marks.join(u", "_s));
        }
        QSqlQuery q = run(db, sql, valuesOf(row));
        const qint64 id = q.lastInsertId().toLongLong();
        markChanged({table});
        reindex(db, table, id);
        return id;
    });
}

QFuture<int> AppDatabase::update(Table table, qint64 id, Row row)
{
    return submit<int>([this, table, id, row](QSqlDatabase &db) -> int {
        checkColumns(table, row);
        if (row.isEmpty()) return 0;
        QStringList assignments;
        for (const QString &column : row.columns())
            assignments.append(column + u" = ?"_s);
        QVariantList args = valuesOf(row);
        args.append(id);
        QSqlQuery q = run(db,
            u"UPDATE %1 SET %2 WHERE id = ?"_s.arg(
                Schema::tableName(table), assignments.join(u", "_s)),
            args);
        // Counted before the index's own statements change SQLite's count.
        const int affected = q.numRowsAffected();
        markChanged({table});
        reindex(db, table, id);
        return affected;
    });
}

QFuture<int> AppDatabase::deleteRow(Table table, qint64 id)
{
    return submit<int>([this, table, id](QSqlDatabase &db) -> int {
        QSqlQuery q = run(db, u"DELETE FROM %1 WHERE id = ?"_s.arg(Schema::tableName(table)), {id});
        // A deleted employee's documents lose their link (ON DELETE SET NULL).
        const int affected = q.numRowsAffected();
        if (table == Table::Employees)
            markChanged({table, Table::Documents});
        else
            markChanged({table});
        reindex(db, table, id);
        return affected;
    });
}

QFuture<Rows> AppDatabase::employeeDocuments(qint64 employeeId)
{
    return submit<Rows>([employeeId](QSqlDatabase &db) {
        return select(
            db, u"SELECT * FROM documents WHERE employeeId = ? ORDER BY id DESC"_s, {employeeId});
    });
}

QFuture<Rows> AppDatabase::groupEmployeeField(const QString &field)
{
    if (!Schema::groupableEmployeeFields().contains(field))
        return QtFuture::makeReadyFuture(Rows());
    // The field is one of the fixed names checked above, never the caller's own text.
    const QString sql
        = u"SELECT COALESCE(NULLIF(TRIM(%1), ''), 'غير محدد') AS name, "
          "COUNT(*) AS count FROM employees GROUP BY %1 ORDER BY count DESC"_s.arg(field);
    return submit<Rows>([sql](QSqlDatabase &db) { return select(db, sql); });
}

const QList<AppDatabase::SearchSource> &AppDatabase::searchSources()
{
    static const QList<SearchSource> sources = {
        {Table::Employees,
            u"SELECT id, 'موظف' AS type, fullName AS title, "
            "COALESCE(employeeNo, '') || ' - ' || COALESCE(jobTitle, '') AS subtitle "
            "FROM employees"_s,
            {u"fullName"_s, u"employeeNo"_s, u"nationalCardNo"_s, u"phone"_s}},
        {Table::IncomingBooks,
            u"SELECT id, 'وارد' AS type, subject AS title, "
            "bookNo || ' - ' || COALESCE(fromEntity, '') AS subtitle FROM incoming_books"_s,
            {u"bookNo"_s, u"subject"_s, u"fromEntity"_s}},
        {Table::OutgoingBooks,
            u"SELECT id, 'صادر' AS type, subject AS title, "
            "bookNo || ' - ' || COALESCE(toEntity, '') AS subtitle FROM outgoing_books"_s,
            {u"bookNo"_s, u"subject"_s, u"toEntity"_s}},
        {Table::Documents,
            u"SELECT id, 'وثيقة' AS type, title, "
            "category || ' - ' || COALESCE(documentNo, '') AS subtitle FROM documents"_s,
            {u"title"_s, u"category"_s, u"documentNo"_s}},
    };
    return sources;
}

QString AppDatabase::plainSearchStatement(const SearchSource &source)
{
    QStringList likes;
    for (const QString &c : source.columns)
        likes.append(c + u" LIKE ?"_s);
    return source.select + u" WHERE "_s + likes.join(u" OR "_s) + u" ORDER BY id DESC LIMIT 100"_s;
}

std::pair<QString, QVariantList> AppDatabase::searchFilter(
    const SearchOver &over, const QString &text, int newest) const
{
    const QString prefix = over.alias.isEmpty() ? QString() : over.alias + u"."_s;
    if (ArabicFolding::fold(text.trimmed()).trimmed().isEmpty()) {
        // Only marks or tatweel, which the rule removes: searched for as typed, not as a
        // text that every row holds.
        QStringList likes;
        for (const QString &c : over.columns)
            likes.append(prefix + c + u" LIKE ?"_s);
        return {u"("_s + likes.join(u" OR "_s) + u")"_s,
            QVariantList(over.columns.size(), u"%"_s + text.trimmed() + u"%"_s)};
    }
    if (_indexReady) {
        const QString match = SearchIndex::match(over.columns, text);
        // When the statement wants only its newest rows and filters on nothing else, the
        // index need only hand over that many: a common word then costs no more than a rare
        // one.
        const QString newestOnly
            = newest >= 0 ? u" ORDER BY rowid DESC LIMIT %1"_s.arg(newest) : QString();
        if (!match.isEmpty())
            return {u"%1id IN (SELECT rowid FROM %2 WHERE %3 MATCH ?%4)"_s.arg(prefix,
                        SearchIndex::indexTable(over.table),
                        SearchIndex::indexTable(over.table).section(u'.', 1), newestOnly),
                {match}};
    }
    // Short texts, wildcards, or no index yet: every row folded, so nothing is missed.
    QStringList likes;
    for (const QString &c : over.columns)
        likes.append(u"fold("_s + prefix + c + u") LIKE ?"_s);
    return {u"("_s + likes.join(u" OR "_s) + u")"_s,
        QVariantList(over.columns.size(), ArabicFolding::pattern(text))};
}

QFuture<bool> AppDatabase::searchIndexReady()
{
    return submit<bool>([this](QSqlDatabase &) { return _indexReady; });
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
        }
        if (_indexBuilding)
            _indexWaiters.append(promise);
        else
            promise->finish();
    });
    return future;
}

QFuture<Rows> AppDatabase::searchAll(const QString &text)
{
    return submit<Rows>([this, text](QSqlDatabase &db) {
        catchUpIndex(db);
        Rows results;
        for (const SearchSource &source : searchSources()) {
            const auto [filter, args] = searchFilter({source.table, source.columns}, text, 100);
            results.append(select(db,
                source.select + u" WHERE "_s + filter + u" ORDER BY id DESC LIMIT 100"_s, args));
        }
        return results;
    });
}

QFuture<Rows> AppDatabase::query(Query q)
{
    return submit<Rows>([this, q](QSqlDatabase &db) {
        QStringList conditions;
        QVariantList args = q.args;
        if (!q.where.isEmpty()) conditions.append(u"("_s + q.where + u")"_s);
        if (!q.searchText.trimmed().isEmpty()) {
            catchUpIndex(db);
            const bool newestOnly = q.where.isEmpty() && q.orderBy == u"id DESC"_s;
            const auto [filter, filterArgs]
                = searchFilter({q.table, q.searchColumns}, q.searchText, newestOnly ? q.limit : -1);
            conditions.append(filter);
            args += filterArgs;
        }
        QString sql = u"SELECT * FROM "_s + Schema::tableName(q.table);
        if (!conditions.isEmpty()) sql += u" WHERE "_s + conditions.join(u" AND "_s);
        if (!q.orderBy.isEmpty()) sql += u" ORDER BY "_s + q.orderBy;
        if (q.limit >= 0) sql += u" LIMIT %1"_s.arg(q.limit);
        return select(db, sql, args);
    });
}

QFuture<Rows> AppDatabase::rawQuery(const QString &sql, const QVariantList &args)
{
    return submit<Rows>([this, sql, args](QSqlDatabase &db) {
        Rows rows = select(db, sql, args);
        // A statement that writes may have changed any searched row: the index reads them
        // all again rather than fall behind.
        if (!sql.trimmed().startsWith(u"SELECT"_s, Qt::CaseInsensitive)
            && (_indexReady || _indexBuilding))
            startIndexBuild();
        return rows;
    });
}

QFuture<Rows> AppDatabase::searchQuery(
    const QString &sql, const QList<SearchOver> &over, const QString &text)
{
    return submit<Rows>([this, sql, over, text](QSqlDatabase &db) {
        QString statement = sql;
        QVariantList args;
        if (text.trimmed().isEmpty()) {
            statement.replace(u"{search}"_s, u"1"_s);
        } else {
            catchUpIndex(db);
            QStringList alternatives;
            for (const SearchOver &o : over) {
                const auto [filter, filterArgs] = searchFilter(o, text);
                alternatives.append(filter);
                args += filterArgs;
            }
            statement.replace(u"{search}"_s, u"("_s + alternatives.join(u" OR "_s) + u")"_s);
        }
        return select(db, statement, args);
    });
}
