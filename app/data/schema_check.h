#pragma once

#include <QString>
#include <QStringList>

class QSqlDatabase;

// Whether a database file has exactly the structure this program gives its archive: the
// check a restored backup passes before it may replace the live archive, so a file that
// another tool changed (a trigger that deletes rows, a table without a column the program
// reads) never becomes the archive.
namespace SchemaCheck {

// The structure as lines of text, object by object: each table with its columns (name, type,
// NOT NULL, default, key), AUTOINCREMENT and foreign keys; each index with its columns; each
// trigger or view with its statement. SQLite's own tables are left out.
QStringList describe(QSqlDatabase &db);

// The structure this program creates for a version, as describe() gives it; empty for a
// version it does not know.
QStringList expected(int version);

// Empty when `db` has exactly the program's structure for `version`, else the reason in
// Arabic.
QString mismatch(QSqlDatabase &db, int version);

// The newest version whose structure `db` has exactly, or 0 when none: what a repair by dump
// and reload (which loses the version number) was.
int versionOf(QSqlDatabase &db);

} // namespace SchemaCheck
