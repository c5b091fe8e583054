#pragma once

#include "schema.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The search's index: a cache of the folded searched columns in its own file beside
// archive.db (never a second truth: archive.db keeps exactly its schema and a backup holds
// no index). Attached to the worker's connection as "search", one FTS5 table per searched
// table with the trigram tokenizer, so a text of three letters or more is found without
// reading every row. Worker thread only.
namespace SearchIndex {

// The searched columns of each table, in the order their index stores them.
const QStringList &columns(Table table);
// The index file for the database at `databasePath`.
QString fileFor(const QString &databasePath);

// Attaches the index file, creating its tables, and brings it up to date: when the
// fingerprint stored at the last clean close no longer matches the database (rows changed by
// another tool, a restore, a crash), the index is rebuilt. Returns whether it can serve.
bool open(QSqlDatabase &db, const QString &databasePath);
// Records the fingerprint of a database whose index is current, before the connection
// closes.
void closeCleanly(QSqlDatabase &db);
// Reads every row again.
void rebuild(QSqlDatabase &db);
// Keeps one row of a searched table in step with the database after a write.
void refresh(QSqlDatabase &db, Table table, qint64 id);

// An FTS5 query that finds the folded text as a substring of any of the columns, or an
// empty text when the index cannot serve it (fewer than three letters after folding, or
// LIKE's own wildcards, which only a scan honours).
QString match(const QStringList &columns, const QString &typed);
// The index table of a searched table ("search.employees_idx").
QString indexTable(Table table);

} // namespace SearchIndex
