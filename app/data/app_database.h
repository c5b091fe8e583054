#pragma once

#include "backup_archive.h"
#include "restore_journal.h"
#include "row.h"
#include "schema.h"
#include "search_index.h"

#include <QCoroTask>
#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThread;
class QThreadPool;
class QObject;

// The archive's database. One worker thread owns the only SQLite connection; every operation
// is queued to it and runs there in order, so statements never interleave, and the caller
// awaits the result on its own thread. SQLite's errors reach the awaiting caller as AppError.
//
// Every operation first makes sure the connection is open, so after close() the next call
// reopens the file by itself.
class AppDatabase
{
public:
    enum class SortOrder { Ascending, Descending };

    // Where the database folder is; the default asks the known-folder locator for the
    // application-data folder and appends employee_archive_system.
    using FolderLocator = std::function<QString()>;

    AppDatabase();
    explicit AppDatabase(FolderLocator locator);
    ~AppDatabase();
    AppDatabase(const AppDatabase &) = delete;
    AppDatabase &operator=(const AppDatabase &) = delete;

    static AppDatabase &instance();
    static QString defaultFolder();

    // SHA-256 hex of the text, the password form of older installations.
    static QString _hash(const QString &text);

    // Opens (creating the folder, file and schema if needed); returns at once when open. A
    // file whose schema version is newer than this program's is refused and left untouched.
    QFuture<void> init();
    // Closes the connection; the next operation reopens it.
    QFuture<void> close();
    // The full path of archive.db once the first open has set it.
    QString path() const;

    QFuture<std::optional<Row>> activeUserById(qint64 id);
    // Trimmed, case-sensitive user name and exact password, active accounts only. An account
    // still holding an older SHA-256 hash gets a salted hash on its first successful login.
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
    // The four blocks of searchAll, in order: what each selects, from where, over which
    // columns. A text the index can serve is looked up there; any other is found by a scan
    // that folds every row.
    struct SearchSource
    {
        Table table;
        QString select;
        QStringList columns;
    };
    static const QList<SearchSource> &searchSources();
    // A block as a plain LIKE statement over the unfolded columns, one "?" per column: the
    // scan that the search is measured against.
    static QString plainSearchStatement(const SearchSource &source);
    // Whether the search index is attached and current; until it is, searches scan.
    QFuture<bool> searchIndexReady();
    // Finishes when no build of the index is under way (for tests and the benchmark).
    QFuture<void> searchIndexSettled();
    // Runs on the building thread before and after each build reads the database; tests
    // hold a build with it. A held build must be let go before the database closes.
    void setSearchIndexBuildHook(std::function<void(SearchIndex::Stage)> hook);

    // A page's own query over one table. `where` and `orderBy` are the program's own texts
    // with ? placeholders; user input goes only into `args`.
    struct Query
    {
        Table table;
        QString where;
        QVariantList args;
        QString orderBy;
        int limit = -1;
        // A typed search over these columns, folded, by the index or by a scan; added to
        // `where` with AND. Empty text: no search.
        QStringList searchColumns = {};
        QString searchText = {};
    };
    QFuture<Rows> query(Query q);
    // A statement of the program's own with bound arguments (joins and the like).
    QFuture<Rows> rawQuery(const QString &sql, const QVariantList &args = {});
    // A typed search over the columns of one table of a statement, `alias` naming it there.
    struct SearchOver
    {
        Table table;
        QStringList columns;
        QString alias = {};
    };
    // A statement of the program's own with "{search}" where a row must match the typed text
    // in any of `over` (every row when the text is empty); the text is only ever bound.
    QFuture<Rows> searchQuery(
        const QString &sql, const QList<SearchOver> &over, const QString &text);

    // Runs `job` on the worker with the connection closed, so nothing else can touch the file
    // while it runs (backup and restore). The job runs even when the file cannot be opened;
    // the next operation reopens the database.
    QFuture<void> exclusive(std::function<void(const QString &databasePath)> job);

