// The archive on an office's PostgreSQL server (a real one, started by the test): the same
// tables as on a PC, versions brought forward or refused as for a file, another program's
// database and a wrong password refused with nothing written, the other PCs' changes heard of,
// and a server that goes away in the middle of a save.
#include "app_database.h"
#include "app_error.h"
#include "audit_store.h"
#include "backup_archive.h"
#include "backups.h"
#include "database_events.h"
#include "document_store.h"
#include "employee_store.h"
#include "file_contents.h"
#include "file_store.h"
#include "file_transfer.h"
#include "letter_store.h"
#include "migrations.h"
#include "pg_server.h"
#include "schema.h"
#include "server_schema.h"
#include "server_transfer.h"
#include "session.h"
#include "test_engine.h"
#include "test_home.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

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

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

FilePrint printOf(const QByteArray &bytes)
{
    return {
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()),
        bytes.size()};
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
    QString files(const QString &pc = u"a"_s) const
    {
        return QDir(_home->path()).filePath(pc + u"/employee_archive_files"_s);
    }

    // A PC's archive: a letter with its scan, an employee with a photo, a document whose file
    // changed since it was fingerprinted, one whose file is gone, and a due date.
    std::unique_ptr<AppDatabase> localArchive()
    {
        const QString data = QDir(_home->path()).filePath(u"local"_s);
        auto db = std::make_unique<AppDatabase>([data] { return data; });
        const QByteArray scan = QByteArray("%PDF-1.4 scan ").repeated(100000); // two chunks
        writeFile(files() + u"/incoming/1_scan.pdf"_s, scan);
        writeFile(files() + u"/photos/2_أحمد.jpg"_s, "photo");
        writeFile(files() + u"/documents/3_عقد.pdf"_s, "now changed");
        await(db->letters(true).add(
            Row {{u"bookNo"_s, u"77"_s}, {u"subject"_s, u"طلب"_s},
                {u"attachmentPath"_s, u"incoming\\1_scan.pdf"_s}, {u"createdAt"_s, u"2024"_s}},
            {.replyDue = u"2024-06-01T00:00:00.000"_s}));
        Row person = employee(u"أحمد"_s);
        person.set(u"photoPath"_s, u"photos/2_أحمد.jpg"_s);
        await(db->employees().add(person));
        for (const auto &[title, path] :
            {std::pair {u"عقد"_s, u"documents/3_عقد.pdf"_s}, {u"مفقود"_s, u"documents/4_x.pdf"_s}})
            await(db->documents().add(Row {{u"category"_s, u"أخرى"_s}, {u"title"_s, title},
                {u"filePath"_s, path}, {u"createdAt"_s, u"2024"_s}}));
        await(db->files().record(u"incoming\\1_scan.pdf"_s, printOf(scan)));
        await(db->files().record(u"documents/3_عقد.pdf"_s, printOf("as archived")));
        return db;
    }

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
        return server().value(sql, database);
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
        // The server's notifications may come in more than one batch.
        const auto heardOf = [&heard] {
            QList<Table> tables;
            for (const QList<QVariant> &signal : heard)
                tables += signal.first().value<QList<Table>>();
            return tables;
        };
        QTRY_VERIFY(
            heardOf().contains(Table::IncomingBooks) && heardOf().contains(Table::AuditLog));
        QVERIFY(!heardOf().contains(Table::Employees));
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

    // A server that hangs (its machine paused: its system still acknowledges every packet,
    // nothing answers) while a save waits on it: the save is given up as a lost connection
    // instead of waiting for ever, and so is a file's reading on the files' connection; the
    // save was not made, and once the server goes on the program works with it again.
    void aHungServerIsGivenUp()
    {
        const QString database = newDatabase();
        auto db = program(database);
        await(db->init());
        await(db->employees().add(employee(u"قبل"_s)));
        QCOMPARE(await(db->transfer().held({u"0"_s})).size(), 0);
        QSignalSpy connection(&db->events(), &DatabaseEvents::connectionChanged);

        QVERIFY(server().freeze(u"mizfar"_s));
        const auto thawing = qScopeGuard([this] { server().thaw(); });
        QCOMPARE(kindOf([&] { await(db->employees().add(employee(u"أثناء"_s))); }),
            AppError::Kind::ConnectionLost);
        QTRY_VERIFY(!connection.isEmpty());
        QCOMPARE(connection.first().at(0).toBool(), false);
        server().thaw();
        QVERIFY(server().freeze(u"mizfar-files"_s));
        QCOMPARE(
            kindOf([&] { await(db->transfer().held({u"0"_s})); }), AppError::Kind::ConnectionLost);
        server().thaw();

        QTRY_VERIFY_WITH_TIMEOUT(connection.size() >= 2, 30000);
        QCOMPARE(connection.last().at(0).toBool(), true);
        await(db->employees().add(employee(u"بعد"_s)));
        QCOMPARE(await(db->count(Table::Employees)), 2);
        QCOMPARE(await(db->count(Table::AuditLog)), 2);
        QCOMPARE(await(db->transfer().held({u"0"_s})).size(), 0);
    }

    // A program that ends while its server's machine hangs ends at once: closing its
    // connection asks the server nothing (the connection's end drops what it listened to).
    // A watchdog lets the server go on after ten seconds, so an end that waits for it is
    // seen rather than hanging the test.
    // Idle, or with a statement waiting on the hung server process (while its machine still
    // answers, so the watch finds the server alive and leaves the statement waiting).
    void theProgramEndsWhileItsServerHangs_data()
    {
        QTest::addColumn<bool>("waiting");
        QTest::newRow("idle") << false;
        QTest::newRow("a statement waiting") << true;
    }
    void theProgramEndsWhileItsServerHangs()
    {
        QFETCH(bool, waiting);
        const QString database = newDatabase();
        auto db = program(database);
        await(db->init());
        await(db->employees().add(employee(u"قبل"_s)));
        QVERIFY(server().freeze(u"mizfar"_s));
        if (waiting) db->count(Table::Employees);
        std::mutex mutex;
        std::condition_variable wake;
        bool ended = false;
        bool waitedFor = false;
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            waitedFor = !wake.wait_for(lock, std::chrono::seconds(10), [&] { return ended; });
            if (waitedFor) server().thaw();
        });
        db.reset();
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        wake.notify_one();
        watchdog.join();
        server().thaw();
        QVERIFY2(!waitedFor, "the end waited for the hung server");
    }

    // A PC's archive is carried onto an empty server whole, its ids kept, every file's content
    // there once by its fingerprint, and checked there; the PC's own archive is left as it was.
    // A server that holds an archive takes none; a move cut short keeps every PC off it until
    // it is made again.
    void anArchiveIsMovedThereWhole()
    {
        auto local = localArchive();
        const QString file = local->path();
        await(local->close());
        const QByteArray before = contentOf(file);
        const QString database = newDatabase();
        const ServerAddress address = server().address(database);
        QStringList steps;
        BackupArchive::Control control;
        control.progress = [&steps](const BackupArchive::Progress &p) {
            if (!steps.contains(p.step)) steps.append(p.step);
        };
        const ServerTransfer::Report report
            = await(local->backups().moveToServer(address, files(), control));
        QCOMPARE(steps,
            (QStringList {ServerTransfer::stepFiles(), ServerTransfer::stepRows(),
                ServerTransfer::stepVerify()}));
        QCOMPARE(report.files, 3);
        QCOMPARE(report.missing, QStringList {u"documents/4_x.pdf"_s});
        QCOMPARE(report.changed, QStringList {u"documents/3_عقد.pdf"_s});
        QCOMPARE(contentOf(file), before);

        auto there = program(database);
        QCOMPARE(await(there->count(Table::IncomingBooks)), 1);
        QCOMPARE(await(there->count(Table::Documents)), 2);
        QCOMPARE(await(there->count(Table::AuditLog)), 4);
        const Row letter77 = *await(there->letters(true).letter(1));
        QCOMPARE(letter77.text(u"replyDue"_s), u"2024-06-01T00:00:00.000"_s);
        QCOMPARE(letter77.integer(u"awaiting"_s), qint64(1));
        // The administrator of the PC logs in there as here.
        QVERIFY(await(there->login(u"admin"_s, u"admin123"_s)));
        // New rows go on after the moved ones.
        QCOMPARE(await(there->employees().add(employee(u"بعد النقل"_s))), 2);
        QCOMPARE(look(database, u"SELECT count(*) FROM file_contents"_s).toInt(), 3);
        QCOMPARE(look(database, u"SELECT count(*) FROM file_chunks"_s).toInt(), 4);
        QCOMPARE(
            look(database, u"SELECT sha256 FROM file_prints WHERE path = 'documents/3_عقد.pdf'"_s)
                .toString(),
            printOf("now changed").sha256);
        QCOMPARE(
            look(database, u"SELECT count(*) FROM mizfar_meta WHERE name = 'moving'"_s).toInt(), 0);

        // Onto a server that holds an archive: refused, and nothing is written.
        const qint64 kept = look(database, u"SELECT count(*) FROM employees"_s).toLongLong();
        QCOMPARE(kindOf([&] { await(local->backups().moveToServer(address, files())); }),
            AppError::Kind::Refused);
        QCOMPARE(look(database, u"SELECT count(*) FROM employees"_s).toLongLong(), kept);

        // Cut short (as the mark left behind says): no PC opens it; made again, it is whole.
        QCOMPARE(server().exec(u"INSERT INTO mizfar_meta VALUES ('moving', '1')"_s, database),
            QString());
        auto refused = program(database);
        QCOMPARE(kindOf([&] { await(refused->init()); }), AppError::Kind::Refused);
        await(local->backups().moveToServer(address, files()));
        auto whole = program(database);
        QCOMPARE(await(whole->count(Table::Employees)), 1);
    }

    // A file sent to the server whose connection is cut in the middle: no half of it is there
    // for another PC; sent again, it is there whole. Another PC then gets it on first use,
    // and a copy of it that was damaged is replaced.
    void aFileIsThereWholeOrNotAtAll()
    {
        const QString database = newDatabase();
        auto here = program(database);
        await(here->init());
        const QByteArray scan = QByteArray("scanned page ").repeated(250000); // 4 chunks
        const QString full = files() + u"/incoming/9_big.pdf"_s;
        writeFile(full, scan);
        bool cut = false;
        here->transfer().setUploadHook([&](qint64 done) {
            if (!cut && done >= FileContents::chunkSize) {
                cut = true;
                server().cut(u"mizfar-files"_s);
            }
        });
        QCOMPARE(
            kindOf([&] { await(here->transfer().upload(full)); }), AppError::Kind::ConnectionLost);
        QVERIFY(cut);
        QCOMPARE(look(database, u"SELECT count(*) FROM file_contents"_s).toInt(), 0);
        QCOMPARE(look(database, u"SELECT count(*) FROM file_chunks"_s).toInt(), 0);
        here->transfer().setUploadHook({});
        await(here->files().keep(u"incoming/9_big.pdf"_s, full, {}));
        QCOMPARE(look(database, u"SELECT count(*) FROM file_chunks"_s).toInt(), 4);
        // The connection ended while idle (the server restarted, say) is found by the next
        // sending, which is made on a new one; the same content attached again is stored once.
        QCOMPARE(server().cut(u"mizfar-files"_s), 1);
        writeFile(files() + u"/incoming/10_again.pdf"_s, scan);
        await(here->files().keep(
            u"incoming/10_again.pdf"_s, files() + u"/incoming/10_again.pdf"_s, {}));
        QCOMPARE(look(database, u"SELECT count(*) FROM file_contents"_s).toInt(), 1);

        auto there = program(database);
        const QString theirs = files(u"b"_s) + u"/incoming/9_big.pdf"_s;
        there->transfer().ensureLocal(files(u"b"_s), theirs);
        QCOMPARE(contentOf(theirs), scan);
        writeFile(theirs, "damaged");
        auto later = program(database); // another start: nothing remembered
        later->transfer().ensureLocal(files(u"b"_s), theirs);
        QCOMPARE(contentOf(theirs), scan);
        // A path the server knows nothing of stays missing: nothing is made up for it.
        const QString nothing = files(u"b"_s) + u"/incoming/nothing.pdf"_s;
        later->transfer().ensureLocal(files(u"b"_s), nothing);
        QVERIFY(!QFile::exists(nothing));
    }

    // The backup of the server's archive is the same ZIP as a PC's: sound to the backup check,
    // restored on a PC alone with every file; and a PC's backup restored on the server
    // replaces its archive for every PC.
    void backupsGoBetweenTheModes()
    {
        auto local = localArchive();
        const QString database = newDatabase();
        await(local->backups().moveToServer(server().address(database), files()));
        auto office = program(database);
        // The server's backup from another PC, whose folder has none of the files yet.
        const QString backups = QDir(_home->path()).filePath(u"backups"_s);
        QDir().mkpath(backups);
        const QString zip = await(office->backupDatabase(backups, files(u"b"_s)));
        BackupArchive::verify(zip);
        QCOMPARE(contentOf(files(u"b"_s) + u"/photos/2_أحمد.jpg"_s), QByteArray("photo"));
        QCOMPARE(await(office->auditLog().list(1)).first().text(u"action"_s), u"نسخ احتياطي"_s);

        const QString pc = QDir(_home->path()).filePath(u"pc"_s);
        AppDatabase alone([pc] { return pc; });
        await(alone.init());
        await(alone.restoreDatabase(zip, files(u"c"_s)));
        QCOMPARE(await(alone.count(Table::IncomingBooks)), 1);
        QCOMPARE(await(alone.count(Table::Documents)), 2);
        QCOMPARE(contentOf(files(u"c"_s) + u"/incoming/1_scan.pdf"_s).size(), 14 * 100000);

        // A PC's backup onto the server: the PC's records and files there, the server's gone.
        await(alone.employees().add(employee(u"من نسخة الجهاز"_s)));
        const QString pcZip = await(alone.backupDatabase(backups, files(u"c"_s)));
        await(office->employees().add(employee(u"يُستبدل"_s)));
        const QString keptZip = await(office->restoreDatabase(pcZip, files(u"b"_s)));
        const Rows people = await(office->employees().list(QString(), 10));
        QStringList names;
        for (const Row &row : people)
            names.append(row.text(u"fullName"_s));
        QCOMPARE(names, (QStringList {u"من نسخة الجهاز"_s, u"أحمد"_s}));
        QCOMPARE(look(database, u"SELECT count(*) FROM file_contents"_s).toInt(), 3);
        // What the server held is kept on the PC that restored, as a backup of its own.
        const QDir safety(folder() + u"/"_s + Backups::safetyFolderName());
        const QStringList kept = safety.entryList({u"*.zip"_s}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(QDir::fromNativeSeparators(keptZip), safety.filePath(kept.first()));
        AppDatabase before([pc = _home->path() + u"/before"_s] { return pc; });
        await(before.init());
        await(before.restoreDatabase(safety.filePath(kept.first()), files(u"d"_s)));
        QCOMPARE(
            await(before.employees().list(QString(), 10)).first().text(u"fullName"_s), u"يُستبدل"_s);
        QCOMPARE(contentOf(files(u"d"_s) + u"/photos/2_أحمد.jpg"_s), QByteArray("photo"));
    }

    // A backup of another PC's archive restored onto the office's server, which is killed
    // (every one of its processes, with SIGKILL) at a chosen step of the restore, or whose
    // connection to the restoring PC ends there (the PC gone): once the server is back every
    // PC, one on the server too, opens the archive it had, whole; and a PC on the server
    // finishes the restore by making it again.
    void aRestoreOntoTheServerCutAnywhereLeavesOneWholeArchive_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("serverKilled");
        QTest::newRow("server killed sending the files") << ServerTransfer::stepFiles() << true;
        QTest::newRow("server killed writing the rows") << ServerTransfer::stepRows() << true;
        QTest::newRow("server killed checking") << ServerTransfer::stepVerify() << true;
        QTest::newRow("PC gone writing the rows") << ServerTransfer::stepRows() << false;
        // Before the restore writes anything: while what the server holds is kept first.
        QTest::newRow("server killed keeping its archive")
            << BackupArchive::stepCopyDatabase() << true;
        QTest::newRow("server killed once its archive is kept")
            << BackupArchive::stepCompress() << true;
    }
    void aRestoreOntoTheServerCutAnywhereLeavesOneWholeArchive()
    {
        QFETCH(QString, step);
        QFETCH(bool, serverKilled);
        auto local = localArchive();
        const QString database = newDatabase();
        await(local->backups().moveToServer(server().address(database), files()));
        auto office = program(database);
        await(office->employees().add(employee(u"قبل الاستعادة"_s)));

        // Another archive's backup, with a file the server does not hold yet.
        const QString pc = QDir(_home->path()).filePath(u"pc"_s);
        AppDatabase other([pc] { return pc; });
        await(other.init());
        await(other.employees().add(employee(u"من النسخة"_s)));
        const QByteArray contract = QByteArray("new contract ").repeated(200000); // 3 chunks
        writeFile(files(u"c"_s) + u"/documents/5_جديد.pdf"_s, contract);
        await(other.documents().add(Row {{u"category"_s, u"أخرى"_s}, {u"title"_s, u"جديد"_s},
            {u"filePath"_s, u"documents/5_جديد.pdf"_s}, {u"createdAt"_s, u"2024"_s}}));
        await(other.files().record(u"documents/5_جديد.pdf"_s, printOf(contract)));
        const QString backups = QDir(_home->path()).filePath(u"backups"_s);
        QDir().mkpath(backups);
        const QString zip = await(other.backupDatabase(backups, files(u"c"_s)));

        const auto names = [](AppDatabase &db) {
            QStringList out;
            for (const Row &row : await(db.employees().list(QString(), 10)))
                out.append(row.text(u"fullName"_s));
            return out;
        };
        const QStringList before = names(*office);
        QCOMPARE(before.size(), 2);
        // The restore's own steps, after the safety copy of what the server holds.
        std::atomic<bool> replacing = false;
        std::atomic<bool> stopped = false;
        std::atomic<bool> stoppedWell = false;
        BackupArchive::Control control;
        const bool beforeReplacing
            = step == BackupArchive::stepCopyDatabase() || step == BackupArchive::stepCompress();
        control.progress = [&](const BackupArchive::Progress &p) {
            if (p.step == BackupArchive::stepReplace()) replacing = true;
            if (replacing == beforeReplacing || p.step != step || stopped.exchange(true)) return;
            stoppedWell = serverKilled ? server().killHard() : server().cut(u"mizfar-move"_s) > 0;
        };
        QString said;
        try {
            await(office->restoreDatabase(zip, files(u"b"_s), control));
        } catch (const std::exception &e) {
            said = QString::fromUtf8(e.what());
        }
        QVERIFY(stopped);
        QVERIFY(stoppedWell);
        QVERIFY(!said.isEmpty());
        // What the PC says, in the window and on the command line alike, is what the server
        // holds below: its archive as it was, and the restore to be made again.
        for (const QString &part :
            {beforeReplacing ? u"لم تبدأ الاستعادة على الخادم، فبقي أرشيفه كما كان"_s
                             : u"بقي أرشيف الخادم كما كان قبلها كاملاً"_s,
                u"أعد الاستعادة"_s, u"mizfar --restore"_s})
            QVERIFY2(said.contains(part), qPrintable(said));
        if (serverKilled) QVERIFY(server().restart());

        // Every PC, one new on the server too, opens the archive it had, with every content.
        auto another = program(database);
        QCOMPARE(names(*another), before);
        QCOMPARE(look(database,
                     u"SELECT count(*) FROM file_prints p WHERE NOT EXISTS (SELECT 1 FROM "
                     "file_contents c WHERE c.sha256 = p.sha256)"_s)
                     .toInt(),
            0);
        QCOMPARE(
            look(database, u"SELECT count(*) FROM mizfar_meta WHERE name = 'moving'"_s).toInt(), 0);

        // Made again from a PC on the server, it is the backup's, whole.
        await(another->restoreDatabase(zip, files(u"d"_s)));
        QCOMPARE(names(*another), QStringList {u"من النسخة"_s});
        QCOMPARE(look(database, u"SELECT count(*) FROM documents"_s).toInt(), 1);
        QCOMPARE(look(database,
                     u"SELECT p.sha256 FROM file_prints p JOIN file_contents c ON c.sha256 = "
                     "p.sha256 WHERE p.path = 'documents/5_جديد.pdf'"_s)
                     .toString(),
            printOf(contract).sha256);
    }

    // A PC working on the server when its archive's move is cancelled from another PC (the
    // database emptied): its next connection finds no archive and says so, making no new one
    // there.
    void anArchiveGoneFromUnderAPCIsNotMadeAgain()
    {
        const QString database = newDatabase();
        auto office = program(database);
        await(office->employees().add(employee(u"على الخادم"_s)));
        QCOMPARE(server().exec(
                     u"INSERT INTO mizfar_meta (name, value) VALUES ('moving', '1')"_s, database),
            QString());
        await(program(database)->backups().abandonMove(server().address(database)));
        await(office->close());
        QString said;
        try {
            await(office->count(Table::Employees));
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::Refused);
            said = e.text();
        }
        QVERIFY2(said.contains(u"لا أرشيف على خادم المكتب"_s), qPrintable(said));
        QCOMPARE(look(database,
                     u"SELECT count(*) FROM pg_class WHERE relnamespace = "
                     "current_schema()::regnamespace AND relkind = 'r'"_s)
                     .toInt(),
            0);
    }

    // A move onto the server whose server is killed in the middle: no PC opens half an archive,
    // and what it reads says the ways out, each from any PC. A PC on the server abandons it
    // (what was there kept on that PC first), and the move is made again whole; cut again, a
    // PC on the server finishes it by restoring a backup onto it.
    void aMoveCutShortIsFinishedOrUndoneFromAnyPC()
    {
        auto local = localArchive();
        const QString backups = QDir(_home->path()).filePath(u"backups"_s);
        QDir().mkpath(backups);
        const QString zip = await(local->backupDatabase(backups, files()));
        const QString database = newDatabase();
        const ServerAddress address = server().address(database);
        const auto cutAt = [this, &local](const ServerAddress &address, const QString &step) {
            std::atomic<bool> killed = false;
            BackupArchive::Control control;
            control.progress = [&](const BackupArchive::Progress &p) {
                if (p.step == step && !killed.exchange(true)) server().killHard();
            };
            bool failed = false;
            try {
                await(local->backups().moveToServer(address, files(), control));
            } catch (const std::exception &) {
                failed = true;
            }
            return killed && failed && server().restart();
        };
        QVERIFY(cutAt(address, ServerTransfer::stepRows()));

        auto onServer = program(database);
        QString reason;
        try {
            await(onServer->init());
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::Refused);
            reason = e.text();
        }
        for (const QString &way : {u"--move-to-server"_s, u"--restore"_s, u"--cancel-move"_s})
            QVERIFY2(reason.contains(way), qPrintable(reason));

        // Abandoned from the PC on the server: an empty database again, a copy of it kept.
        const QString kept = await(onServer->backups().abandonMove(address));
        QVERIFY(QFileInfo(kept).isFile());
        BackupArchive::verifyWith(kept, {}, false);
        QCOMPARE(look(database,
                     u"SELECT count(*) FROM pg_class WHERE relnamespace = "
                     "current_schema()::regnamespace AND relkind IN ('r', 'v', 'S')"_s)
                     .toInt(),
            0);
        QCOMPARE(kindOf([&] { await(onServer->backups().abandonMove(address)); }),
            AppError::Kind::Refused);
        await(local->backups().moveToServer(address, files()));
        QCOMPARE(await(program(database)->count(Table::Employees)), 1);

        // Another move cut while the files go: finished from a PC on the server with a backup.
        const QString second = newDatabase();
        QVERIFY(cutAt(server().address(second), ServerTransfer::stepFiles()));
        auto finishing = program(second);
        QCOMPARE(kindOf([&] { await(finishing->init()); }), AppError::Kind::Refused);
        // The backup holds the document changed since it was archived: named, as by the backup.
        QStringList changed;
        BackupArchive::Control naming;
        naming.changed = [&changed](const QStringList &files) { changed = files; };
        await(finishing->restoreDatabase(zip, files(u"b"_s), naming));
        QCOMPARE(changed, QStringList {u"documents/3_عقد.pdf"_s});
        QCOMPARE(BackupArchive::verify(zip), changed);
        QCOMPARE(await(finishing->count(Table::Employees)), 1);
        QCOMPARE(await(finishing->count(Table::Documents)), 2);
        QCOMPARE(
            look(second, u"SELECT count(*) FROM mizfar_meta WHERE name = 'moving'"_s).toInt(), 0);
        QCOMPARE(look(second,
                     u"SELECT count(*) FROM file_prints p WHERE NOT EXISTS (SELECT 1 FROM "
                     "file_contents c WHERE c.sha256 = p.sha256)"_s)
                     .toInt(),
            0);
    }
};

QTEST_GUILESS_MAIN(ServerTest)
#include "tst_server.moc"
