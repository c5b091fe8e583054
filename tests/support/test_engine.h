#pragma once

#include "app_database.h"
#include "pg_server.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <memory>

// The two engines an archive lives on, as Qt Test's global data: a test program whose
// initTestCase_data() calls addRows() runs each of its tests once on a SQLite file and once on a
// database of its own on a PostgreSQL server the program starts (a real one, never a stand-in).
namespace TestEngine {

// In initTestCase_data().
void addRows();
// The engine of the test running now.
bool onServer();
// The program's server, started at the first call; the test fails when it cannot start.
PgServer &server();

// A new, empty archive for the test running now, with its data folder in `folder`: on the
// server a database of its own (named after a counter), which the program's migrations fill
// at the first open.
std::unique_ptr<AppDatabase> create(const QString &folder);
// A second program on the archive create() made last, as another PC (or, for a SQLite file, a
// tool) would open it.
std::unique_ptr<AppDatabase> another(const QString &folder);
// The server database create() made last (empty for a SQLite archive).
QString database();
// Where the program finds it.
ServerAddress address();

// A second connection to the test's archive, as another tool or another PC would open it: to
// look into it, to change it behind the program's back, to make a table refuse writes. The
// program's statements are written for both engines; this one translates them for the server
// as the program does.
class Side
{
public:
    // The file at `file` (SQLite), or the current server database.
    explicit Side(const QString &file);
    ~Side();
    Side(const Side &) = delete;
    Side &operator=(const Side &) = delete;

    // Runs the statement; the error text, empty on success.
    QString exec(const QString &sql, const QVariantList &args = {});
    // The first value of the statement's answer; true for a statement that answers no rows,
    // nothing when it fails.
    QVariant value(const QString &sql, const QVariantList &args = {});
    // Every value of the statement's first column, as text ("-" for NULL), joined by ",".
    QString column(const QString &sql);
    // Makes inserts into `table` fail (a trigger that raises), or lets them through again.
    QString refuseInserts(const QString &table);
    QString allowInserts(const QString &table);
    QSqlDatabase &db() { return _db; }

private:
    QString _name;
    QSqlDatabase _db;
    bool _server = false;
};

} // namespace TestEngine
