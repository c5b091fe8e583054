#pragma once

#include <QString>
#include <QStringList>

class QSqlDatabase;

// Whether the office's server holds exactly what this program makes for its archive, the
// check a restored file gets, made on every connection: a trigger that copies the letters
// into another schema, a function under the name of one of ours, a rule, a policy, a view, a
// schema or an event trigger of someone else's is found before the PC reads or writes
// anything there. What is expected is what the program's own steps build for the archive's
// version, built in a schema of its own inside a transaction that is rolled back (so it is
// described by the very server, in its own words), once per process and version; the server's
// side is read in two catalogue queries.
namespace ServerObjects {

// The objects of schema `schema`, one line each: "kind<TAB>name<TAB>definition", in order.
// Tables, their columns, constraints, indexes, triggers, rules and policies, views,
// sequences, functions, types and operators, with their definitions as the server gives them
// and the schema's own name left out of them; objects that belong to an extension are the
// extension's.
QStringList describeSchema(QSqlDatabase &db, const QString &schema);
// What the database holds outside its archive's schema `schema`: other schemas, extensions,
// event triggers and publications.
QStringList describeDatabase(QSqlDatabase &db, const QString &schema);

// What a description is kept under for the server open on `db`: its version (the server's
// words for a definition change with it) and the description's own form, so that one made by
// an earlier program, which compared less, is made again by the set-up rather than misread.
QString describedFor(QSqlDatabase &db);

// What this program's steps make for `version` in a schema, as describeSchema() gives it, with
// what the set-up of the server's roles of version `roles` adds (none for 0).
QStringList expected(QSqlDatabase &db, int version, int roles = 0);

// Empty when the database open on `db` holds the program's objects only (or nothing, when it
// is empty); else the reason in Arabic, naming the objects. An archive of a newer version or
// another program's database is left to the caller, which refuses those anyway.
QString mismatch(QSqlDatabase &db);
// Throws AppError (kind Refused) with mismatch()'s reason.
void check(QSqlDatabase &db);

} // namespace ServerObjects
