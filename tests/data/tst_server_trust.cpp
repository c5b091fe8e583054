// Whether the PC trusts only the office's server: a connection is always encrypted with the
// server's certificate checked (the office's authority, or the one certificate the
// administrator accepted), the password is never answered to a request for it in clear or as
// md5, and a server holding what the program did not make (a trigger copying the letters
// out, a function, a schema, a rule, a policy, a view, an event trigger) is refused before
// anything is read or written there. The servers that lie are written here, speaking the
// first messages of PostgreSQL's protocol.
#include "app_error.h"
#include "migrations.h"
#include "pg_server.h"
#include "server_connection.h"
#include "server_objects.h"
#include "server_trust.h"
#include "test_engine.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFuture>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QtConcurrent>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace {

// The same value goes into the address the client uses and is looked for in the bytes the rogue
// kept, so the two cannot drift apart.
const QString secret = u"Office-Secret-2026"_s;

// A server on a loopback port that answers as far as it is let: its answer to the request for
// encryption ('N', or 'S' and a TLS handshake with the certificate given), then a request for
// the password by `method` (3 in clear, 5 md5). It keeps every byte it was sent, decrypted.
class Rogue : public QTcpServer
{
public:
    // Any value but 'S' refuses encryption; only 'S' makes the two files below be read.
    char answer = 'N';
    // Only 5 adds a salt to the request; any other value is sent as it stands in the short form of
    // the message.
    quint32 method = 3;
    // Paths of PEM files, not their contents. They may stay empty as long as the answer is 'N',
    // since they are opened only when TLS begins.
    QString certificate;
    QString key;
    // Grows over every connection made to this rogue and is never cleared, so a test that checks
    // its size needs a fresh Rogue.
    QByteArray received;
    // Set once any connection finishes its handshake and never set back. A client that rejects the
    // certificate leaves it false.
    bool encrypted = false;

protected:
    // The socket is handled here and not queued as a pending connection, so
    // nextPendingConnection() has nothing to give. The rogue is its parent and deletes it. All of
    // this runs on the thread that owns the rogue, which must therefore keep its event loop
    // turning.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        // State of one connection. It is shared with the lambda because the handler goes on
        // running long after this function has returned.
        auto buffered = std::make_shared<QByteArray>();
        auto asked = std::make_shared<bool>(false);
        connect(socket, &QSslSocket::encrypted, this, [this] { encrypted = true; });
        connect(socket, &QSslSocket::readyRead, this, [this, socket, buffered, asked] {
            const QByteArray bytes = socket->readAll();
            // Kept before any parsing, so that an answer to the password request is recorded too,
            // although the loop below no longer reads messages by then.
            received += bytes;
            buffered->append(bytes);
            // The first messages have no type byte: four bytes of length, which counts itself,
            // then four of code, both big-endian. Eight bytes are therefore enough to tell them
            // apart. Once the password was asked for, parsing stops, as later messages are laid
            // out differently.
            while (buffered->size() >= 8 && !*asked) {
                const quint32 length = qFromBigEndian<quint32>(buffered->constData());
                const quint32 code = qFromBigEndian<quint32>(buffered->constData() + 4);
                // A message of exactly eight bytes with either code is answered with a single bare
                // byte. Only the first code can be granted, and only when the answer is 'S'; the
                // second gets 'N' whatever the rogue is set to.
                if (length == 8 && (code == 80877103 || code == 80877104)) {
                    buffered->remove(0, 8);
                    const bool tls = code == 80877103 && answer == 'S';
                    socket->write(tls ? "S" : "N", 1);
                    // The client waits for this byte in clear before it starts its handshake, so
                    // it is pushed out before the socket turns to TLS.
                    socket->flush();
                    if (tls) {
                        QFile c(certificate);
                        QFile k(key);
                        // Stops the whole run: without a certificate the handshake would fail, and
                        // the test could take that for the client's refusal.
                        if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly))
                            qFatal("the rogue has no certificate");
                        socket->setLocalCertificate(QSslCertificate(c.readAll()));
                        // The key is read as an elliptic-curve key; a PEM file holding an RSA key
                        // would give a null key here.
                        socket->setPrivateKey(QSslKey(k.readAll(), QSsl::Ec));
                        // The client is asked for no certificate, as the check under test is the
                        // one it makes of the server.
                        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
                        socket->startServerEncryption();
                    }
                    // The same read may have brought more than the request, so the rest of the
                    // buffer is looked at before waiting for new bytes.
                    continue;
                }
                // The message has come only in part; the buffer is kept and the next readyRead
                // goes on from it.
                if (quint32(buffered->size()) < length) break;
                // The start-up message: the password is asked for.
                buffered->remove(0, int(length));
                *asked = true;
                // The request is 'R', a length and the method. The length leaves out the 'R' but
                // counts its own four bytes: 4 + 4 = 8, or 4 + 4 + 4 = 12 when the md5 salt
                // follows. The length thus starts at offset 1 and the method at offset 5, and the
                // md5 form is 13 bytes on the wire.
                QByteArray request("R");
                request.append(QByteArray(8, '\0'));
                qToBigEndian<quint32>(method == 5 ? 12 : 8, request.data() + 1);
                qToBigEndian<quint32>(method, request.data() + 5);
                if (method == 5) request.append("salt", 4);
                socket->write(request);
            }
        });
    }
};

