#pragma once

#include "dialect.h"
#include "row.h"
#include "schema.h"
#include "search_index.h"

#include <QPromise>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariantList>
#include <atomic>
#include <functional>
#include <memory>

// The search index's life on the database worker, and the searches that use it. The index is
// checked, and built when it does not match, on a thread of its own while pages are served;
// until it is attached and current, and for texts of one or two letters, searches fold every
// row instead, so nothing is missed. Writes of the program keep it in step row by row; a
// commit of another connection (another tool) makes it build again.
//
// Worker thread only, but for the build, which reports back through `post`.
class SearchKeeper
{
public:
    // `post` queues work on the worker; `connection` gives the worker's open connection (null
    // while closed).
    SearchKeeper(std::function<void(std::function<void()>)> post,
        std::function<QSqlDatabase *()> connection);
    ~SearchKeeper();
    SearchKeeper(const SearchKeeper &) = delete;
    SearchKeeper &operator=(const SearchKeeper &) = delete;

    // The database at `path` was opened: check it, and build it if need be, in the background.
    // The office's server has no index file: its own trigram indexes over the folded columns
    // serve the same folded conditions, so it is searched as it is.
    void opened(const QString &path, Engine engine);
    // The connection is about to close: a build stops, a current index is recorded as such.
    void closing(QSqlDatabase &db);
    // The program wrote this row.
    void wrote(QSqlDatabase &db, Table table, qint64 id);
    // Another connection may have committed since the index was last brought up to date.
    void catchUp(QSqlDatabase &db);

    bool ready() const { return _ready; }
    // Finishes `promise` when no build is under way.
    void whenSettled(const std::shared_ptr<QPromise<void>> &promise);
    // Runs on the building thread before and after each build reads the database.
    void setBuildHook(std::function<void(SearchIndex::Stage)> hook);

    // The condition that a row of `table` (named `alias` in the statement, if given) holds the
    // typed text in one of `columns`, with its arguments. `newest`: the statement keeps only
    // that many rows, newest id first, and filters on nothing else.
    // For letters and documents, a row is also kept when the text read from its attachment
    // holds the typed text, unless `reach` keeps to the row's own columns.
    enum class Reach { WithReadText, OwnColumns };
    std::pair<QString, QVariantList> filter(Table table, const QStringList &columns,
        const QString &text, const QString &alias = {}, int newest = -1,
        Reach reach = Reach::WithReadText) const;
    // The column naming the file whose read text a table's rows are searched by (empty for
    // none).
    static QString readColumn(Table table);

    // The four blocks of the global search, in order: what each selects, from where, over
    // which columns.
    struct Source
    {
        Table table;
        QString select;
        QStringList columns;
    };
    static const QList<Source> &sources();
    // A block as a plain LIKE statement over the unfolded columns: the scan the search is
    // measured against.
    static QString plainStatement(const Source &source);
    // Up to 100 matches from each block. A letter or a document found only through the text
    // read from its attachment has "excerpt": a few words around the first match.
    Rows searchAll(QSqlDatabase &db, const QString &text);
    // The words around the first place `content` holds the typed text, as the search folds
    // both; empty when it does not.
    static QString excerpt(const QString &content, const QString &typed);

private:
    std::pair<QString, QVariantList> ownFilter(Table table, const QStringList &columns,
        const QString &text, const QString &alias, int newest) const;
    // Each column folded and matched in the row itself: no index, so only for a few rows, or
    // while there is no index.
    std::pair<QString, QVariantList> scanFilter(
        const QStringList &columns, const QString &text, const QString &alias) const;
    std::pair<QString, QVariantList> readFilter(
        Table table, const QString &text, const QString &alias, int newest) const;
    // The condition that a row's id is among those `ids` (a statement over "id", ordered by
    // `id` there) gives, in the form the server looks up best.
    static QString onServer(
        const QString &prefix, const QString &ids, int newest, const QString &id);
    // What a result found only through its attachment's text says under its title.
    void addExcerpts(QSqlDatabase &db, const Source &source, const QString &text, Rows &rows) const;
    void startBuild();
    // A LIKE pattern as the engine reads it: the server takes a backslash for an escape,
    // SQLite for itself.
    QString likeArgument(const QString &pattern) const;
    // The read texts' table, as a statement over the worker's connection names it.
    QString readTexts() const;
    void finishBuild(quint64 generation, SearchIndex::Prepared prepared, const QString &error);
    void settle();
    static qint64 dataVersion(QSqlDatabase &db);

    std::function<void(std::function<void()>)> _post;
    std::function<QSqlDatabase *()> _connection;
    QString _path;
    Engine _engine = Engine::Local;
    bool _ready = false; // attached and current
    bool _building = false;
    quint64 _generation = 0; // a build's result counts only if nothing has replaced it
    qint64 _dataVersion = -1; // SQLite's count of other connections' commits, when current
    qint64 _buildDataVersion = -1; // the same when the build started
    QList<std::pair<Table, qint64>> _backlog; // rows written while a build reads
    QList<std::shared_ptr<QPromise<void>>> _waiters;
    std::shared_ptr<std::atomic<bool>> _cancel;
    std::unique_ptr<QThreadPool> _pool;
    QMutex _hookMutex;
    std::function<void(SearchIndex::Stage)> _hook; // under _hookMutex
};
