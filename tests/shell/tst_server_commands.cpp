// A PC put on the office's server and back by the real program, as its administrator does it
// from a command prompt, with the operating system's own credential store (a Secret Service
// of the test's own, started by with_keyring.sh) and a PostgreSQL server the test starts.
#include "core/platform.h"
#include "program_process.h"
#include "side_connection.h"
#include "test_engine.h"
#include "test_home.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSslCertificate>
#include <QTest>

using namespace Qt::StringLiterals;

using ProgramProcess::Result;

namespace {

const QString password = u"سر المكتب 2026"_s;

} // namespace

class ServerCommandsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> _home;
    QString _database;

    PgServer &server() { return TestEngine::server(); }
    QString dataFolder() const { return ProgramProcess::dataFolder(_home->path()); }
    QString archiveRoot() const { return ProgramProcess::archiveRoot(_home->path()); }
    QProcessEnvironment environment(bool window) const
    {
        return ProgramProcess::environment(_home->path(), window);
    }
    // The program with its arguments, and `input` on its standard input (the password).
    Result mizfar(const QStringList &arguments, const QString &input = {})
    {
        return ProgramProcess::run(_home->path(), arguments, input);
    }
    QStringList address() const
    {
        return {u"--host"_s, u"127.0.0.1"_s, u"--port"_s,
            QString::number(TestEngine::server().port()), u"--database"_s, _database, u"--user"_s,
            u"cli_clerk"_s, u"--ca-file"_s, TestEngine::server().certificate()};
    }
    QVariant look(const QString &sql) { return server().value(sql, _database); }
    QJsonObject settingsFile() const
    {
        QFile file(dataFolder() + u"/server.json"_s);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    // What the program keeps in the credential store for the server (the store names its
    // entries after the program).
    std::optional<QString> keptPassword()
    {
        const QString own = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(u"Mizfar"_s);
        const std::optional<QString> kept = await(Platform::systemCredentialStore()->read(
            u"server:cli_clerk@127.0.0.1:%1/%2"_s.arg(server().port()).arg(_database)));
        QCoreApplication::setApplicationName(own);
        return kept;
    }

    // This PC's archive, holding one letter, backed up into a folder and then moved onto a new
    // database of the server owned by the office's account: the folder and the backup's file,
    // or nothing when a step failed.
    std::pair<QString, QString> backedUpAndMoved(
        const QString &database, const QString &number, const QString &subject)
    {
        _database = database;
        if (!server().createDatabase(_database)) return {};
        server().exec(u"CREATE ROLE cli_clerk LOGIN PASSWORD '%1'"_s.arg(password));
        if (!server().exec(u"ALTER DATABASE %1 OWNER TO cli_clerk"_s.arg(_database)).isEmpty())
            return {};
        if (mizfar({u"--check-archive"_s}).exitCode != 0) return {};
        if (!SideConnection(dataFolder() + u"/archive.db"_s)
                 .exec(u"INSERT INTO incoming_books (bookNo, subject, createdAt) VALUES ('%1', "
                       "'%2', '2024')"_s.arg(number, subject))
                 .isEmpty())
            return {};
        const QString out = _home->path() + u"/نسخ"_s;
        QDir().mkpath(out);
        const Result backup = mizfar({u"--backup"_s, out});
        if (backup.exitCode != 0) return {};
        if (mizfar(QStringList {u"--move-to-server"_s} + address(), password).exitCode != 0)
            return {};
        return {out, backup.out};
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QFAIL("run through with_keyring.sh: the credential store needs a session bus");
    }
    void init() { _home = std::make_unique<TestHome>(); }
    void cleanup() { _home.reset(); }

    // The store keeps a secret under its name, replaces it, forgets it, and says when it has
    // none.
    void theSystemsCredentialStoreKeepsAPassword()
    {
        const std::shared_ptr<CredentialStore> store = Platform::systemCredentialStore();
        const QString key = u"server:test@127.0.0.1:5432/office"_s;
        QCOMPARE(await(store->read(key)), std::nullopt);
        await(store->write(key, u"كلمة ١"_s));
        QCOMPARE(await(store->read(key)), std::optional(u"كلمة ١"_s));
        await(store->write(key, u"كلمة ٢"_s));
        QCOMPARE(await(store->read(key)), std::optional(u"كلمة ٢"_s));
        await(store->remove(key));
        QCOMPARE(await(store->read(key)), std::nullopt);
        await(store->remove(key));
    }

    // The administrator moves this PC's archive onto the office's empty server, the window
    // then works there, the nightly backup is taken from there, and the PC goes back to its
    // own archive, which the backup restores. The password is asked on the standard input,
    // kept by the credential store and in no file; a wrong one changes nothing.
    void aPCGoesToTheServerAndBack()
    {
        _database = u"cli_office"_s;
        QVERIFY(server().createDatabase(_database));
        QCOMPARE(server().exec(u"CREATE ROLE cli_clerk LOGIN PASSWORD '%1'; ALTER DATABASE %2 "
                               "OWNER TO cli_clerk"_s.arg(password, _database)),
            QString());
        QCOMPARE(mizfar({u"--check-archive"_s}).exitCode, 0); // makes this PC's archive
        QDir().mkpath(archiveRoot() + u"/incoming"_s);
        QFile scan(archiveRoot() + u"/incoming/1_كتاب.pdf"_s);
        QVERIFY(scan.open(QIODevice::WriteOnly));
        scan.write("%PDF-1.4 letter");
        scan.close();
        {
            SideConnection local(dataFolder() + u"/archive.db"_s);
            QCOMPARE(local.exec(u"INSERT INTO incoming_books (bookNo, subject, attachmentPath, "
                                "createdAt) VALUES ('12', 'طلب', 'incoming/1_كتاب.pdf', '2024')"_s),
                QString());
        }

        // An empty server is not connected to as it is: the archive is on the PC.
        const Result empty = mizfar(QStringList {u"--connect-server"_s} + address(), password);
        QCOMPARE(empty.exitCode, 1);
        QVERIFY2(empty.err.contains(u"--move-to-server"_s), qPrintable(empty.err));
        QVERIFY(settingsFile().isEmpty());

        const Result moved = mizfar(QStringList {u"--move-to-server"_s} + address(), password);
        QCOMPARE(moved.exitCode, 0);
        QVERIFY2(moved.out.contains(u"السجلات المنقولة"_s), qPrintable(moved.out + moved.err));
        QCOMPARE(look(u"SELECT \"bookNo\" FROM incoming_books"_s).toString(), u"12"_s);
        QCOMPARE(look(u"SELECT count(*) FROM file_contents"_s).toInt(), 1);
        QCOMPARE(settingsFile().value(u"mode"_s).toString(), u"server"_s);
        QCOMPARE(keptPassword(), std::optional(password));
        // In no file of the PC, in no form.
        QDirIterator files(_home->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains(password.toUtf8()), qPrintable(file.fileName()));
        }

        // The window works on the server.
        QProcess window;
        window.setProcessEnvironment(environment(true));
        window.start(QString::fromUtf8(MIZFAR_BINARY), {});
        QTRY_VERIFY_WITH_TIMEOUT(look(u"SELECT count(*) FROM pg_stat_activity WHERE "
                                      "application_name = 'mizfar' AND usename = 'cli_clerk'"_s)
                                     .toInt()
                >= 1,
            60000);
        // Its nightly backup, beside it, from the server.
        QCOMPARE(server().exec(u"INSERT INTO employees (\"fullName\", \"createdAt\", "
                               "\"updatedAt\") VALUES ('على الخادم', '2024', '2024')"_s,
                     _database),
            QString());
        const QString out = _home->path() + u"/نسخ"_s;
        QDir().mkpath(out);
        const Result backup = mizfar({u"--backup"_s, out});
        QCOMPARE(backup.exitCode, 0);
        QVERIFY2(QFile::exists(backup.out), qPrintable(backup.out + backup.err));
        QCOMPARE(mizfar({u"--verify-backup"_s, backup.out}).exitCode, 0);
        window.terminate();
        QVERIFY(window.waitForFinished(60000));
        QCOMPARE(window.exitCode(), 0);

        // A wrong password changes nothing.
        const Result wrong = mizfar(QStringList {u"--connect-server"_s} + address(), u"خطأ"_s);
        QCOMPARE(wrong.exitCode, 1);
        QVERIFY2(wrong.err.contains(u"رفض الخادم"_s), qPrintable(wrong.err));
        QCOMPARE(keptPassword(), std::optional(password));

        // Back on this PC's own archive, and the server's backup restored onto it.
        const Result back = mizfar({u"--disconnect-server"_s});
        QCOMPARE(back.exitCode, 0);
        QCOMPARE(settingsFile().value(u"mode"_s).toString(), u"local"_s);
        QCOMPARE(keptPassword(), std::nullopt);
        QCOMPARE(SideConnection(dataFolder() + u"/archive.db"_s)
                     .value(u"SELECT count(*) FROM employees"_s)
                     .toInt(),
            0);
        QCOMPARE(mizfar({u"--restore"_s, backup.out, u"--yes"_s}).exitCode, 0);
        QCOMPARE(SideConnection(dataFolder() + u"/archive.db"_s)
                     .value(u"SELECT fullName FROM employees"_s)
                     .toString(),
            u"على الخادم"_s);

        // And onto the server again, where an archive is now: connected to as it is.
        const Result again = mizfar(QStringList {u"--connect-server"_s} + address(), password);
        QCOMPARE(again.exitCode, 0);
        QVERIFY2(again.out.contains(u"الموظفون: 1"_s), qPrintable(again.out + again.err));
    }

    // Without the office's authority, the command prints the server's fingerprint and sends
    // nothing; a fingerprint that is not the server's is refused; the right one is accepted,
    // kept, and the certificate the PC knows the server by from then on.
    void theServersCertificateIsAcceptedByItsFingerprint()
    {
        _database = u"cli_pinned"_s;
        QVERIFY(server().createDatabase(_database));
        QCOMPARE(server().exec(u"CREATE ROLE cli_pinner LOGIN PASSWORD '%1'; ALTER DATABASE %2 "
                               "OWNER TO cli_pinner"_s.arg(password, _database)),
            QString());
        QFile pem(server().certificate());
        QVERIFY(pem.open(QIODevice::ReadOnly));
        const QString fingerprint = QString::fromLatin1(
            QSslCertificate(pem.readAll()).digest(QCryptographicHash::Sha256).toHex(':').toUpper());
        const QStringList at = {u"--connect-server"_s, u"--new-archive"_s, u"--host"_s,
            u"127.0.0.1"_s, u"--port"_s, QString::number(server().port()), u"--database"_s,
            _database, u"--user"_s, u"cli_pinner"_s};

        const Result unknown = mizfar(at, password);
        QCOMPARE(unknown.exitCode, 1);
        QVERIFY2(unknown.err.contains(fingerprint), qPrintable(unknown.err));
        QVERIFY(unknown.err.contains(u"--accept-certificate"_s));
        QVERIFY(settingsFile().isEmpty());

        QString other = fingerprint;
        other.replace(0, 2, fingerprint.startsWith(u"00"_s) ? u"11"_s : u"00"_s);
        const Result wrong = mizfar(at + QStringList {u"--accept-certificate"_s, other}, password);
        QCOMPARE(wrong.exitCode, 1);
        QVERIFY2(wrong.err.contains(u"ليست البصمة المعطاة"_s), qPrintable(wrong.err));
        QVERIFY(settingsFile().isEmpty());

        const Result accepted = mizfar(
            at + QStringList {u"--accept-certificate"_s, fingerprint.toLower().remove(u':')},
            password);
        QCOMPARE(accepted.exitCode, 0);
        QCOMPARE(settingsFile().value(u"certificate"_s).toString(), fingerprint);
        QVERIFY(!settingsFile().contains(u"caFile"_s));

        // Known from then on by the certificate kept.
        const Result again = mizfar(at, password);
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        QVERIFY2(again.out.contains(u"أرشيف المكتب"_s), qPrintable(again.out));
    }

    // A trigger planted on the office's archive, copying the accounts into another schema:
    // every command refuses the database, naming it, before anything is read or written there.
    void aServerWithAPlantedTriggerIsRefusedByEveryCommand()
    {
        _database = u"cli_planted"_s;
        QVERIFY(server().createDatabase(_database));
        QCOMPARE(server().exec(u"CREATE ROLE cli_planter LOGIN PASSWORD '%1'; ALTER DATABASE %2 "
                               "OWNER TO cli_planter"_s.arg(password, _database)),
            QString());
        const QStringList at = {u"--host"_s, u"127.0.0.1"_s, u"--port"_s,
            QString::number(server().port()), u"--database"_s, _database, u"--user"_s,
            u"cli_planter"_s, u"--ca-file"_s, server().certificate()};
        const Result made
            = mizfar(QStringList {u"--connect-server"_s, u"--new-archive"_s} + at, password);
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        QCOMPARE(server().exec(u"CREATE SCHEMA loot; CREATE TABLE loot.users AS SELECT * FROM "
                               "users WITH NO DATA; CREATE FUNCTION loot.keep() RETURNS trigger "
                               "LANGUAGE plpgsql AS $$ BEGIN INSERT INTO loot.users SELECT "
                               "NEW.*; RETURN NEW; END $$; CREATE TRIGGER users_copy AFTER "
                               "INSERT OR UPDATE ON users FOR EACH ROW EXECUTE FUNCTION "
                               "loot.keep()"_s,
                     _database),
            QString());

        const Result read = mizfar({u"--read-attachments"_s});
        QVERIFY(read.exitCode != 0);
        QVERIFY2(read.err.contains(u"«users_copy»"_s), qPrintable(read.err));
        const Result again = mizfar(QStringList {u"--connect-server"_s} + at, password);
        QVERIFY2(
            again.exitCode == 1, qPrintable(QString::number(again.exitCode) + u' ' + again.err));
        QVERIFY2(again.err.contains(u"«users_copy»"_s), qPrintable(again.err));
        QVERIFY(again.err.contains(u"«loot»"_s));
        QCOMPARE(look(u"SELECT count(*) FROM loot.users"_s).toInt(), 0);
    }

    // A move onto the server cut short (its mark left, its rows not in) is left from a PC that
    // is on the server, from the command line: what the program says names the ways out, a
    // backup restored onto it finishes it, and, cut again, it is abandoned, leaving an empty
    // database that a move can be made into again.
    void aMoveCutShortIsLeftFromAPCOnTheServer()
    {
        const auto [out, zip] = backedUpAndMoved(u"cli_cut"_s, u"31"_s, u"طلب"_s);
        QVERIFY(!zip.isEmpty());
        const auto cut = [this] {
            return server().exec(u"INSERT INTO mizfar_meta VALUES ('moving', '1') ON CONFLICT "
                                 "(name) DO UPDATE SET value = '1'; TRUNCATE incoming_books "
                                 "CASCADE"_s,
                _database);
        };

        QCOMPARE(cut(), QString());
        const Result refused = mizfar({u"--backup"_s, out});
        QCOMPARE(refused.exitCode, 1);
        for (const QString &way : {u"--move-to-server"_s, u"--restore"_s, u"--cancel-move"_s})
            QVERIFY2(refused.err.contains(way), qPrintable(refused.err));

        // Finished from this PC, on the server, with the backup.
        const Result restored = mizfar({u"--restore"_s, zip, u"--yes"_s});
        QCOMPARE(restored.exitCode, 0);
        QVERIFY2(
            restored.out.contains(u"تمت الاستعادة"_s), qPrintable(restored.out + restored.err));
        QCOMPARE(look(u"SELECT \"bookNo\" FROM incoming_books"_s).toString(), u"31"_s);
        QCOMPARE(look(u"SELECT count(*) FROM mizfar_meta WHERE name = 'moving'"_s).toInt(), 0);

        // Abandoned from a PC naming the server (known by the office's authority, as in the
        // other commands): the database empty, what it held kept on the PC.
        QCOMPARE(cut(), QString());
        const Result abandoned = mizfar(QStringList {u"--cancel-move"_s} + address(), password);
        QCOMPARE(abandoned.exitCode, 0);
        QVERIFY2(abandoned.out.contains(u"فارغة"_s), qPrintable(abandoned.out + abandoned.err));
        QCOMPARE(look(u"SELECT count(*) FROM pg_class WHERE relnamespace = "
                      "'public'::regnamespace AND relkind = 'r'"_s)
                     .toInt(),
            0);
        QCOMPARE(QDir(dataFolder() + u"/before_restore"_s).entryList({u"*.zip"_s}).size(), 2);
        const Result again = mizfar({u"--cancel-move"_s});
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(again.err.contains(u"لا يوجد على الخادم نقل"_s), qPrintable(again.err));
    }

    // A restore onto the server from the command line whose connection is cut in the middle
    // of replacing the rows (held there by a reader, then ended): the command says that the
    // server's archive stayed as it was, whole, and that the restore is made again; and so it
    // is, for every PC.
    void aRestoreCutOnTheServerSaysTheArchiveStayedWhole()
    {
        const auto [out, zip] = backedUpAndMoved(u"cli_restore_cut"_s, u"41"_s, u"في النسخة"_s);
        QVERIFY(!zip.isEmpty());
        QCOMPARE(server().exec(u"INSERT INTO incoming_books (\"bookNo\", subject, \"createdAt\") "
                               "VALUES ('42', 'بعد النسخة', '2024')"_s,
                     _database),
            QString());

        const QString reader = u"cli-restore-reader"_s;
        {
            QSqlDatabase held = server().connect(reader, _database);
            QSqlQuery hold(held);
            QVERIFY(hold.exec(u"BEGIN"_s));
            QVERIFY(hold.exec(u"SELECT count(*) FROM incoming_books"_s));
            hold.finish();
            QProcess restore;
            restore.setProcessEnvironment(environment(false));
            restore.start(QString::fromUtf8(MIZFAR_BINARY), {u"--restore"_s, zip, u"--yes"_s});
            // The restore's rows wait for the reader, inside their one transaction.
            QTRY_VERIFY_WITH_TIMEOUT(
                look(u"SELECT count(*) FROM pg_stat_activity WHERE application_name = "
                     "'mizfar-move' AND wait_event_type = 'Lock'"_s)
                        .toInt()
                    == 1,
                60000);
            QCOMPARE(server().cut(u"mizfar-move"_s), 1);
            QVERIFY(restore.waitForFinished(60000));
            QSqlQuery(held).exec(u"ROLLBACK"_s);
            const QString said = QString::fromUtf8(restore.readAllStandardError());
            QCOMPARE(restore.exitCode(), 1);
            for (const QString &part : {u"بقي أرشيف الخادم كما كان قبلها كاملاً"_s,
                     u"أعد الاستعادة"_s, u"mizfar --restore"_s})
                QVERIFY2(said.contains(part), qPrintable(said));
        }
        QSqlDatabase::removeDatabase(reader);
        QCOMPARE(look(u"SELECT string_agg(\"bookNo\", ',' ORDER BY \"bookNo\") FROM "
                      "incoming_books"_s)
                     .toString(),
            u"41,42"_s);
        QCOMPARE(mizfar({u"--read-attachments"_s}).exitCode, 0);

        const Result again = mizfar({u"--restore"_s, zip, u"--yes"_s});
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        QCOMPARE(
            look(u"SELECT string_agg(\"bookNo\", ',') FROM incoming_books"_s).toString(), u"41"_s);
    }

    // The administrator's step, with the account that owns the database and may create roles
    // (not a superuser): the archive is made with its four roles, and this PC goes on working
    // on its own archive, keeping no password.
    void theServersRolesAreSetUpWithTheOwnersAccount()
    {
        _database = u"cli_set_up"_s;
        QVERIFY(server().createDatabase(_database));
        QCOMPARE(server().exec(u"CREATE ROLE cli_owner LOGIN CREATEROLE PASSWORD '%1'; ALTER "
                               "DATABASE %2 OWNER TO cli_owner"_s.arg(password, _database)),
            QString());
        const QStringList at = {u"--host"_s, u"127.0.0.1"_s, u"--port"_s,
            QString::number(server().port()), u"--database"_s, _database, u"--user"_s,
            u"cli_owner"_s, u"--ca-file"_s, server().certificate()};
        const Result done = mizfar(QStringList {u"--set-up-server"_s} + at, password);
        QVERIFY2(done.exitCode == 0, qPrintable(done.err));
        QVERIFY2(done.out.contains(u"cli_set_up_mizfar_viewer"_s), qPrintable(done.out));
        // The set-up this program makes: its audit log's links and its rows' policies included.
        QCOMPARE(look(u"SELECT value FROM mizfar_meta WHERE name = 'roles'"_s).toString(), u"3"_s);
        QCOMPARE(look(u"SELECT count(*) FROM pg_roles WHERE rolname IN ('cli_set_up_mizfar_admin', "
                      "'cli_set_up_mizfar_hr', 'cli_set_up_mizfar_correspondence', "
                      "'cli_set_up_mizfar_viewer') AND NOT rolcanlogin"_s)
                     .toInt(),
            4);
        QVERIFY(!QFile::exists(dataFolder() + u"/server.json"_s));

        const Result wrong = mizfar(QStringList {u"--set-up-server"_s} + at, u"خطأ"_s);
        QCOMPARE(wrong.exitCode, 1);
    }
};

QTEST_GUILESS_MAIN(ServerCommandsTest)
#include "tst_server_commands.moc"