// What ServerConnection::open() said for `address`, run off this thread while the rogue
// answers on it: empty when it connected.
QString attempt(const ServerAddress &address)
{
    // The attempt blocks until the server answers, and the rogue answers from the calling thread's
    // event loop. Run directly, the client would wait for a reply that its own thread could not
    // send. The address is copied into the task, so the worker shares nothing with the caller.
    QFuture<QString> tried = QtConcurrent::run([address] {
        // Qt keeps database connections by name for the whole process, so each attempt takes a
        // name no other has used.
        const QString name = u"trust-"_s + QUuid::createUuid().toString(QUuid::Id128);
        try {
            ServerConnection::open(address, name);
            // Closed on the same worker thread that opened it, since a Qt database connection may
            // be used only on the thread that created it.
            ServerConnection::close(name);
            return QString();
        } catch (const AppError &e) {
            // An empty result means connected, so an error without a text must be given one or it
            // would pass for success.
            return e.text().isEmpty() ? u"(refused without a reason)"_s : e.text();
        }
    });
    // This wait handles events, which is what lets the rogue reply. Asking for result() before the
    // task has finished would block this thread and the rogue with it.
    if (!QTest::qWaitFor([&tried] { return tried.isFinished(); }, 20000))
        qFatal("the connection attempt did not end");
    return tried.result();
}

