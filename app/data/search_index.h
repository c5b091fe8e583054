#pragma once

#include "schema.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

// The search's index: a cache of the folded searched columns in its own file beside
// archive.db (never a second truth: archive.db keeps exactly its schema and a backup holds
// no index). Attached to the worker's connection as "search", one FTS5 table per searched
// table with the trigram tokenizer, so a text of three letters or more is found without
// reading every row.
//
// Checking and building happen on a thread of their own with a connection of their own
// (prepare), so the worker goes on serving pages meanwhile; the worker then only swaps the
// finished file in and attaches it (attach).
namespace SearchIndex {

// The searched columns of each table, in the order their index stores them.
const QStringList &columns(Table table);
// The tables that have an index.
const QList<Table> &tables();
// The index file for the database at `databasePath`.
QString fileFor(const QString &databasePath);

enum class Prepared {
    Current, // the file beside the database matches it as it was at the last clean close
    Built, // a fresh file was written under buildingFileFor(); attach(…, true) swaps it in
    Cancelled,
};
// Where a build stands when it calls its observer (tests hold a build there).
enum class Stage { BeforeReading, AfterReading };
// Any thread but the worker. Reads the database in short chunks, so the worker's writes wait
// at most for one chunk.
Prepared prepare(const QString &databasePath, const std::atomic<bool> &cancel,
    const std::function<void(Stage)> &observer = {});
QString buildingFileFor(const QString &databasePath);

// Worker thread. Moves a built file into place when `built`, attaches the index as "search"
// and marks it as not closed cleanly until closeCleanly(), so a crash in between is found at
// the next start.
void attach(QSqlDatabase &db, const QString &databasePath, bool built);
void detach(QSqlDatabase &db);
// Records the fingerprint of a database whose index is current, before the connection
// closes.
void closeCleanly(QSqlDatabase &db);
// Keeps one row of a searched table in step with the database after a write; a row that no
// longer exists leaves the index.
void refresh(QSqlDatabase &db, Table table, qint64 id);

// An FTS5 query for the rows that hold every trigram of an already folded text, or an
// empty text when it is shorter than a trigram. Which rows hold the text itself, in the
// columns asked for, is told by the folded text the index keeps (contentTable).
QString match(const QString &folded);
// The index table of a searched table ("search.employees_idx").
QString indexTable(Table table);
// The folded text the index keeps, one row per indexed row (its "id"), and the name of a
// searched column there (empty for a column the index does not keep). Read directly, it is
// a quick scan for texts too short for a trigram.
QString contentTable(Table table);
QString contentColumn(Table table, const QString &column);

} // namespace SearchIndex
