#pragma once

#include "app_error.h"
#include "backup_archive.h"
#include "change.h"
#include "dialect.h"
#include "migrations.h"
#include "restore_journal.h"
#include "row.h"
#include "schema.h"
#include "search_index.h"
#include "server_connection.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThread;
class QObject;
class QTimer;
class DatabaseEvents;
class SearchKeeper;
class Authentication;
class Backups;
class EmployeeStore;
class DocumentStore;
class LetterStore;
class UserStore;
class AuditStore;
class SettingsStore;
class FollowUpStore;
class FileStore;
class FileTransfer;
class ServerWatch;
class TextStore;

// The archive's database. One worker thread owns the only connection (this PC's SQLite file,
// or the office's PostgreSQL server); every operation is one job queued to it, run there in
// order, and awaited by the caller on its own thread, so the UI thread never waits on SQL.
// Opening runs the archive's migrations.
//
// On the server, a connection that is lost is said as such (kind ConnectionLost), closed, and
// opened again in the background every few seconds until the server answers; the pages hear
// of it, and of the other PCs' changes, through events().
//
// Around the worker, small services, each with one reason to change: the record stores
// (employees(), documents(), letters(), users(), auditLog(), settings(),
// followUp(), files(), texts()), which own their SQL and
// write each change with its audit record in one transaction; the search index (search()); login
// (authentication()); backup and restore (backups()). Pages use those; the operations below
// them are the database's own.
class AppDatabase
{
public:
    enum class SortOrder { Ascending, Descending };

    // Where the database folder is; the default asks the known-folder locator for the
    // application-data folder and appends employee_archive_system.
    using FolderLocator = std::function<QString()>;

    AppDatabase();
    explicit AppDatabase(
        FolderLocator locator, QList<Migrations::Step> steps = Migrations::steps());
    ~AppDatabase();
    AppDatabase(const AppDatabase &) = delete;
    AppDatabase &operator=(const AppDatabase &) = delete;

    static AppDatabase &instance();
    static QString defaultFolder();

    // SHA-256 hex of the text, the password form of older installations.
    static QString _hash(const QString &text);

    // Opens (creating the folder and file, and bringing the archive to this program's version)
    // and returns at once when open. A file whose version is newer is refused untouched.
    QFuture<void> init();
    // Closes the connection; the next operation reopens it.
    QFuture<void> close();
    // The full path of archive.db once the first open has set it. On the server too: this PC's
    // own files (the session's key, the locks) stay in its folder.
    QString path() const;
    // The folder of this PC's own files, without opening anything (the server may be one that
    // no PC can open yet).
    QString dataFolder() const;

    // Where the records are: nothing for this PC's file (the default), or the office's server.
    // The connection is closed; the next operation opens the new one.
    // A new archive is made on an empty database of the server only when it is asked for by
    // this, the administrator's choice of a server (a move, an empty archive started there).
    QFuture<void> useServer(std::optional<ServerAddress> server);
    // From now on an empty database on the server is refused, not made a new archive: the PC
    // starts on a server it was set to, whose archive was removed or whose move was cancelled.
    // Set by the start-up, and by every open that found an archive.
    void expectArchiveOnServer() { _mayStartArchive = false; }
    std::optional<ServerAddress> server() const;
    Engine engine() const { return server() ? Engine::Server : Engine::Local; }
    // Changes of the other PCs and the server's comings and goings, on the UI thread.
    DatabaseEvents &events();
    // The attached files to and from the server, beside the worker.
    FileTransfer &transfer();

    // How many writes have changed the table since the program started: a page that was out
    // of sight compares it with what it saw at its last load. Any thread.
    quint64 changes(Table table) const;

    // The services.
    EmployeeStore &employees();
    DocumentStore &documents();
    LetterStore &letters(bool incoming);
    UserStore &users();
    SettingsStore &settings();
    FollowUpStore &followUp();
    FileStore &files();
    TextStore &texts();
    AuditStore &auditLog();
    Authentication &authentication();
    Backups &backups();
    SearchKeeper &search();