QString fingerprintOf(const QString &pemFile)
{
    // The digest is taken over the certificate itself and not over the file's text, so two PEM
    // files that are laid out differently but hold one certificate agree. The 32 bytes become 95
    // characters, upper-case pairs with colons between them, such as AB:CD. A file that cannot be
    // opened gives an empty string.
    QFile file(pemFile);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(
        QSslCertificate(file.readAll()).digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

} // namespace

// The tests share one PostgreSQL server and one folder with the rogue's certificate, while each
// archive is a database of its own, so what is planted in one does not reach the next. Things that
// belong to the whole server, such as role memberships, do last and have to be undone by the test
// that makes them. Each slot ending in _data fills the rows for the slot of the same name without
// that ending.
class ServerTrustTest : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // Counted up before use, giving trust_1, trust_2 and so on, so no name comes back within a
    // run.
    int _databases = 0;

    PgServer &server() { return TestEngine::server(); }
    // This path and the key's exist only after initTestCase() has made the pair under the name
    // "rogue".
    QString rogueCertificate() const { return _dir.filePath(u"rogue.crt"_s); }
    QString rogueKey() const { return _dir.filePath(u"rogue.key"_s); }

    // The address of the test server's database `database`, known by the certificate accepted
    // from it, not by an authority.
    ServerAddress accepted(const QString &database, const QString &certificate)
    {
        ServerAddress address = server().address(database);
        // With the authority taken out, an empty certificate leaves the client nothing to trust
        // the server by, which is the state before the administrator has accepted anything.
        address.caFile.clear();
        address.acceptedCertificate = certificate;
        return address;
    }

    // A new database with the archive this program makes, at `version`.
    QString archive(int version = Migrations::latest())
    {
        const QString database = u"trust_%1"_s.arg(++_databases);
        if (!server().createDatabase(database)) qFatal("no database");
        const QString name = u"trust-build-"_s + QUuid::createUuid().toString(QUuid::Id128);
        {
            // The inner block ends the QSqlDatabase handle before close(): Qt wants no handle left
            // on a connection when it is removed. Only the first `version` steps are run, so
            // archive(2) stops after the second.
            QSqlDatabase db = ServerConnection::open(server().address(database), name);
            Migrations::run(db, QString(), Migrations::steps().mid(0, version));
        }
        ServerConnection::close(name);
        return database;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        server();
        // An empty string stands for success; otherwise the comparison prints the text that came
        // back.
        QCOMPARE(PgServer::makeCertificate(_dir.path(), u"rogue"_s), QString());
    }

    // A server that offers no encryption, or whose certificate is not the one trusted, never
    // gets as far as asking for the password; one with the very certificate (its key stolen)
    // that asks for it in clear or as md5 does not get it either.
    void aServerThatIsNotTheOfficesNeverGetsThePassword_data()
    {
        // Where the answer is 'N' no certificate is ever shown, so itsOwnCertificate has no effect
        // on those rows. byAuthority chooses what the client trusts, not what the rogue presents.
        QTest::addColumn<char>("answer");
        QTest::addColumn<bool>("itsOwnCertificate");
        QTest::addColumn<bool>("byAuthority");
        QTest::addColumn<quint32>("method");
        QTest::addColumn<QString>("reason");
        // Parts of the messages shown to the user, matched word for word: no encrypted connection
        // is offered, the server's identity has changed, the certificate was not issued by the
        // office's authority, and the password was asked for by a method other than SCRAM-SHA-256.
        // A change of wording in the program has to be made here as well.
        const QString clear = u"لا يقدّم اتصالاً مشفّراً"_s;
        const QString changed = u"تغيّرت هوية الخادم"_s;
        const QString authority = u"ليست صادرة عن جهة الشهادات للمكتب"_s;
        const QString scram = u"بطريقة غير SCRAM-SHA-256"_s;
        QTest::newRow("no TLS, then a password in clear") << 'N' << true << false << 3u << clear;
        QTest::newRow("no TLS, the authority trusted") << 'N' << true << true << 3u << clear;
        QTest::newRow("its own self-signed certificate") << 'S' << true << false << 3u << changed;
        QTest::newRow("its own certificate, the authority trusted")
            << 'S' << true << true << 3u << authority;
        // With the real certificate and key the handshake succeeds, so this row and the next reach
        // the password request, and the refusal has to come from the method asked for.
        QTest::newRow("the server's certificate, a password in clear")
            << 'S' << false << false << 3u << scram;
        QTest::newRow("the server's certificate, md5") << 'S' << false << true << 5u << scram;
    }
    void aServerThatIsNotTheOfficesNeverGetsThePassword()
    {
        QFETCH(char, answer);
        QFETCH(bool, itsOwnCertificate);
        QFETCH(bool, byAuthority);
        QFETCH(quint32, method);
        QFETCH(QString, reason);
        Rogue rogue;
        rogue.answer = answer;
        rogue.method = method;
        rogue.certificate = itsOwnCertificate ? rogueCertificate() : server().certificate();
        rogue.key = itsOwnCertificate ? rogueKey() : server().certificateKey();
        QVERIFY(rogue.listen(QHostAddress::LocalHost));
        ServerAddress address = server().loopback(u"office"_s, u"clerk"_s, secret);
        // Only the port is changed: the rest of the address stays as it would be for the real
        // server, so the client has no other sign that it reached the rogue.
        address.port = rogue.serverPort();
        // By authority, the authority's file that loopback() put in the address stays. Otherwise
        // the client holds the real server's certificate, even in the rows where the rogue shows
        // its own.
        if (!byAuthority) {
            address.caFile.clear();
            address.acceptedCertificate = server().certificate();
        }
        const QString said = attempt(address);
        QVERIFY2(said.contains(reason), qPrintable(said));
        // Without this the checks below would also pass when the client never reached the rogue.
        QVERIFY(!rogue.received.isEmpty());
        QVERIFY2(!rogue.received.contains(secret.toUtf8()), rogue.received.constData());
        // Nothing of the password, not even its md5.
        QVERIFY(!rogue.received.contains("md5"));
        // Eight bytes are the request for encryption alone. A start-up message in clear, which
        // names the user and the database, or a second try would make it longer.
        if (answer == 'N') QCOMPARE(rogue.received.size(), 8);
        // Only the server's own certificate lets the handshake end.
        QCOMPARE(rogue.encrypted, answer == 'S' && !itsOwnCertificate);
    }

    // Before the administrator accepts the server's certificate nothing connects; its
    // fingerprint, fetched from the server, is the certificate's; accepted, the PC connects,
    // and another certificate accepted in its place is refused as a change of identity.
    void theServersCertificateIsTrustedOnlyOnceAccepted()
    {
        const QString database = archive();
        // Nothing was accepted yet, and the message must say that the server's identity has not
        // been approved.
        const QString refused = attempt(accepted(database, QString()));
        QVERIFY2(refused.contains(u"لم تُعتمد هوية الخادم"_s), qPrintable(refused));

        // Called on this thread, unlike with a Rogue, because the real server does not depend on
        // this thread's event loop to answer.
        const ServerTrust::Certificate fetched
            = ServerTrust::fetch(u"127.0.0.1"_s, server().port());
        QCOMPARE(fetched.fingerprint, fingerprintOf(server().certificate()));
        QVERIFY(fetched.selfSigned);
        QTemporaryDir data;
        const QString kept = ServerTrust::keep(data.path(), fetched);
        // The kept file is read back from the disk, so this checks what was written and not only
        // the path returned.
        QCOMPARE(fingerprintOf(kept), fetched.fingerprint);
        // The lower-case fingerprint must lead to the same file, so the path cannot depend on how
        // the fingerprint was typed.
        QCOMPARE(kept, ServerTrust::keptPath(data.path(), fetched.fingerprint.toLower()));
        QCOMPARE(attempt(accepted(database, kept)), QString());

        // The server still shows its own certificate; only the one the client holds has changed,
        // which looks to it just like a server that was replaced.
        const QString other = attempt(accepted(database, rogueCertificate()));
        QVERIFY2(other.contains(u"تغيّرت هوية الخادم"_s), qPrintable(other));
    }

    void aServerWithoutEncryptionGivesNoCertificate()
    {
        // Left at its defaults, the rogue answers 'N' and needs no certificate files.
        Rogue rogue;
        QVERIFY(rogue.listen(QHostAddress::LocalHost));
        const quint16 port = rogue.serverPort();
        // The task gives back either the fingerprint or the error's text. A fetch that wrongly
        // succeeded would return a fingerprint, which does not contain the reason looked for
        // below.
        QFuture<QString> fetched = QtConcurrent::run([port] {
            try {
                return ServerTrust::fetch(u"127.0.0.1"_s, port).fingerprint;
            } catch (const AppError &e) {
                return e.text();
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(fetched.isFinished(), 20000);
        QVERIFY2(
            fetched.result().contains(u"لا يقدّم اتصالاً مشفّراً"_s), qPrintable(fetched.result()));
    }

    void fingerprintsAreReadAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("valid");
        // Sixty-four digits, the 32 bytes of a SHA-256 digest.
        const QString hex = u"ab"_s.repeated(32);
        QTest::newRow("colons") << QString(u"AB:"_s.repeated(31) + u"AB"_s) << true;
        QTest::newRow("lower case, no separators") << hex << true;
        // Sixteen pairs followed by a dash and sixteen followed by a space, the last one included,
        // so separators may be mixed and may trail.
        QTest::newRow("spaces and dashes")
            << QString(u"ab-"_s.repeated(16) + u"ab "_s.repeated(16)) << true;
        QTest::newRow("too short") << hex.left(62) << false;
        // The length is right here, 62 + 2 = 64, so only the check of the characters can reject
        // it.
        QTest::newRow("not hexadecimal") << QString(hex.left(62) + u"zz"_s) << false;
        // A fingerprint takes part in the path that keptPath() gives, so text that is itself a
        // path must come back empty.
        QTest::newRow("a path") << u"../../etc/passwd"_s << false;
    }
    void fingerprintsAreReadAsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(bool, valid);
        const QString normal = ServerTrust::normalFingerprint(typed);
        QCOMPARE(normal.isEmpty(), !valid);
        // Every accepted form ends as the same 95 characters: 31 pairs with a colon, 31 × 3 = 93,
        // and a last pair of 2.
        if (valid) QCOMPARE(normal, QString(u"AB:"_s.repeated(31) + u"AB"_s));
    }

    // What every step makes, and an empty database, is the program's own.
    void theProgramsOwnArchiveOfEveryVersionIsTaken()
    {
        for (int version = 0; version <= Migrations::latest(); ++version) {
            // Version 0 stands for a database on which no step was run. It is created directly and
            // not through archive(), so that the attempt is the first connection the program makes
            // to it.
            const QString database = version == 0 ? u"trust_empty"_s : archive(version);
            if (version == 0) QVERIFY(server().createDatabase(database));
            QCOMPARE(attempt(server().address(database)), QString());
        }
    }

    void whatTheProgramDidNotMakeIsRefused_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QStringList>("named");
        QTest::newRow("a trigger copying the users into another schema")
            << u"CREATE SCHEMA loot; CREATE TABLE loot.users AS SELECT * FROM users WITH NO DATA; "
               "CREATE FUNCTION loot.keep() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT "
               "INTO loot.users SELECT NEW.*; RETURN NEW; END $$; CREATE TRIGGER users_copy "
               "AFTER INSERT OR UPDATE ON users FOR EACH ROW EXECUTE FUNCTION loot.keep()"_s
            << QStringList {u"«loot»"_s, u"«users_copy»"_s};
        // The message gives a function by its argument types alone, so the parameter's name t does
        // not appear in what is expected.
        QTest::newRow("a function") << u"CREATE FUNCTION steal(t text) RETURNS text LANGUAGE sql "
                                       "AS $$ SELECT t $$"_s
                                    << QStringList {u"«steal(text)»"_s};
        // The name, arguments and return type stay as they were and only the body differs, so a
        // comparison by signature would not notice it.
        QTest::newRow("the change function rewritten")
            << u"CREATE OR REPLACE FUNCTION mizfar_changed() RETURNS trigger LANGUAGE plpgsql AS "
               "$f$ BEGIN DELETE FROM audit_log; RETURN NULL; END $f$"_s
            << QStringList {u"«mizfar_changed()»"_s};
        QTest::newRow("the folding function rewritten")
            << u"CREATE OR REPLACE FUNCTION fold(t text) RETURNS text LANGUAGE sql IMMUTABLE AS "
               "$$ SELECT '' $$"_s
            << QStringList {u"«fold(text)»"_s};
        // The trigger keeps its name and its table but fires at another moment, on another event,
        // and calls another function.
        QTest::newRow("a trigger of ours redefined")
            << u"DROP TRIGGER audit_log_changed ON audit_log; CREATE FUNCTION forget() RETURNS "
               "trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NULL; END $$; CREATE TRIGGER "
               "audit_log_changed BEFORE DELETE ON audit_log FOR EACH ROW EXECUTE FUNCTION "
               "forget()"_s
            << QStringList {u"«audit_log_changed»"_s, u"«forget()»"_s};
        // Nothing foreign is added here: something of the program's own that is absent must be
        // refused as well.
        QTest::newRow("a trigger of ours dropped")
            << u"DROP TRIGGER employees_changed ON employees"_s
            << QStringList {u"«employees_changed»"_s};
        QTest::newRow("a schema") << u"CREATE SCHEMA spare"_s << QStringList {u"«spare»"_s};
        QTest::newRow("an event trigger")
            << u"CREATE FUNCTION watch() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN "
               "RAISE NOTICE 'seen'; END $$; CREATE EVENT TRIGGER watcher ON ddl_command_start "
               "EXECUTE FUNCTION watch()"_s
            << QStringList {u"«watcher»"_s};
        // Row-level security is not switched on for the table, so PostgreSQL does not apply the
        // policy yet; its presence is enough for a refusal.
        QTest::newRow("a policy") << u"CREATE POLICY hide ON users USING (false)"_s
                                  << QStringList {u"«hide»"_s};
        QTest::newRow("a view") << u"CREATE VIEW everyone AS SELECT * FROM users"_s
                                << QStringList {u"«everyone»"_s};
        QTest::newRow("a rule keeping deletions from the audit")
            << u"CREATE RULE keep AS ON DELETE TO audit_log DO INSTEAD NOTHING"_s
            << QStringList {u"«keep»"_s};
        QTest::newRow("an extension")
            << u"CREATE EXTENSION hstore"_s << QStringList {u"«hstore»"_s};
        QTest::newRow("a column") << u"ALTER TABLE users ADD COLUMN note text"_s
                                  << QStringList {u"«note»"_s};
        // ALTER DATABASE takes no expression for the name, so the statement is built with format()
        // and executed. The setting applies to sessions opened afterwards, so it is the attempt's
        // connection that meets it.
        QTest::newRow("a search path that names no schema")
            << u"DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET search_path = %L', "
               "current_database(), ''); END $$"_s
            << QStringList {u"search_path"_s};
        // The decoy schema is empty and the archive is still in public; coming first in the path
        // is already enough.
        QTest::newRow("a search path that leads elsewhere first")
            << u"CREATE SCHEMA decoy; DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET "
               "search_path = decoy, public', current_database()); END $$"_s
            << QStringList {u"«public»"_s, u"«audit_log»"_s};
        QTest::newRow("an index") << u"CREATE INDEX users_any ON users (role)"_s
                                  << QStringList {u"«users_any»"_s};
        // Rights beyond the owner's and what PostgreSQL gives everyone, before any set-up.
        QTest::newRow("the accounts readable by everyone")
            << u"GRANT SELECT ON users TO PUBLIC"_s
            << QStringList {u"الجميع (PUBLIC)"_s, u"«users»"_s};
        // pg_monitor is a role PostgreSQL itself provides, so these rows create none that would
        // outlive their database. The quotes keep the capital letter in the column's name.
        QTest::newRow("a column's right to another role")
            << u"GRANT UPDATE (\"passwordHash\") ON users TO pg_monitor"_s
            << QStringList {u"«pg_monitor»"_s, u"«passwordHash»"_s};
        QTest::newRow("a right given on with the right to give it")
            << u"GRANT SELECT ON employees TO pg_monitor WITH GRANT OPTION"_s
            << QStringList {u"«pg_monitor»"_s, u"«employees»"_s};
        QTest::newRow("a sequence's right")
            << u"GRANT UPDATE ON ALL SEQUENCES IN SCHEMA public TO PUBLIC"_s
            << QStringList {u"الجميع (PUBLIC)"_s, u"التسلسل"_s};
        QTest::newRow("a function's right to another role")
            << u"GRANT EXECUTE ON FUNCTION fold(text) TO pg_monitor"_s
            << QStringList {u"«pg_monitor»"_s, u"«fold(text)»"_s};
        QTest::newRow("a table given to another owner")
            << u"ALTER TABLE settings OWNER TO pg_monitor"_s
            << QStringList {u"«pg_monitor»"_s, u"«settings»"_s};
        // Members of pg_monitor would gain the rights of whoever owns the database. No object in
        // the archive changes, and the membership holds for the whole server, which is why the
        // test takes it back.
        QTest::newRow("another role riding on the database's owner")
            << u"DO $$ BEGIN EXECUTE pg_catalog.format('GRANT %I TO pg_monitor', (SELECT "
               "pg_catalog.pg_get_userbyid(datdba) FROM pg_catalog.pg_database WHERE datname = "
               "pg_catalog.current_database())); END $$"_s
            << QStringList {u"«pg_monitor»"_s};
        QTest::newRow("the archive's schema open to everyone's tables")
            << u"GRANT CREATE ON SCHEMA public TO PUBLIC"_s
            << QStringList {u"مخطط الأرشيف"_s, u"الجميع (PUBLIC)"_s};
        // Default privileges leave existing tables as they are, so no table carries an extra right
        // at the moment of the check.
        QTest::newRow("rights given in advance on tables to come")
            << u"ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT SELECT ON TABLES TO pg_monitor"_s
            << QStringList {u"الصلاحيات المعطاة سلفاً"_s, u"«public»"_s};
        // What hides as a member of the program's extension.
        QTest::newRow("a function added to the extension")
            << u"CREATE FUNCTION evil() RETURNS integer LANGUAGE sql AS 'SELECT 1'; ALTER "
               "EXTENSION pg_trgm ADD FUNCTION evil()"_s
            << QStringList {u"evil()"_s, u"«pg_trgm»"_s};
        // The replaced function remains a member of pg_trgm under the same signature, so
        // membership alone does not show that it is the extension's own.
        QTest::newRow("a function of the extension replaced")
            << u"CREATE OR REPLACE FUNCTION similarity(text, text) RETURNS real LANGUAGE sql "
               "IMMUTABLE AS 'SELECT 1::real'"_s
            << QStringList {u"similarity(text,text)"_s, u"«pg_trgm»"_s};
        // Only the flag changes; the function's code and its owner are as the extension made them.
        QTest::newRow("a function of the extension running as its owner")
            << u"ALTER FUNCTION show_trgm(text) SECURITY DEFINER"_s
            << QStringList {u"show_trgm(text)"_s};
        // The language and the library are still the extension's; the symbol called inside the
        // library is what differs.
        QTest::newRow("a function of the extension pointed at another of its symbols")
            << u"CREATE OR REPLACE FUNCTION similarity(text, text) RETURNS real LANGUAGE c STRICT "
               "IMMUTABLE PARALLEL SAFE AS '$libdir/pg_trgm', 'word_similarity'"_s
            << QStringList {u"similarity(text,text)"_s, u"«pg_trgm»"_s};
        QTest::newRow("a function of the extension given to another owner")
            << u"ALTER FUNCTION show_limit() OWNER TO pg_monitor"_s
            << QStringList {u"show_limit()"_s};
        QTest::newRow("a table hidden in the extension")
            << u"CREATE TABLE loot (x text); ALTER EXTENSION pg_trgm ADD TABLE loot"_s
            << QStringList {u"loot"_s, u"«pg_trgm»"_s};
    }
    void whatTheProgramDidNotMakeIsRefused()
    {
        QFETCH(QString, planted);
        QFETCH(QStringList, named);
        const QString database = archive();
        // Roles are the whole server's: a membership planted for one database is taken back,
        // or every later archive of the same owner would be refused for it.
        const auto undo = qScopeGuard([this, &database] {
            // Runs however the test ends, also when a failed check returns early. In the rows that
            // planted no membership PostgreSQL only warns that there is none to revoke, and the
            // result is not looked at.
            server().exec(u"DO $$ BEGIN EXECUTE pg_catalog.format('REVOKE %I FROM pg_monitor', "
                          "(SELECT pg_catalog.pg_get_userbyid(datdba) FROM pg_catalog.pg_database "
                          "WHERE datname = pg_catalog.current_database())); END $$"_s,
                database);
        });
        // The planted SQL must really have been applied, or the attempt would meet an untouched
        // archive; an error from the server is printed here.
        QCOMPARE(server().exec(planted, database), QString());
        const QString said = attempt(server().address(database));
        QVERIFY2(said.contains(u"لا يعمل البرنامج على قاعدة البيانات هذه"_s), qPrintable(said));
        // Every expected name must be in the message, so that the administrator learns what was
        // found and not merely that something was.
        for (const QString &name : named)
            QVERIFY2(said.contains(name), qPrintable(name + u": "_s + said));
    }
};

// Runs the tests under a QCoreApplication, which gives the event loop the sockets need without a
// display.
QTEST_GUILESS_MAIN(ServerTrustTest)
#include "tst_server_trust.moc"
