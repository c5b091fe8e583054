#pragma once

#include <QString>

class QSqlDatabase;

// Where an archive's records live: this PC's SQLite file, or the office's PostgreSQL server.
enum class Engine { Local, Server };

// What the two engines say differently. The program's statements are written once, in the SQL
// both understand (bound values, LIKE, COALESCE, ||, ON CONFLICT…); what differs is said here
// or in the one place that needs it (the schema's types and triggers, the transactions, the
// search's index).
namespace Dialect {

Engine of(const QSqlDatabase &db);
inline bool isServer(const QSqlDatabase &db)
{
    return of(db) == Engine::Server;
}
QString driverName(Engine engine);

// `sql` as the server reads it. PostgreSQL folds unquoted names to lower case, so a row would
// come back keyed "fullname": every name written in mixed case ("fullName", "t.employeeId",
// "AS replyDue") is quoted. Keywords (upper case), lower-case names, text literals, names
// already quoted and dollar-quoted bodies are left as they are, so translating twice changes
// nothing.
QString forServer(const QString &sql);

// Opens a transaction that writes: SQLite takes the write lock at once ("BEGIN IMMEDIATE"), so
// a busy file is found before anything is written; the server locks row by row.
QString beginWrite(Engine engine);

} // namespace Dialect
