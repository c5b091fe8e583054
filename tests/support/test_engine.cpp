/*
 * Gives each test its archive on the engine its global data row names: create() makes a SQLite
 * archive or a fresh PostgreSQL database and notes the database's name in one shared string.
 * another(), address() and Side go by that string and not by the row, so create() has to run
 * first; for another() and Side an empty name means SQLite. The server starts when first needed
 * and is then shared.
 */
#include "test_engine.h"

#include "dialect.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<PgServer> &theServer()
{
    static std::unique_ptr<PgServer> server;
    return server;
}

QString &currentDatabase()
{
    static QString name;
    return name;
}

} // namespace

namespace TestEngine {

void addRows()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << u"sqlite"_s;
    QTest::newRow("server") << u"server"_s;
}

bool onServer()
{
    QFETCH_GLOBAL(QString, engine);
    return engine == u"server"_s;
}

PgServer &server()
{
    std::unique_ptr<PgServer> &server = theServer();
    if (!server) {
        QString why;
        server = PgServer::start(&why);
        // Not a reason to skip: the tests' own script installs the server.
        if (!server) qFatal("the tests' PostgreSQL server did not start: %s", qPrintable(why));
        // The routine is a plain function pointer that can capture nothing, hence theServer(). It
        // drops the server while the application object is being destroyed, not later among the
        // statics.
        qAddPostRoutine([] { theServer().reset(); });
    }
    return *server;
}

std::unique_ptr<AppDatabase> create(const QString &folder)
{
    auto db = std::make_unique<AppDatabase>([folder] { return folder; });
    // Cleared before the engine is checked, or a SQLite test after a server test would have Side
    // and another() open the earlier server database.
    currentDatabase().clear();
    if (!onServer()) return db;
    static int counter = 0;
    const QString name = u"archive_%1"_s.arg(++counter);
    if (!server().createDatabase(name)) qFatal("no database for the test");
    // Set before useServer(), because address() reads it. The first server archive is archive_1,
    // the next archive_2.
    currentDatabase() = name;
    db->useServer(address()).waitForFinished();
    return db;
}

std::unique_ptr<AppDatabase> another(const QString &folder)
{
    auto db = std::make_unique<AppDatabase>([folder] { return folder; });
    if (!currentDatabase().isEmpty()) db->useServer(address()).waitForFinished();
    return db;
}

QString database()
{
    return currentDatabase();
}

ServerAddress address()
{
    return server().address(currentDatabase());
}

// A random connection name lets several Sides be open at once, since Qt replaces a connection
// whose name is added again. The engine is fixed here, so a later create() does not change it.
Side::Side(const QString &file)
    : _name(u"side-"_s + QUuid::createUuid().toString(QUuid::Id128))
    , _server(!currentDatabase().isEmpty())
{
    if (_server) {
        _db = server().connect(_name, currentDatabase());
        return;
    }
    _db = QSqlDatabase::addDatabase(u"QSQLITE"_s, _name);
    _db.setDatabaseName(file);
    _db.open();
}

Side::~Side()
{
    _db.close();
    // Qt wants no handle left on a connection when it is removed, so the member lets go first.
    _db = {};
    QSqlDatabase::removeDatabase(_name);
}

QString Side::exec(const QString &sql, const QVariantList &args)
{
    QSqlQuery q(_db);
    const QString text = _server ? Dialect::forServer(sql) : sql;
    // Statements without values skip prepare(): PostgreSQL cannot prepare CREATE or DROP TRIGGER,
    // which come through here.
    if (args.isEmpty()) return q.exec(text) ? QString() : q.lastError().text();
    q.prepare(text);
    for (const QVariant &a : args)
        q.addBindValue(a);
    return q.exec() ? QString() : q.lastError().text();
}

QVariant Side::value(const QString &sql, const QVariantList &args)
{
    QSqlQuery q(_db);
    const QString text = _server ? Dialect::forServer(sql) : sql;
    q.prepare(text);
    for (const QVariant &a : args)
        q.addBindValue(a);
    if (!q.exec()) return {};
    // A SELECT that matches no row also gives true, while a NULL in the first row gives a null
    // value.
    return q.next() ? q.value(0) : QVariant(true);
}

QString Side::column(const QString &sql)
{
    QSqlQuery q(_db);
    if (!q.exec(_server ? Dialect::forServer(sql) : sql))
        return u"error: "_s + q.lastError().text();
    QStringList values;
    // Rows 1, NULL and 3 give "1,-,3"; no rows give an empty text.
    while (q.next())
        values.append(q.value(0).isNull() ? u"-"_s : q.value(0).toString());
    return values.join(u',');
}

QString Side::refuseInserts(const QString &table)
{
    if (!_server)
        return exec(u"CREATE TRIGGER refuse BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, 'no'); "
                    "END"_s.arg(table));
    QString error = exec(u"CREATE OR REPLACE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql "
                         "AS $f$ BEGIN RAISE EXCEPTION 'no'; END $f$"_s);
    if (error.isEmpty())
        error = exec(u"CREATE TRIGGER refuse BEFORE INSERT ON %1 FOR EACH ROW EXECUTE FUNCTION "
                     "refuse()"_s.arg(table));
    return error;
}

QString Side::allowInserts(const QString &table)
{
    // PostgreSQL names triggers per table and needs the table here; SQLite names them per
    // database.
    return exec(_server ? u"DROP TRIGGER refuse ON %1"_s.arg(table) : u"DROP TRIGGER refuse"_s);
}

} // namespace TestEngine