    // Writes a full backup (the database and the archive folder `archiveFolder`, read while
    // nothing can reach the database) into `folder` as "archive_full_backup_<local time>.zip",
    // records it in the audit log, and returns the file's full path. An unfinished file never
    // stays under a backup's name.
    QCoro::Task<QString> backupDatabase(
        QString folder, QString archiveFolder, BackupArchive::Control control = {});
    // Replaces the database, and the archive folder `archiveFolder` when the backup holds one,
    // with the backup's: extracted and checked completely first (nothing is touched for a
    // damaged or foreign file), then swapped in by renames under a journal. The old ones stay
    // beside them as safety copies.
    QCoro::Task<> restoreDatabase(
        QString zipPath, QString archiveFolder, BackupArchive::Control control = {});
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

    // How many writes have changed the table since the program started: a page that was out
    // of sight compares it with what it saw at its last load. Any thread.
    quint64 changes(Table table) const;

private:
    void markChanged(std::initializer_list<Table> tables);
    // Worker thread, the search index. A write keeps its row in step (or, during a build,
    // is noted and applied when the build is swapped in); a commit by another connection
    // (another tool, a test) since the index was last brought up to date builds it again.
    void reindex(QSqlDatabase &db, Table table, qint64 id);
    void catchUpIndex(QSqlDatabase &db);
    void startIndexBuild();
    void finishIndexBuild(quint64 generation, SearchIndex::Prepared prepared, const QString &error);
    void settleIndexWaiters();
    static qint64 dataVersion(QSqlDatabase &db);
    // Worker thread: the filter for a typed search, with its arguments.
    // `newest`: the statement keeps only that many rows, newest id first, and has no other
    // condition on the table.
    std::pair<QString, QVariantList> searchFilter(
        const SearchOver &over, const QString &text, int newest = -1) const;

    template<typename R> QFuture<R> submit(std::function<R(QSqlDatabase &)> job);
    // A job on the worker that gets the database file's path and opens nothing (the file may
    // be damaged, or not be there yet).
    template<typename R> QFuture<R> submitUnopened(std::function<R(const QString &)> job);
    // The database file's path, or where the first open will put it.
    QString plannedPath() const;
    void post(std::function<void()> work);

    // Worker-thread only.
    QSqlDatabase &connection();
    // The database file's path, making its folder the first time.
    QString ensurePath();
    void openConnection();
    void closeConnection();
    void shutdown();

    FolderLocator _locator;
    QThread *_thread = nullptr;
    QObject *_context = nullptr;
    QString _connectionName;
    QSqlDatabase _db;
    bool _open = false;
    // Worker thread only, the search index.
    bool _indexReady = false; // attached and current
    bool _indexBuilding = false;
    quint64 _indexGeneration = 0; // a build's result counts only if nothing has replaced it
    qint64 _dataVersion = -1; // SQLite's count of other connections' commits, when current
    qint64 _buildDataVersion = -1; // the same when the build started
    QList<std::pair<Table, qint64>> _indexBacklog; // rows written while a build reads
    QList<std::shared_ptr<QPromise<void>>> _indexWaiters;
    std::shared_ptr<std::atomic<bool>> _cancelIndexBuild;
    std::unique_ptr<QThreadPool> _indexPool;
    std::function<void(SearchIndex::Stage)> _indexBuildHook; // under _pathMutex
    std::function<void(RestoreJournal::Step)> _restoreObserver; // under _pathMutex

    mutable QMutex _pathMutex;
    QString _path;
    std::array<std::atomic<quint64>, 6> _changes {};
};

template<typename R> QFuture<R> AppDatabase::submitUnopened(std::function<R(const QString &)> job)
{
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    post([this, promise, job = std::move(job)]() {
        try {
            if constexpr (std::is_void_v<R>) {
                job(plannedPath());
            } else {
                promise->addResult(job(plannedPath()));
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

template<typename R> QFuture<R> AppDatabase::submit(std::function<R(QSqlDatabase &)> job)
{
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    post([this, promise, job = std::move(job)]() {
        try {
            if constexpr (std::is_void_v<R>) {
                job(connection());
            } else {
                promise->addResult(job(connection()));
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}