    // The worker, for the services. `read` runs a job on the open connection; `write` runs it
    // inside one immediate transaction that commits only if the whole job succeeds, then keeps
    // the change counts and the search index in step with the rows the change wrote.
    template<typename R> QFuture<R> read(std::function<R(QSqlDatabase &)> job);
    template<typename R> QFuture<R> write(std::function<R(Change &)> job);
    // A job on the worker that gets the database file's path and opens nothing (the file may
    // be damaged, or not be there yet).
    template<typename R> QFuture<R> unopened(std::function<R(const QString &)> job);

    // Runs `job` on the worker with the connection closed, so nothing else can touch the file
    // while it runs (backup and restore). The job runs even when the file cannot be opened;
    // the next operation reopens the database.
    QFuture<void> exclusive(std::function<void(const QString &databasePath)> job);

    // The database's own operations, as the program names them. Each write is one
    // transaction; the stores add the audit record to theirs.
    QFuture<std::optional<Row>> activeUserById(qint64 id);
    QCoro::Task<std::optional<Row>> login(QString userName, QString password);
    // Writes one audit record for the current session's user (read now, on the caller's
    // thread).
    QFuture<void> audit(const QString &action, const QString &entity,
        std::optional<qint64> entityId, std::optional<QString> details);
    QFuture<qint64> count(Table table);
    // employees, incoming, outgoing, documents, users: each a whole number, in that order.
    QFuture<Row> dashboardCounts();
    QFuture<Rows> all(Table table, const QString &orderColumn, SortOrder order);
    QFuture<qint64> insert(Table table, Row row);
    QFuture<int> update(Table table, qint64 id, Row row);
    QFuture<int> deleteRow(Table table, qint64 id);
    QFuture<Rows> employeeDocuments(qint64 employeeId);
    // Employee counts grouped by one of the six groupable fields; empty for any other name.
    QFuture<Rows> groupEmployeeField(const QString &field);
    // Up to 100 matches from each of employees, incoming, outgoing and documents.
    QFuture<Rows> searchAll(const QString &text);
    QCoro::Task<QString> backupDatabase(
        QString folder, QString archiveFolder, BackupArchive::Control control = {});
    // On the office's server, gives where the server's archive was kept before (Backups).
    QCoro::Task<QString> restoreDatabase(
        QString zipPath, QString archiveFolder, BackupArchive::Control control = {});

    // Whether the search index is attached and current; until it is, searches scan.
    QFuture<bool> searchIndexReady();
    // Finishes when no build of the index is under way (for tests and the benchmark).
    QFuture<void> searchIndexSettled();
    // Runs on the building thread before and after each build reads the database; tests
    // hold a build with it. A held build must be let go before the database closes.
    void setSearchIndexBuildHook(std::function<void(SearchIndex::Stage)> hook);

    // Finishes or rolls back a restore that was cut off. Start-up runs it before anything
    // reads the archive folder; opening the database runs it too.
    QFuture<void> finishInterruptedRestore();
    // Removes what a backup, check or restore that was cut off left behind (start-up runs it
    // after the restore's recovery); gives what it removed.
    QFuture<QStringList> removeLeftovers(QString archiveFolder);
    // Checks the database file for damage (PRAGMA quick_check) on a connection of its own,
    // beside the worker; fails with an AppError of kind Damaged.
    QFuture<void> checkHealth();
    // Called before each step of a restore's swap (tests stop the process there).
    void setRestoreObserver(std::function<void(RestoreJournal::Step)> observer);
    std::function<void(RestoreJournal::Step)> restoreObserver() const;

private:
    void markChanged(Table table);
    // A failed job's error as the caller gets it: on the server, a connection found dead is
    // closed (and retried in the background) and the error says it was lost.
    AppError failed(const AppError &error);
    void lost(const AppError &error);
    void reconnect();
    void notified(const QString &payload, bool fromHere);
    void post(std::function<void()> work);
    template<typename R, typename F> QFuture<R> call(F work);

