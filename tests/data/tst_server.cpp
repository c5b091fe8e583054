// The archive on an office's PostgreSQL server (a real one, started by the test): the same
// tables as on a PC, versions brought forward or refused as for a file, another program's
// database and a wrong password refused with nothing written, the other PCs' changes heard of,
// and a server that goes away in the middle of a save.
#include "app_database.h"
#include "app_error.h"
#include "database_events.h"
#include "employee_store.h"
#include "letter_store.h"
#include "migrations.h"
#include "pg_server.h"
#include "schema.h"
#include "server_schema.h"
#include "session.h"
#include "test_engine.h"
#include "test_home.h"

#include <QDir>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

Row employee(const QString &name)
{
    return Row {{u"fullName"_s, name}, {u"createdAt"_s, u"2024-05-01T00:00:00.000"_s},
        {u"updatedAt"_s, u"2024-05-01T00:00:00.000"_s}};
}

Row letter(const QString &number)
{
    return Row {{u"bookNo"_s, number}, {u"subject"_s, u"موضوع"_s}, {u"createdAt"_s, u"2024"_s}};
}

AppError::Kind kindOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const AppError &e) {
        return e.kind();
    }
    return AppError::Kind::Other;
}

} // namespace

class ServerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> _home;
    int _databases = 0;

    PgServer &server() { return TestEngine::server(); }
    QString folder() const { return QDir(_home->path()).filePath(u"data"_s); }

    // A new empty database on the server, and a program that would use it.
    std::unique_ptr<AppDatabase> program(const QString &database,
        const QList<Migrations::Step> &steps = Migrations::steps(),
        std::optional<ServerAddress> address = std::nullopt)
    {
        const QString data = folder();
        auto db = std::make_unique<AppDatabase>([data] { return data; }, steps);
        db->useServer(address ? *address : server().address(database)).waitForFinished();
        return db;
    }
    QString newDatabase()
    {
        const QString name = u"server_%1"_s.arg(++_databases);
        if (!server().createDatabase(name)) qFatal("no database");
        return name;
    }
    // The first value of a statement over the database, as its administrator would read it.
    QVariant look(const QString &database, const QString &sql)
    {
        const QString name = u"look"_s;
        QVariant out;
        {
            QSqlDatabase db = server().connect(name, database);
            QSqlQuery q(db);
            if (q.exec(sql) && q.next()) out = q.value(0);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return out;
    }

private slots:
    void initTestCase() { qRegisterMetaType<QList<Table>>(); }

    void init()
    {
        _home = std::make_unique<TestHome>();
        Session::setUser(
            Row {{u"id"_s, qint64(1)}, {u"fullName"_s, u"مدير النظام"_s}, {u"role"_s, u"admin"_s}});
    }
    void cleanup()
    {
        _home.reset();
        Session::setUser(std::nullopt);
    }

    // Every table of an archive with its columns in their order, as on a PC, with what the
    // server adds: its facts, the files' contents, a change trigger per table and the search's
    // folded indexes.
    void theServersTablesAreTheArchives()
    {
        const QString database = newDatabase();
        {
            auto db = program(database);
            QCOMPARE(await(db->count(Table::Users)), 1);
        }
        for (Table table : Schema::tables) {
            const QString columns = look(database,
                u"SELECT string_agg(column_name, ',' ORDER BY ordinal_position) FROM "
                "information_schema.columns WHERE table_name = '%1'"_s.arg(
                    Schema::tableName(table)))
                                        .toString();
            QCOMPARE(columns, Schema::columns(table).join(u','));
            QCOMPARE(look(database,
                         u"SELECT count(*) FROM pg_trigger WHERE tgname = '%1_changed'"_s.arg(
                             Schema::tableName(table)))
                         .toInt(),
                1);
        }
        QCOMPARE(
            look(database,
                u"SELECT string_agg(name || '=' || value, ',' ORDER BY name) FROM mizfar_meta"_s)
                .toString(),
            u"foldingVersion=3,program=mizfar,schemaVersion=5"_s);
        for (const QString &index : ServerSchema::foldIndexes())
            QCOMPARE(look(database,
                         u"SELECT count(*) FROM pg_indexes WHERE indexname = '%1'"_s.arg(index))
                         .toInt(),
                1);
        // Dates compare as the text they are, byte by byte, whatever the server's language.
        QCOMPARE(look(database,
                     u"SELECT collation_name FROM information_schema.columns WHERE table_name = "
                     "'incoming_books' AND column_name = 'bookDate'"_s)
                     .toString(),
            u"C"_s);
    }

    // A database that holds another program's tables is refused, and nothing is written to
    // it; so is one a newer version of this program made.
    void anotherProgramsOrANewerDatabaseIsRefusedUntouched()
    {
        const QString foreign = newDatabase();
        QCOMPARE(server().exec(u"CREATE TABLE invoices (id INT)"_s, foreign), QString());
        {
            auto db = program(foreign);
            QCOMPARE(kindOf([&] { await(db->init()); }), AppError::Kind::Refused);
        }
        QCOMPARE(look(foreign,
                     u"SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = "
                     "c.relnamespace WHERE n.nspname = 'public'"_s)
                     .toInt(),
            1);

        const QString newer = newDatabase();
        {
            auto db = program(newer);
            await(db->init());
        }
        QCOMPARE(server().exec(
                     u"UPDATE mizfar_meta SET value = '6' WHERE name = 'schemaVersion'"_s, newer),
            QString());
        auto db = program(newer);
        try {
            await(db->init());
            QFAIL("a newer archive opened");
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::NewerVersion);
            QVERIFY(e.text().contains(u"أحدث"_s));
        }
        QCOMPARE(
            look(newer, u"SELECT value FROM mizfar_meta WHERE name = 'schemaVersion'"_s).toString(),
            u"6"_s);
    }

    // An archive an older program left on the server is brought forward with its records;
    // two PCs opening a new server at once make its tables once.
    void versionsAreBroughtForwardOnce()
    {
        const QString database = newDatabase();
        {
            auto old = program(database, Migrations::steps().mid(0, 3));
            await(old->insert(Table::Employees, employee(u"من الإصدار الثالث"_s)));
        }
        QCOMPARE(look(database, u"SELECT value FROM mizfar_meta WHERE name = 'schemaVersion'"_s)
                     .toString(),
            u"3"_s);
        {
            auto db = program(database);
            QCOMPARE(await(db->count(Table::Employees)), 1);
            QCOMPARE(await(db->count(Table::AttachmentTexts)), 0);
        }
        QCOMPARE(look(database, u"SELECT value FROM mizfar_meta WHERE name = 'schemaVersion'"_s)
                     .toString(),
            u"5"_s);

        const QString fresh = newDatabase();
        auto a = program(fresh);
        auto b = program(fresh);
        QFuture<void> first = a->init();
        QFuture<void> second = b->init();
        await(std::move(first));
        await(std::move(second));
        QCOMPARE(look(fresh, u"SELECT count(*) FROM users"_s).toInt(), 1);
    }

    // A new rule of folding is brought to the server's function and the indexes made with it.
    void aNewFoldingRuleReachesTheServer()
    {
        const QString database = newDatabase();
        {
            auto db = program(database);
            await(db->init());
        }
        QCOMPARE(server().exec(u"UPDATE mizfar_meta SET value = '2' WHERE name = "
                               "'foldingVersion'; CREATE OR REPLACE FUNCTION fold(t text) RETURNS "
                               "text LANGUAGE sql IMMUTABLE AS $$ SELECT t $$"_s,
                     database),
            QString());
        auto db = program(database);
        await(db->insert(Table::Employees, employee(u"أحمد"_s)));
        QCOMPARE(await(db->searchAll(u"احمد"_s)).size(), 1);
        QCOMPARE(look(database, u"SELECT value FROM mizfar_meta WHERE name = 'foldingVersion'"_s)
                     .toString(),
            u"3"_s);
    }

    // A wrong password, an account the server does not know, a database that is not there:
    // refused in Arabic, and nothing is written. The right password opens it.
    void aWrongPasswordIsRefused()
    {
        const QString database = newDatabase();
        QCOMPARE(
            server().exec(u"CREATE ROLE clerk LOGIN PASSWORD 'كلمة-سر-1'; GRANT ALL ON "
                          "DATABASE %1 TO clerk; ALTER DATABASE %1 OWNER TO clerk"_s.arg(database)),
            QString());
        bool passwordShown = false;
        const auto refusal = [&](const ServerAddress &address) {
            auto db = program(database, Migrations::steps(), address);
            try {
                await(db->init());
            } catch (const AppError &e) {
                passwordShown = passwordShown || (e.detail() + e.text()).contains(u"كلمة-سر-1"_s)
                    || (e.detail() + e.text()).contains(u"خطأ"_s);
                return std::pair {e.kind(), e.text()};
            }
            return std::pair {AppError::Kind::Other, QString()};
        };
        const auto wrong = refusal(server().loopback(database, u"clerk"_s, u"خطأ"_s));
        QCOMPARE(wrong.first, AppError::Kind::Refused);
        QCOMPARE(wrong.second, u"رفض الخادم 127.0.0.1 اسم المستخدم أو كلمة المرور"_s);
        // Who is not known reads the same: the refusal tells no names.
        QCOMPARE(refusal(server().loopback(database, u"nobody"_s, u"x"_s)), wrong);
        QCOMPARE(refusal(server().loopback(u"nowhere"_s, u"clerk"_s, u"كلمة-سر-1"_s)).first,
            AppError::Kind::Refused);
        QCOMPARE(look(database, u"SELECT to_regclass('users') IS NULL"_s).toBool(), true);
        QVERIFY2(!passwordShown, "a password reached the log");

        // No server on that port: said as a server that does not answer.
        ServerAddress closed = server().loopback(database, u"clerk"_s, u"كلمة-سر-1"_s);
        closed.port = server().port() == 65000 ? 65001 : 65000;
        QCOMPARE(refusal(closed).first, AppError::Kind::ConnectionLost);

        auto db = program(
            database, Migrations::steps(), server().loopback(database, u"clerk"_s, u"كلمة-سر-1"_s));
        QCOMPARE(await(db->count(Table::Users)), 1);
    }

    // What another PC changes is heard of at once, table by table; this program's own
    // changes are not told back to it.
    void theOtherPCsChangesAreHeardOf()
    {
        const QString database = newDatabase();
        auto here = program(database);
        auto there = program(database);
        await(here->init());
        await(there->init());
        QSignalSpy heard(&here->events(), &DatabaseEvents::changedElsewhere);
        const quint64 before = here->changes(Table::Employees);

        await(here->employees().add(employee(u"هنا"_s)));
        await(there->letters(true).add(letter(u"1"_s)));
        QTRY_VERIFY(!heard.isEmpty());
        QList<Table> tables;
        for (const QList<QVariant> &signal : heard)
            tables += signal.first().value<QList<Table>>();
        QVERIFY(tables.contains(Table::IncomingBooks));
        QVERIFY(tables.contains(Table::AuditLog));
        QVERIFY(!tables.contains(Table::Employees));
        QCOMPARE(here->changes(Table::Employees), before + 1);

        heard.clear();
        await(there->employees().add(employee(u"هناك"_s)));
        QTRY_VERIFY(!heard.isEmpty());
        QVERIFY(heard.first().first().value<QList<Table>>().contains(Table::Employees));
        QCOMPARE(here->changes(Table::Employees), before + 2);
    }

    // The server stops while a letter is being saved, after its row and its due date were
    // written and before its audit record: the letter is then all there or not at all, the
    // clerk reads that the connection was lost, and once the server is back the program finds
    // it again by itself.
    void aSaveCutByTheServerIsAllOrNothing()
    {
        const QString database = newDatabase();
        auto db = program(database);
        await(db->init());
        QSignalSpy connection(&db->events(), &DatabaseEvents::connectionChanged);

        // Another session holds the audit log, so the save stops at its last statement.
        const QString holder = u"holder"_s;
        QSqlDatabase side = server().connect(holder, database);
        QSqlQuery hold(side);
        QVERIFY(hold.exec(u"BEGIN"_s));
        QVERIFY(hold.exec(u"LOCK TABLE audit_log IN EXCLUSIVE MODE"_s));
        QFuture<qint64> save
            = db->letters(true).add(letter(u"44"_s), {.replyDue = u"2024-06-01T00:00:00.000"_s});
        QTRY_COMPARE(look(database,
                         u"SELECT count(*) FROM pg_stat_activity WHERE application_name = 'mizfar' "
                         "AND wait_event_type = 'Lock'"_s)
                         .toInt(),
            1);
        QVERIFY(server().kill());
        QCOMPARE(kindOf([&] { await(save); }), AppError::Kind::ConnectionLost);
        side.close();
        side = QSqlDatabase();
        QSqlDatabase::removeDatabase(holder);

        // While it is away, each page is told at once, not after a time-out of its own.
        QCOMPARE(kindOf([&] { await(db->count(Table::IncomingBooks)); }),
            AppError::Kind::ConnectionLost);
        QTRY_VERIFY(!connection.isEmpty());
        QCOMPARE(connection.first().at(0).toBool(), false);
        QVERIFY(!connection.first().at(1).toString().isEmpty());

        QVERIFY(server().restart());
        QTRY_VERIFY_WITH_TIMEOUT(connection.size() >= 2, 20000);
        QCOMPARE(connection.at(1).at(0).toBool(), true);
        QCOMPARE(await(db->count(Table::IncomingBooks)), 0);
        QCOMPARE(await(db->count(Table::ReplyDeadlines)), 0);
        QCOMPARE(await(db->count(Table::AuditLog)), 0);
        // Saved again, it is there whole.
        await(db->letters(true).add(letter(u"44"_s), {.replyDue = u"2024-06-01T00:00:00.000"_s}));
        QCOMPARE(await(db->count(Table::ReplyDeadlines)), 1);
    }
};

QTEST_GUILESS_MAIN(ServerTest)
#include "tst_server.moc"
