#pragma once

#include "row.h"
#include "schema.h"

#include <QCoroTask>
#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThread;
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
    // Whether the search index is attached and current (worker thread; for tests and the
    // benchmark, through a query).
    QFuture<bool> searchIndexReady();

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

    // Runs `job` on the worker with the connection closed, so nothing else can touch the file
    // while it runs (backup and restore). The job runs even when the file cannot be opened;
    // the next operation reopens the database.
    QFuture<void> exclusive(std::function<void(const QString &databasePath)> job);

    // How many writes have changed the table since the program started: a page that was out
    // of sight compares it with what it saw at its last load. Any thread.
    quint64 changes(Table table) const;

private:
    void markChanged(std::initializer_list<Table> tables);
    // Worker thread: keeps the search index in step with a written row; a failure only
    // sends later searches to the scan.
    void reindex(QSqlDatabase &db, Table table, qint64 id);
    // Worker thread: rebuilds the index when another connection (another tool, a test) has
    // written to the file since the index last read it.
    void catchUpIndex(QSqlDatabase &db);
    // Worker thread: the filter for a typed search over the columns, with its arguments.
    std::pair<QString, QVariantList> searchFilter(
        Table table, const QStringList &columns, const QString &text) const;

    template<typename R> QFuture<R> submit(std::function<R(QSqlDatabase &)> job);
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
    bool _indexReady = false; // worker thread only
    qint64 _dataVersion = -1; // worker thread only: SQLite's count of other connections' commits

    mutable QMutex _pathMutex;
    QString _path;
    std::array<std::atomic<quint64>, 6> _changes {};
};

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