    // Worker-thread only.
    QSqlDatabase &connection();
    // The database file's path, making its folder the first time.
    QString ensurePath();
    // The database file's path, or where the first open will put it.
    QString plannedPath() const;
    void openConnection();
    void closeConnection();
    // One change's transaction; the commit brings the change counts and the index along.
    void begin(Change &change);
    void commit(Change &change);
    void rollBack(Change &change);
    void shutdown();

    FolderLocator _locator;
    QList<Migrations::Step> _steps;
    QThread *_thread = nullptr;
    QObject *_context = nullptr;
    QString _connectionName;
    QSqlDatabase _db;
    bool _open = false;
    DatabaseEvents *_events = nullptr; // the constructing thread's
    // Worker-thread only: the server's connection lost, and when it was last tried.
    std::optional<AppError> _lost;
    QElapsedTimer _lastAttempt;
    QTimer *_retry = nullptr;
    QTimer *_heartbeat = nullptr;
    std::unique_ptr<SearchKeeper> _search;
    std::unique_ptr<Authentication> _authentication;
    std::unique_ptr<Backups> _backups;
    std::unique_ptr<EmployeeStore> _employees;
    std::unique_ptr<DocumentStore> _documents;
    std::unique_ptr<LetterStore> _incoming;
    std::unique_ptr<LetterStore> _outgoing;
    std::unique_ptr<UserStore> _users;
    std::unique_ptr<SettingsStore> _settings;
    std::unique_ptr<FollowUpStore> _followUp;
    std::unique_ptr<FileStore> _files;
    std::unique_ptr<TextStore> _texts;
    std::unique_ptr<AuditStore> _auditLog;
    std::unique_ptr<FileTransfer> _transfer;
    // The worker's connection to the server, cut when the server stops answering.
    std::unique_ptr<ServerWatch> _watch;

    mutable QMutex _pathMutex;
    QString _path;
    std::optional<ServerAddress> _server; // under _pathMutex
    std::atomic<bool> _mayStartArchive = true;
    std::function<void(RestoreJournal::Step)> _restoreObserver; // under _pathMutex
    std::array<std::atomic<quint64>, Schema::tableCount> _changes {};
};

// The one way a job reaches the worker: the promise is kept, whatever the job throws.
template<typename R, typename F> QFuture<R> AppDatabase::call(F work)
{
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    post([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                work();
            } else {
                promise->addResult(work());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

template<typename R> QFuture<R> AppDatabase::read(std::function<R(QSqlDatabase &)> job)
{
    return call<R>([this, job = std::move(job)]() -> R {
        // A server connection that died while idle is found by the first statement: a read is
        // simply made again, once, on a new one.
        for (int attempt = 0;; ++attempt) {
            QSqlDatabase &db = connection();
            try {
                return job(db);
            } catch (const AppError &e) {
                AppError error = failed(e);
                if (error.kind() != AppError::Kind::ConnectionLost || attempt > 0) throw error;
            }
        }
    });
}

template<typename R> QFuture<R> AppDatabase::unopened(std::function<R(const QString &)> job)
{
    return call<R>([this, job = std::move(job)]() { return job(plannedPath()); });
}

template<typename R> QFuture<R> AppDatabase::write(std::function<R(Change &)> job)
{
    return call<R>([this, job = std::move(job)]() -> R {
        for (int attempt = 0;; ++attempt) {
            Change change(connection());
            try {
                begin(change);
            } catch (const AppError &e) {
                AppError error = failed(e);
                // Nothing was written yet: the change is made again, once, on a new connection.
                if (error.kind() != AppError::Kind::ConnectionLost || attempt > 0) throw error;
                continue;
            }
            try {
                if constexpr (std::is_void_v<R>) {
                    job(change);
                    commit(change);
                    return;
                } else {
                    R result = job(change);
                    commit(change);
                    return result;
                }
            } catch (const AppError &e) {
                rollBack(change);
                throw failed(e);
            } catch (...) {
                rollBack(change);
                throw;
            }
        }
    });
}
