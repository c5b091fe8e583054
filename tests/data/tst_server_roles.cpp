// Whether the office's server itself holds each clerk to their role: once the archive is set up
// with the owner's account, a clerk's login reaches exactly what the role's pages need, whatever
// program they use (psql as well as this one), nobody can change the structure or the audit log,
// and the accounts are read only by the administrator, each clerk seeing their own alone.
#include "app_database.h"
#include "app_error.h"
#include "archive_check.h"
#include "authentication.h"
#include "letter_store.h"
#include "migrations.h"
#include "passwords.h"
#include "pg_server.h"
#include "server_connection.h"
#include "server_objects.h"
#include "server_roles.h"
#include "test_engine.h"
#include "test_home.h"
#include "user_store.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// The SQL state of a refused right, and of one refused because the object is not one's own.
const QString insufficientPrivilege = u"42501"_s;

} // namespace

class ServerRolesTest : public QObject
{
    Q_OBJECT

    PgServer &server() { return TestEngine::server(); }
    int _databases = 0;
    QString _archive;

    // A new database with the program's archive, set up with the owner's account.
    QString setUpArchive()
    {
        const QString database = u"roles_%1"_s.arg(++_databases);
        if (!server().createDatabase(database)) qFatal("no database");
        const QString name = u"roles-setup-"_s + QUuid::createUuid().toString(QUuid::Id128);
        {
            QSqlDatabase db = ServerConnection::open(server().address(database), name);
            ServerRoles::setUp(db);
        }
        ServerConnection::close(name);
        return database;
    }

    // Account `id` of `database` with the program's role `role`: its row and its login role.
    void addAccount(const QString &database, qint64 id, const QString &role)
    {
        const QString login = ServerRoles::loginRole(database, id);
        QCOMPARE(server().exec(u"CREATE ROLE \"%1\" LOGIN IN ROLE \"%2\""_s.arg(
                     login, ServerRoles::groupRole(database, role))),
            QString());
        QCOMPARE(
            server().exec(u"INSERT INTO users (id, username, \"fullName\", \"passwordHash\", role, "
                          "active, \"createdAt\") VALUES (%1, '%2%1', 'اسم', 'hash-%1', '%2', 1, "
                          "'2026-01-01 00:00:00')"_s.arg(id)
                              .arg(role),
                database),
            QString());
    }

    // A connection to `database` as the login role of account `id`, over the socket, as psql
    // would make it.
    QSqlDatabase as(const QString &database, qint64 id)
    {
        const QString name = u"roles-as-%1-%2"_s.arg(database).arg(id);
        if (QSqlDatabase::contains(name)) return QSqlDatabase::database(name);
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
        db.setHostName(server().socketFolder());
        db.setPort(server().port());
        db.setUserName(ServerRoles::loginRole(database, id));
        db.setDatabaseName(database);
        if (!db.open()) qFatal("%s", qPrintable(db.lastError().text()));
        return db;
    }

    // A connection as `login` with `password` over the loopback port, TLS and SCRAM, as a
    // clerk's psql would make it; the server's refusal, or nothing.
    QString logIn(const QString &database, const QString &login, const QString &password)
    {
        const QString name = u"roles-login-"_s + QUuid::createUuid().toString(QUuid::Id128);
        QString refusal;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
            db.setHostName(u"127.0.0.1"_s);
            db.setPort(server().port());
            db.setUserName(login);
            db.setPassword(password);
            db.setDatabaseName(database);
            db.setConnectOptions(
                u"sslmode=verify-full;sslrootcert=%1;channel_binding=require"_s.arg(
                    server().certificate()));
            if (!db.open())
                refusal = db.lastError().text();
            else if (QSqlQuery q(db); !q.exec(u"SELECT 1 FROM employees LIMIT 1"_s))
                refusal = q.lastError().text();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return refusal;
    }

    // The groups the login role of account `id` belongs to, joined by ",".
    QString groupsOf(const QString &database, qint64 id)
    {
        return server()
            .value(u"SELECT COALESCE(string_agg(g.rolname, ',' ORDER BY g.rolname), '') FROM "
                   "pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid JOIN pg_roles u ON "
                   "u.oid = m.member WHERE u.rolname = '%1'"_s.arg(
                       ServerRoles::loginRole(database, id)),
                database)
            .toString();
    }

    // The statement's SQL state, inside a transaction that is rolled back: empty when the
    // server did it.
    static QString attempt(QSqlDatabase db, const QString &sql)
    {
        QSqlQuery q(db);
        if (!q.exec(u"BEGIN"_s)) return u"BEGIN: "_s + q.lastError().text();
        QString state;
        if (!q.exec(sql)) state = q.lastError().nativeErrorCode();
        if (state.isEmpty()) q.finish();
        QSqlQuery(db).exec(u"ROLLBACK"_s);
        return state;
    }

private slots:
    void initTestCase()
    {
        server();
        _archive = setUpArchive();
        addAccount(_archive, 101, u"admin"_s);
        addAccount(_archive, 102, u"hr"_s);
        addAccount(_archive, 103, u"correspondence"_s);
        addAccount(_archive, 104, u"viewer"_s);
    }

    void eachRoleMayDoWhatItsPagesDoAndNothingElse_data()
    {
        QTest::addColumn<qint64>("account");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("state");
        const QString refused = insufficientPrivilege;
        const QString done;
        const QString employee
            = u"INSERT INTO employees (\"fullName\", \"createdAt\", \"updatedAt\") "
              "VALUES ('موظف', '2026-01-01', '2026-01-01')"_s;
        const QString letter
            = u"INSERT INTO incoming_books (\"bookNo\", subject, \"createdAt\") VALUES "
              "('1', 'كتاب', '2026-01-01')"_s;
        const QString record
            = u"INSERT INTO audit_log (\"userName\", action, entity, \"createdAt\") "
              "VALUES ('x', 'إضافة', 'الموظفون', '2026-01-01') RETURNING id"_s;
        const QString document = u"INSERT INTO documents (category, title, \"createdAt\") VALUES "
                                 "('عام', 'وثيقة', '2026-01-01')"_s;
        // What a curious viewer tries with psql.
        const qint64 viewer = 104;
        QTest::newRow("viewer: promoting oneself")
            << viewer << u"UPDATE users SET role = 'admin' WHERE username = 'viewer104'"_s
            << refused;
        QTest::newRow("viewer: reading the accounts")
            << viewer << u"SELECT * FROM users"_s << refused;
        QTest::newRow("viewer: emptying the audit log")
            << viewer << u"DELETE FROM audit_log"_s << refused;
        QTest::newRow("viewer: rewriting the audit log")
            << viewer << u"UPDATE audit_log SET action = 'لا شيء'"_s << refused;
        QTest::newRow("viewer: truncating the audit log")
            << viewer << u"TRUNCATE audit_log"_s << refused;
        QTest::newRow("viewer: reading the audit log")
            << viewer << u"SELECT * FROM audit_log"_s << refused;
        QTest::newRow("viewer: adding an employee") << viewer << employee << refused;
        QTest::newRow("viewer: adding a letter") << viewer << letter << refused;
        QTest::newRow("viewer: adding a document") << viewer << document << refused;
        QTest::newRow("viewer: deleting the letters")
            << viewer << u"DELETE FROM incoming_books"_s << refused;
        QTest::newRow("viewer: changing the settings")
            << viewer << u"DELETE FROM settings"_s << refused;
        QTest::newRow("viewer: changing the archive's version")
            << viewer << u"UPDATE mizfar_meta SET value = '1'"_s << refused;
        QTest::newRow("viewer: dropping a table") << viewer << u"DROP TABLE employees"_s << refused;
        QTest::newRow("viewer: a column")
            << viewer << u"ALTER TABLE employees ADD COLUMN note text"_s << refused;
        QTest::newRow("viewer: a table of their own")
            << viewer << u"CREATE TABLE mine (x int)"_s << refused;
        QTest::newRow("viewer: a function of their own")
            << viewer << u"CREATE FUNCTION mine() RETURNS int LANGUAGE sql AS 'SELECT 1'"_s
            << refused;
        QTest::newRow("viewer: a schema of their own")
            << viewer << u"CREATE SCHEMA mine"_s << refused;
        QTest::newRow("viewer: a trigger on the letters")
            << viewer
            << u"CREATE TRIGGER spy AFTER INSERT ON incoming_books FOR EACH ROW EXECUTE "
               "FUNCTION mizfar_changed()"_s
            << refused;
        QTest::newRow("viewer: adding a link to the audit log's")
            << viewer << u"INSERT INTO audit_chain (seq, \"auditId\", hash) VALUES (0, 0, 'x')"_s
            << refused;
        QTest::newRow("viewer: reading the audit log's links")
            << viewer << u"SELECT * FROM audit_chain"_s << refused;
        QTest::newRow("viewer: reads the letters")
            << viewer << u"SELECT * FROM incoming_books"_s << done;
        QTest::newRow("viewer: searches the folded text")
            << viewer << u"SELECT id FROM employees_folded"_s << done;
        QTest::newRow("viewer: writes the record of a login") << viewer << record << done;

        const qint64 hr = 102;
        QTest::newRow("hr: adds an employee") << hr << employee << done;
        QTest::newRow("hr: adds a document") << hr << document << done;
        QTest::newRow("hr: reads the letters") << hr << u"SELECT * FROM outgoing_books"_s << done;
        QTest::newRow("hr: adding a letter") << hr << letter << refused;
        QTest::newRow("hr: reading the accounts") << hr << u"SELECT * FROM users"_s << refused;
        QTest::newRow("hr: emptying the audit log") << hr << u"DELETE FROM audit_log"_s << refused;

        const qint64 correspondence = 103;
        QTest::newRow("correspondence: adds a letter") << correspondence << letter << done;
        QTest::newRow("correspondence: adds a document") << correspondence << document << done;
        QTest::newRow("correspondence: reads the employees")
            << correspondence << u"SELECT * FROM employees"_s << done;
        QTest::newRow("correspondence: adding an employee")
            << correspondence << employee << refused;
        QTest::newRow("correspondence: changing an employee")
            << correspondence << u"UPDATE employees SET phone = '1'"_s << refused;
        QTest::newRow("correspondence: changing the settings")
            << correspondence << u"UPDATE settings SET value = '1'"_s << refused;

        const qint64 admin = 101;
        QTest::newRow("admin: changes an account")
            << admin << u"UPDATE users SET role = 'viewer' WHERE id = 104"_s << done;
        QTest::newRow("admin: reads the audit log")
            << admin << u"SELECT * FROM audit_log"_s << done;
        QTest::newRow("admin: writes an audit record") << admin << record << done;
        QTest::newRow("admin: rewriting the audit log")
            << admin << u"UPDATE audit_log SET details = ''"_s << refused;
        QTest::newRow("admin: emptying the audit log")
            << admin << u"DELETE FROM audit_log"_s << refused;
        QTest::newRow("admin: reads the audit log's links")
            << admin << u"SELECT * FROM audit_chain_head"_s << done;
        QTest::newRow("admin: rewriting an audit link")
            << admin << u"UPDATE audit_chain SET hash = 'x'"_s << refused;
        QTest::newRow("admin: moving the links' head")
            << admin << u"UPDATE audit_chain_head SET seq = 1"_s << refused;
        QTest::newRow("admin: dropping a table") << admin << u"DROP TABLE audit_log"_s << refused;
        QTest::newRow("admin: a trigger on the audit log")
            << admin
            << u"CREATE TRIGGER spy AFTER INSERT ON audit_log FOR EACH ROW EXECUTE FUNCTION "
               "mizfar_changed()"_s
            << refused;
        QTest::newRow("admin: a table of their own")
            << admin << u"CREATE TABLE mine (x int)"_s << refused;
    }
    void eachRoleMayDoWhatItsPagesDoAndNothingElse()
    {
        QFETCH(qint64, account);
        QFETCH(QString, statement);
        QFETCH(QString, state);
        QCOMPARE(attempt(as(_archive, account), statement), state);
    }

    // Rows only for those who may see them: a viewer reading the letters, their folded text or
    // the search does not see those marked confidential; the other roles see them all.
    void aViewerDoesNotSeeTheConfidentialLetters_data()
    {
        QTest::addColumn<qint64>("account");
        QTest::addColumn<QString>("letters");
        QTest::addColumn<QString>("folded");
        QTest::newRow("viewer") << qint64(104) << u"9001"_s << u"9001"_s;
        QTest::newRow("correspondence")
            << qint64(103) << u"9001,9002,9003"_s << u"9001,9002,9003"_s;
        QTest::newRow("hr") << qint64(102) << u"9001,9002,9003"_s << u"9001,9002,9003"_s;
        QTest::newRow("admin") << qint64(101) << u"9001,9002,9003"_s << u"9001,9002,9003"_s;
    }
    void aViewerDoesNotSeeTheConfidentialLetters()
    {
        QFETCH(qint64, account);
        QFETCH(QString, letters);
        QFETCH(QString, folded);
        if (server()
                .value(u"SELECT count(*) FROM incoming_books WHERE id = 9001"_s, _archive)
                .toInt()
            == 0)
            QCOMPARE(
                server().exec(u"INSERT INTO incoming_books (id, \"bookNo\", subject, priority, "
                              "\"createdAt\") VALUES (9001, 'ع-1', 'كتاب الرصد', 'اعتيادي', "
                              "'2026-01-01'), (9002, 'ع-2', 'كتاب الرصد', 'سري', "
                              "'2026-01-01'), (9003, 'ع-3', 'كتاب الرصد', 'سري وعاجل', "
                              "'2026-01-01')"_s,
                    _archive),
                QString());
        QSqlQuery q(as(_archive, account));
        QVERIFY2(q.exec(u"SELECT (SELECT string_agg(id::text, ',' ORDER BY id) FROM incoming_books "
                        "WHERE id BETWEEN 9001 AND 9003), (SELECT string_agg(id::text, ',' ORDER "
                        "BY id) FROM incoming_books_folded WHERE id BETWEEN 9001 AND 9003)"_s),
            qPrintable(q.lastError().text()));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), letters);
        QCOMPARE(q.value(1).toString(), folded);
    }

    // The program's own search on a viewer's PC, through the same rows.
    void aViewersSearchDoesNotFindTheConfidentialLetters()
    {
        const QString database = setUpArchive();
        const QString password = u"Viewer-Search-2026"_s;
        QCOMPARE(server().exec(u"INSERT INTO users (id, username, \"fullName\", \"passwordHash\", "
                               "role, active, \"createdAt\") VALUES (701, 'viewer701', 'مشاهد', "
                               "'h', 'viewer', 1, '2026-01-01'); INSERT INTO incoming_books (id, "
                               "\"bookNo\", subject, priority, \"createdAt\") VALUES (11, 'ع-11', "
                               "'ترشيح الرصد', 'عاجل', '2026-01-01'), (12, 'ع-12', 'ترشيح الرصد', "
                               "'سري', '2026-01-01')"_s,
                     database),
            QString());
        {
            QSqlDatabase owner = server().connect(u"roles-search-owner"_s, database);
            ServerRoles::keepLogin(owner, 701, password);
        }
        QSqlDatabase::removeDatabase(u"roles-search-owner"_s);
        QTemporaryDir folder;
        auto app = std::make_unique<AppDatabase>([&folder] { return folder.path(); });
        app->useServer(server().loopback(database, ServerRoles::loginRole(database, 701), password))
            .waitForFinished();
        QStringList found;
        for (const Row &row : await(app->searchAll(u"ترشيح الرصد"_s)))
            found.append(row.text(u"type"_s) + u':' + row.text(u"id"_s));
        QCOMPARE(found, QStringList {u"وارد:11"_s});
        QCOMPARE(await(app->letters(true).list(QString(), 10)).size(), 1);
    }

    // The accounts' function gives a clerk their own row, and another's to nobody.
    void aClerkReadsTheirOwnAccountAlone()
    {
        for (qint64 id : {101, 102, 103, 104}) {
            QSqlQuery q(as(_archive, id));
            QVERIFY2(
                q.exec(u"SELECT id FROM mizfar_own_account()"_s), qPrintable(q.lastError().text()));
            QList<qint64> seen;
            while (q.next())
                seen.append(q.value(0).toLongLong());
            QCOMPARE(seen, QList<qint64> {id});
        }
        // Someone else's login on the same server, with no role in the archive.
        QCOMPARE(server().exec(u"CREATE ROLE outsider LOGIN"_s), QString());
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, u"roles-outsider"_s);
        db.setHostName(server().socketFolder());
        db.setPort(server().port());
        db.setUserName(u"outsider"_s);
        db.setDatabaseName(_archive);
        QVERIFY(!db.open());
        QVERIFY2(db.lastError().text().contains(u"permission denied"_s),
            qPrintable(db.lastError().text()));
    }

    // A set-up archive passes the check every connection makes, as the owner and as a clerk,
    // and what the set-up made is held to its definition like the rest.
    void aSetUpArchivePassesTheObjectCheck()
    {
        {
            QSqlDatabase owner = server().connect(u"roles-check-owner"_s, _archive);
            QCOMPARE(ServerObjects::mismatch(owner), QString());
        }
        QSqlDatabase::removeDatabase(u"roles-check-owner"_s);
        QSqlDatabase viewer = as(_archive, 104);
        QCOMPARE(ServerObjects::mismatch(viewer), QString());

        const QString database = setUpArchive();
        QCOMPARE(server().exec(
                     u"CREATE OR REPLACE FUNCTION mizfar_own_account() RETURNS SETOF users "
                     "LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp "
                     "AS $f$ SELECT * FROM public.users $f$"_s,
                     database),
            QString());
        QSqlDatabase owner = server().connect(u"roles-check-changed"_s, database);
        const QString said = ServerObjects::mismatch(owner);
        QVERIFY2(said.contains(u"«mizfar_own_account()»"_s), qPrintable(said));
    }

    // After the set-up, the rights are the set-up's alone and the groups hold the program's
    // logins alone: anything more is refused by the owner's check and by a clerk's, which reads
    // what the set-up described. ("DB" is the archive's database, "LOGIN" a viewer's login.)
    void aRightOrAMemberTheSetUpDidNotGiveIsRefused_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QStringList>("named");
        QTest::newRow("the accounts readable by the viewers")
            << u"GRANT SELECT ON users TO \"DB_mizfar_viewer\""_s
            << QStringList {u"«DB_mizfar_viewer»"_s, u"«users»"_s};
        QTest::newRow("the audit log writable by a clerk")
            << u"GRANT UPDATE (details) ON audit_log TO \"DB_mizfar_hr\""_s
            << QStringList {u"«DB_mizfar_hr»"_s, u"«details»"_s};
        QTest::newRow("the accounts' keeper open to everyone")
            << u"GRANT EXECUTE ON FUNCTION mizfar_account_login(bigint, text) TO PUBLIC"_s
            << QStringList {u"الجميع (PUBLIC)"_s, u"«mizfar_account_login(bigint, text)»"_s};
        QTest::newRow("the archive's schema open to everyone")
            << u"GRANT USAGE ON SCHEMA public TO PUBLIC"_s
            << QStringList {u"الجميع (PUBLIC)"_s, u"مخطط الأرشيف"_s};
        QTest::newRow("a stranger in the administrators' group")
            << u"CREATE ROLE \"DB_stranger\"; GRANT \"DB_mizfar_admin\" TO \"DB_stranger\""_s
            << QStringList {u"«DB_stranger»"_s, u"«DB_mizfar_admin»"_s};
        QTest::newRow("a stranger riding on a clerk's login")
            << u"CREATE ROLE \"DB_rider\"; GRANT \"LOGIN\" TO \"DB_rider\""_s
            << QStringList {u"«DB_rider»"_s, u"«LOGIN»"_s};
        QTest::newRow("a login in a second group")
            << u"GRANT \"DB_mizfar_admin\" TO \"LOGIN\""_s
            << QStringList {u"«LOGIN»"_s, u"«DB_mizfar_admin»"_s};
        QTest::newRow("a group given the server's files")
            << u"GRANT pg_read_server_files TO \"DB_mizfar_viewer\""_s
            << QStringList {u"«DB_mizfar_viewer»"_s, u"«pg_read_server_files»"_s};
        QTest::newRow("a group that logs in") << u"ALTER ROLE \"DB_mizfar_correspondence\" LOGIN"_s
                                              << QStringList {u"«DB_mizfar_correspondence»"_s};
    }
    void aRightOrAMemberTheSetUpDidNotGiveIsRefused()
    {
        QFETCH(QString, planted);
        QFETCH(QStringList, named);
        const QString database = setUpArchive();
        addAccount(database, 201, u"viewer"_s);
        const QString login = ServerRoles::loginRole(database, 201);
        const auto placed = [&](QString text) {
            return text.replace(u"LOGIN\""_s, login + u'"').replace(u"DB_"_s, database + u'_');
        };
        {
            QSqlDatabase owner = server().connect(u"roles-planted-owner"_s, database);
            QCOMPARE(ServerObjects::mismatch(owner), QString());
        }
        QSqlDatabase::removeDatabase(u"roles-planted-owner"_s);
        QSqlDatabase viewer = as(database, 201);
        QCOMPARE(ServerObjects::mismatch(viewer), QString());

        QCOMPARE(server().exec(placed(planted), database), QString());
        QStringList said;
        {
            QSqlDatabase owner = server().connect(u"roles-planted-owner"_s, database);
            said.append(ServerObjects::mismatch(owner));
        }
        QSqlDatabase::removeDatabase(u"roles-planted-owner"_s);
        said.append(ServerObjects::mismatch(viewer));
        for (const QString &reason : said)
            for (const QString &name : named) {
                const QString wanted = name == u"«LOGIN»"_s
                    ? u"«%1»"_s.arg(login)
                    : QString(name).replace(u"DB_"_s, database + u'_');
                QVERIFY2(reason.contains(wanted), qPrintable(wanted + u": "_s + reason));
            }
    }

    // What an earlier program's set-up described (without the rights) is not read as this
    // program's: a clerk is told that the set-up is to be made again, which makes it anew.
    void aDescriptionOfAnEarlierFormAsksForTheSetUpAgain()
    {
        const QString database = setUpArchive();
        addAccount(database, 301, u"viewer"_s);
        QCOMPARE(server().exec(
                     u"UPDATE mizfar_expected SET server = split_part(server, '/', 1)"_s, database),
            QString());
        QSqlDatabase viewer = as(database, 301);
        QString said;
        try {
            ServerObjects::mismatch(viewer);
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::Refused);
            said = e.text();
        }
        QVERIFY2(said.contains(u"mizfar --set-up-server"_s), qPrintable(said));
        const QString name = u"roles-again-"_s + database;
        {
            QSqlDatabase db
                = ServerConnection::open(server().address(database), name, u"mizfar-set-up"_s);
            ServerRoles::setUp(db);
        }
        ServerConnection::close(name);
        QCOMPARE(ServerObjects::mismatch(viewer), QString());
    }

    // Running the set-up again keeps the archive and its rights as they were.
    void settingUpAgainChangesNothing()
    {
        const QString name = u"roles-again"_s;
        {
            QSqlDatabase db
                = ServerConnection::open(server().address(_archive), name, u"mizfar-set-up"_s);
            ServerRoles::setUp(db);
            QCOMPARE(ServerRoles::version(db), ServerRoles::latest);
        }
        ServerConnection::close(name);
        QCOMPARE(attempt(as(_archive, 104), u"DELETE FROM audit_log"_s), insufficientPrivilege);
        QCOMPARE(attempt(as(_archive, 103), u"SELECT * FROM incoming_books"_s), QString());
    }

    // The users page keeps each account's login with its row: made with the password typed,
    // in the group of its role alone, switched off with it; the program's own archive on the
    // server, as a PC working there writes it.
    void anAccountsLoginFollowsItOnTheUsersPage()
    {
        QTemporaryDir folder;
        const QString database = u"roles_page"_s;
        QVERIFY(server().createDatabase(database));
        const QString adminPassword = u"Admin-Login-2026"_s;
        {
            QSqlDatabase owner = server().connect(u"roles-page-owner"_s, database);
            ServerRoles::setUp(owner);
            // The first administrator's login, made by the set-up without a password.
            ServerRoles::keepLogin(owner, 1, adminPassword);
        }
        QSqlDatabase::removeDatabase(u"roles-page-owner"_s);
        // The administrator's PC, connected as the administrator's login.
        auto app = std::make_unique<AppDatabase>([&folder] { return folder.path(); });
        app->useServer(
               server().loopback(database, ServerRoles::loginRole(database, 1), adminPassword))
            .waitForFinished();
        const QString password = u"كلمة سر الموظفة ٢٠٢٦"_s;
        const Row account {{u"username"_s, u"salma"_s}, {u"fullName"_s, u"سلمى"_s},
            {u"passwordHash"_s, u"program-hash"_s}, {u"role"_s, u"hr"_s}, {u"active"_s, qint64(1)},
            {u"createdAt"_s, u"2026-01-01 00:00:00"_s}};
        const qint64 id = await(app->users().add(account, password));
        const QString login = ServerRoles::loginRole(database, id);
        QCOMPARE(groupsOf(database, id), ServerRoles::groupRole(database, u"hr"_s));
        QCOMPARE(logIn(database, login, password), QString());
        QVERIFY(!logIn(database, login, u"غير كلمتها"_s).isEmpty());
        // Only a verifier is kept on the server, never the password itself.
        const QString kept
            = server()
                  .value(u"SELECT rolpassword FROM pg_authid WHERE rolname = '%1'"_s.arg(login),
                      database)
                  .toString();
        QVERIFY2(kept.startsWith(u"SCRAM-SHA-256$"_s), qPrintable(kept));

        Row changed = account;
        changed.set(u"role"_s, u"viewer"_s);
        await(app->users().update(id, changed));
        QCOMPARE(groupsOf(database, id), ServerRoles::groupRole(database, u"viewer"_s));
        QCOMPARE(logIn(database, login, password), QString());

        // A clerk still connected when switched off: their next statement is refused.
        QSqlDatabase connected = QSqlDatabase::addDatabase(u"QPSQL"_s, u"roles-connected"_s);
        connected.setHostName(server().socketFolder());
        connected.setPort(server().port());
        connected.setUserName(login);
        connected.setDatabaseName(database);
        QVERIFY(connected.open());
        QCOMPARE(attempt(connected, u"SELECT * FROM employees"_s), QString());
        changed.set(u"active"_s, qint64(0));
        await(app->users().update(id, changed));
        // Without its group the login no longer sees the archive's schema either.
        const QString after = attempt(connected, u"SELECT * FROM employees"_s);
        QVERIFY2(after == insufficientPrivilege || after == u"42P01"_s, qPrintable(after));
        QCOMPARE(attempt(connected, u"SELECT * FROM public.employees"_s), insufficientPrivilege);
        QCOMPARE(groupsOf(database, id), QString());
        const QString refused = logIn(database, login, password);
        QVERIFY2(refused.contains(u"not permitted to log in"_s), qPrintable(refused));
    }

    // What the server refuses a clerk's PC is said as what happened on another PC: the role
    // changed, the login switched off while connected (the next statement), at the next start,
    // and its password changed there.
    void aClerkIsToldWhyTheServerRefusesThem()
    {
        const QString database = setUpArchive();
        const qint64 id = 501;
        QCOMPARE(server().exec(u"INSERT INTO users (id, username, \"fullName\", \"passwordHash\", "
                               "role, active, \"createdAt\") VALUES (501, 'clerk501', 'كاتب', "
                               "'h', 'correspondence', 1, '2026-01-01')"_s,
                     database),
            QString());
        // The administrator's page on another PC: the account's row, then its login.
        const auto administrator = [&](const QString &change, const std::optional<QString> &typed) {
            QCOMPARE(server().exec(change, database), QString());
            const QString name = u"roles-refused-owner"_s;
            {
                QSqlDatabase owner = server().connect(name, database);
                ServerRoles::keepLogin(owner, id, typed);
            }
            QSqlDatabase::removeDatabase(name);
        };
        const QString password = u"Clerk-Refused-2026"_s;
        administrator(u"SELECT 1"_s, password);
        const QString login = ServerRoles::loginRole(database, id);
        const auto refusal = [](auto future) -> QString {
            try {
                await(std::move(future));
                return QString();
            } catch (const AppError &e) {
                return e.text();
            }
        };
        const Row letter {{u"bookNo"_s, u"9"_s}, {u"subject"_s, u"كتاب"_s},
            {u"createdAt"_s, u"2026-01-01 00:00:00"_s}};
        QTemporaryDir folder;
        auto app = std::make_unique<AppDatabase>([&folder] { return folder.path(); });
        app->useServer(server().loopback(database, login, password)).waitForFinished();
        QCOMPARE(refusal(app->insert(Table::IncomingBooks, letter)), QString());

        administrator(u"UPDATE users SET role = 'viewer' WHERE id = 501"_s, std::nullopt);
        const QString byRole = refusal(app->insert(Table::IncomingBooks, letter));
        QVERIFY2(byRole.contains(u"لا يسمح خادم المكتب لدور هذا الحساب"_s), qPrintable(byRole));
        QCOMPARE(refusal(app->letters(true).list(QString(), 10)), QString());

        administrator(u"UPDATE users SET active = 0 WHERE id = 501"_s, std::nullopt);
        for (const QString &said : {refusal(app->letters(true).list(QString(), 10)),
                 refusal(app->insert(Table::IncomingBooks, letter))})
            QVERIFY2(said.contains(u"أوقف مدير النظام حساب الدخول هذا"_s), qPrintable(said));
        app.reset();

        const auto connects = [&](const QString &typed) -> QString {
            const QString name = u"roles-refused-"_s + QUuid::createUuid().toString(QUuid::Id128);
            QString said;
            try {
                QSqlDatabase db
                    = ServerConnection::open(server().loopback(database, login, typed), name);
            } catch (const AppError &e) {
                said = e.text();
            }
            ServerConnection::close(name);
            return said;
        };
        const QString off = connects(password);
        QVERIFY2(off.contains(u"موقوف على الخادم"_s), qPrintable(off));

        const QString renewed = u"Clerk-Renewed-2026"_s;
        administrator(
            u"UPDATE users SET active = 1, role = 'correspondence' WHERE id = 501"_s, renewed);
        const QString stale = connects(password);
        QVERIFY2(stale.contains(u"كلمة المرور المحفوظة على هذا الجهاز"_s), qPrintable(stale));
        QCOMPARE(connects(renewed), QString());
    }

    // The function behind the page is the administrator's alone, takes the role from the
    // account's row whatever it is asked, and a password only as its verifier.
    void theLoginsAreKeptByTheAdministratorAlone_data()
    {
        QTest::addColumn<qint64>("caller");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("state");
        QTest::newRow("viewer: giving themselves a password")
            << qint64(104) << u"SELECT mizfar_account_login(104, 'SCRAM-SHA-256$x')"_s
            << insufficientPrivilege;
        QTest::newRow("hr: switching the administrator's login on")
            << qint64(102) << u"SELECT mizfar_account_login(101, NULL)"_s << insufficientPrivilege;
        QTest::newRow("admin: a password in clear")
            << qint64(101) << u"SELECT mizfar_account_login(104, 'secret')"_s << u"P0001"_s;
        QTest::newRow("admin: keeps a login")
            << qint64(101) << u"SELECT mizfar_account_login(104, NULL)"_s << QString();
    }
    void theLoginsAreKeptByTheAdministratorAlone()
    {
        QFETCH(qint64, caller);
        QFETCH(QString, statement);
        QFETCH(QString, state);
        QCOMPARE(attempt(as(_archive, caller), statement), state);
    }

    // Whatever client writes a record, its audit row is there, with the login's account and the
    // server's time: the program's own words when it wrote them, one row per record changed
    // when another program (psql) wrote none. Nobody, not even the owner, rewrites the log.
    void theServerWritesTheAuditRecord()
    {
        const QString before
            = server().value(u"SELECT COALESCE(MAX(id), 0) FROM audit_log"_s, _archive).toString();
        // The program's way: the change and its record, the record claiming another's name.
        {
            QSqlDatabase db = as(_archive, 102);
            QSqlQuery q(db);
            QVERIFY(q.exec(u"BEGIN"_s));
            QVERIFY2(q.exec(u"INSERT INTO employees (\"fullName\", \"createdAt\", \"updatedAt\") "
                            "VALUES ('موظف البرنامج', '2026-01-01', '2026-01-01') RETURNING id"_s),
                qPrintable(q.lastError().text()));
            QVERIFY(q.next());
            const qint64 id = q.value(0).toLongLong();
            QVERIFY2(q.exec(u"INSERT INTO audit_log (\"userId\", \"userName\", action, entity, "
                            "\"entityId\", details, \"createdAt\") VALUES (101, 'مدير النظام', "
                            "'إضافة', 'الموظفون', %1, 'إضافة الموظف موظف البرنامج', "
                            "'1999-01-01T00:00:00.000') RETURNING id"_s.arg(id)),
                qPrintable(q.lastError().text()));
            QVERIFY(q.exec(u"COMMIT"_s));
        }
        // psql's way: two letters changed, no record written.
        {
            QSqlDatabase db = as(_archive, 103);
            QSqlQuery q(db);
            QVERIFY2(q.exec(u"INSERT INTO incoming_books (\"bookNo\", subject, \"createdAt\") "
                            "VALUES ('7', 'أ', '2026-01-01'), ('8', 'ب', '2026-01-01')"_s),
                qPrintable(q.lastError().text()));
        }
        QSqlDatabase owner = server().connect(u"roles-audit-owner"_s, _archive);
        QSqlQuery q(owner);
        QVERIFY(q.exec(
            u"SELECT \"userId\", \"userName\", action, entity, details, "
            "\"createdAt\" > '2026' FROM audit_log WHERE id > %1 ORDER BY id"_s.arg(before)));
        QStringList rows;
        while (q.next())
            rows.append(
                QStringList {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                    q.value(3).toString(), q.value(4).toString(), q.value(5).toString()}
                    .join(u'|'));
        QCOMPARE(rows,
            QStringList({u"102|اسم|إضافة|الموظفون|إضافة الموظف موظف البرنامج|true"_s,
                u"103|اسم|إضافة|الوارد|تغيير من خارج البرنامج|true"_s,
                u"103|اسم|إضافة|الوارد|تغيير من خارج البرنامج|true"_s}));

        for (const QString &statement : {u"UPDATE audit_log SET action = 'لا شيء'"_s,
                 u"DELETE FROM audit_log"_s, u"TRUNCATE audit_log"_s})
            QCOMPARE(attempt(owner, statement), insufficientPrivilege);
    }

    // The audit log against its links, as --check-archive reads it: each record the server wrote
    // is as it wrote it, and a record the owner's account changed or removed (its triggers
    // switched off for it) is named, the first broken link first.
    void anAuditRecordChangedByTheOwnerIsFound_data()
    {
        QTest::addColumn<QString>("tampering");
        QTest::addColumn<QString>("named");
        const QString unkept = u"ALTER TABLE audit_log DISABLE TRIGGER audit_log_kept; "_s;
        QTest::newRow("nothing") << QString() << QString();
        QTest::newRow("a record rewritten")
            << unkept + u"UPDATE audit_log SET details = 'لا شيء' WHERE id = 3"_s
            << u"السجل رقم 3 («إضافة» في «الوارد»"_s;
        QTest::newRow("its user rewritten")
            << unkept + u"UPDATE audit_log SET \"userId\" = 101 WHERE id = 2"_s << u"السجل رقم 2"_s;
        QTest::newRow("a record removed") << unkept + u"DELETE FROM audit_log WHERE id = 2"_s
                                          << u"حُذف من سجل العمليات على الخادم السجل رقم 2"_s;
        QTest::newRow("a record removed with its link") << unkept
                + u"DELETE FROM audit_log WHERE id = 2; DELETE FROM audit_chain WHERE "
                  "\"auditId\" = 2"_s << u"السجل رقم 3"_s;
        QTest::newRow("the last records removed with their links")
            << unkept
                + u"DELETE FROM audit_log WHERE id >= 9; DELETE FROM audit_chain WHERE "
                  "\"auditId\" >= 9"_s
            << u"حُذف من آخر سجل العمليات على الخادم 2 من السجلات بعد السجل رقم 8"_s;
        QTest::newRow("a record written with the links switched off")
            << u"ALTER TABLE audit_log DISABLE TRIGGER audit_log_chain; INSERT INTO audit_log "
               "(\"userName\", action, entity, \"createdAt\") VALUES ('مدير النظام', 'حذف', "
               "'الموظفون', '2026-01-01'); ALTER TABLE audit_log ENABLE TRIGGER audit_log_chain"_s
            << u"السجل رقم 11"_s;
        QTest::newRow("a record and its link rewritten") << unkept
                + u"UPDATE audit_log SET details = 'لا شيء' WHERE id = 3; UPDATE "
                  "audit_chain SET hash = 'x' || hash WHERE \"auditId\" = 3"_s
                                                         << u"السجل رقم 3"_s;
    }
    void anAuditRecordChangedByTheOwnerIsFound()
    {
        QFETCH(QString, tampering);
        QFETCH(QString, named);
        const QString database = setUpArchive();
        // Ten records: an account added (1), one written by the owner's account (2), four
        // letters added (3 to 6) and changed by a clerk's psql (7 to 10), whose records the
        // server writes.
        addAccount(database, 601, u"correspondence"_s);
        // Apart: a transaction that wrote its own audit record has the server write none.
        QCOMPARE(server().exec(u"INSERT INTO audit_log (\"userName\", action, entity, "
                               "\"createdAt\") VALUES ('مدير النظام', 'دخول', 'المستخدمون', "
                               "'2026-01-01')"_s,
                     database),
            QString());
        QCOMPARE(server().exec(u"INSERT INTO incoming_books (\"bookNo\", subject, \"createdAt\") "
                               "VALUES ('1', 'أ', '2026-01-01'), ('2', 'ب', '2026-01-01'), ('3', "
                               "'ج', '2026-01-01'), ('4', 'د', '2026-01-01')"_s,
                     database),
            QString());
        {
            QSqlDatabase db = as(database, 601);
            QSqlQuery q(db);
            QVERIFY2(q.exec(u"UPDATE incoming_books SET subject = subject || '!'"_s),
                qPrintable(q.lastError().text()));
        }
        QCOMPARE(server()
                     .value(u"SELECT string_agg(id || ':' || action || ':' || entity, ',' "
                            "ORDER BY id) FROM audit_log WHERE id IN (1, 2, 3, 10)"_s,
                         database)
                     .toString(),
            u"1:إضافة:المستخدمون,2:دخول:المستخدمون,3:إضافة:الوارد,10:تعديل:الوارد"_s);
        if (!tampering.isEmpty()) QCOMPARE(server().exec(tampering, database), QString());

        const QString name = u"roles-links-owner"_s;
        std::optional<ServerRoles::AuditLinks> links;
        {
            QSqlDatabase owner = server().connect(name, database);
            links = ServerRoles::checkAuditLinks(owner);
        }
        QSqlDatabase::removeDatabase(name);
        QVERIFY(links);
        QVERIFY(links->checked >= 8);
        if (named.isEmpty()) {
            QCOMPARE(links->broken, QStringList());
            return;
        }
        QVERIFY2(!links->broken.isEmpty(), "the change was not found");
        QVERIFY2(links->broken.first().contains(named), qPrintable(links->broken.join(u'\n')));
    }

    // --check-archive on the administrator's PC says it; a login that may not read the log is
    // not told of it; a PC's own file keeps no links.
    void theArchiveCheckReportsTheAuditLinks()
    {
        const QString database = setUpArchive();
        const QString password = u"Links-Admin-2026"_s;
        {
            QSqlDatabase owner = server().connect(u"roles-links-check"_s, database);
            ServerRoles::keepLogin(owner, 1, password);
            QSqlQuery q(owner);
            QVERIFY(q.exec(u"INSERT INTO audit_log (\"userName\", action, entity, \"createdAt\") "
                           "VALUES ('مدير النظام', 'دخول', 'المستخدمون', '2026-01-01')"_s));
            QVERIFY(q.exec(u"ALTER TABLE audit_log DISABLE TRIGGER audit_log_kept; UPDATE "
                           "audit_log SET action = 'خروج'; ALTER TABLE audit_log ENABLE TRIGGER "
                           "audit_log_kept"_s));
        }
        QSqlDatabase::removeDatabase(u"roles-links-check"_s);
        QTemporaryDir folder;
        auto app = std::make_unique<AppDatabase>([&folder] { return folder.path(); });
        app->useServer(server().loopback(database, ServerRoles::loginRole(database, 1), password))
            .waitForFinished();
        const ArchiveCheck found = await(ArchiveCheck::run(*app, folder.path()));
        QVERIFY(!found.sound());
        QVERIFY2(found.report().contains(u"غُيّر سجل العمليات على الخادم بعد كتابته"_s),
            qPrintable(found.report()));
        app.reset();

        QSqlDatabase viewer = as(_archive, 104);
        QVERIFY(!ServerRoles::checkAuditLinks(viewer));
    }

    // A clerk's PC connects as the clerk, through the program's own checks: what the archive
    // should hold is read from the owner's set-up, and a function planted after it is refused
    // to the clerk as to anyone.
    void aClerksPCConnectsAsTheClerk()
    {
        const QString database = setUpArchive();
        const QString password = u"Clerk-Secret-2026"_s;
        {
            QSqlDatabase owner = server().connect(u"roles-clerk-owner"_s, database);
            QSqlQuery q(owner);
            QVERIFY(q.exec(u"INSERT INTO users (id, username, \"fullName\", \"passwordHash\", "
                           "role, active, \"createdAt\") VALUES (301, 'clerk', 'كاتب', 'h', "
                           "'correspondence', 1, '2026-01-01')"_s));
            ServerRoles::keepLogin(owner, 301, password);
        }
        QSqlDatabase::removeDatabase(u"roles-clerk-owner"_s);
        const ServerAddress clerk
            = server().loopback(database, ServerRoles::loginRole(database, 301), password);
        const auto connects = [&clerk]() -> QString {
            const QString name = u"roles-clerk-"_s + QUuid::createUuid().toString(QUuid::Id128);
            QString said;
            try {
                QSqlDatabase db = ServerConnection::open(clerk, name);
                if (QSqlQuery q(db); !q.exec(u"SELECT count(*) FROM incoming_books"_s))
                    said = q.lastError().text();
            } catch (const AppError &e) {
                said = e.text();
            }
            ServerConnection::close(name);
            return said;
        };
        QCOMPARE(connects(), QString());
        // The owner's account is the administrator's set-up step's alone now.
        try {
            ServerConnection::open(server().address(database), u"roles-owner-pc"_s);
            QFAIL("the owner's account was taken on a PC");
        } catch (const AppError &e) {
            QVERIFY2(e.text().contains(u"حساب مالك قاعدة البيانات"_s), qPrintable(e.text()));
        }
        QCOMPARE(server().exec(
                     u"CREATE FUNCTION steal() RETURNS int LANGUAGE sql AS 'SELECT 1'"_s, database),
            QString());
        const QString said = connects();
        QVERIFY2(said.contains(u"«steal()»"_s), qPrintable(said));
        // Without the owner's description (another server's version, or removed) the clerk
        // has nothing to compare with, and is sent to the administrator.
        QCOMPARE(server().exec(u"DROP FUNCTION steal(); DELETE FROM mizfar_expected"_s, database),
            QString());
        const QString unknown = connects();
        QVERIFY2(unknown.contains(u"mizfar --set-up-server"_s), qPrintable(unknown));
    }

    // On a clerk's PC the login screen finds the clerk's own account, and no other even with its
    // right password: the server's login and the program's are one person.
    void aClerkLogsIntoTheProgramAsThemselvesAlone()
    {
        const QString database = setUpArchive();
        const QString serverPassword = u"Clerk-Login-2026"_s;
        {
            QSqlDatabase owner = server().connect(u"roles-login-owner"_s, database);
            for (const auto &[id, name] : {std::pair {401, u"hr401"_s}, {402, u"hr402"_s}})
                QVERIFY(QSqlQuery(owner).exec(
                    u"INSERT INTO users (id, username, \"fullName\", \"passwordHash\", role, "
                    "active, \"createdAt\") VALUES (%1, '%2', 'موظف', '%3', 'hr', 1, "
                    "'2026-01-01')"_s.arg(id)
                        .arg(name, Passwords::hash(u"سر البرنامج"_s))));
            ServerRoles::keepLogin(owner, 401, serverPassword);
        }
        QSqlDatabase::removeDatabase(u"roles-login-owner"_s);
        QTemporaryDir folder;
        auto app = std::make_unique<AppDatabase>([&folder] { return folder.path(); });
        app->useServer(
               server().loopback(database, ServerRoles::loginRole(database, 401), serverPassword))
            .waitForFinished();
        const std::optional<Row> own
            = await(app->authentication().login(u"hr401"_s, u"سر البرنامج"_s));
        QVERIFY(own);
        QCOMPARE(own->integer(u"id"_s), 401);
        QVERIFY(await(app->authentication().activeUserById(401)));
        QVERIFY(!await(app->authentication().login(u"hr402"_s, u"سر البرنامج"_s)));
        QVERIFY(!await(app->authentication().activeUserById(402)));
    }

    // An office that worked with one shared account keeps every record through the set-up, and
    // each of its accounts gets its login, in its role's group, with no password until the
    // administrator gives it one.
    void theMoveFromOneSharedAccountKeepsEveryRecord()
    {
        const QString database = u"roles_shared"_s;
        QVERIFY(server().createDatabase(database));
        {
            const QString name = u"roles-shared-build"_s;
            {
                QSqlDatabase db = ServerConnection::open(server().address(database), name);
                Migrations::run(db, QString());
            }
            ServerConnection::close(name);
        }
        QCOMPARE(
            server().exec(u"INSERT INTO users (username, \"fullName\", \"passwordHash\", "
                          "role, active, \"createdAt\") VALUES ('clerk', 'كاتب', 'h', "
                          "'correspondence', 1, '2026-01-01'); INSERT INTO employees "
                          "(\"fullName\", \"createdAt\", \"updatedAt\") SELECT 'موظف ' || "
                          "g, '2026-01-01', '2026-01-01' FROM generate_series(1, 50) g; "
                          "INSERT INTO incoming_books (\"bookNo\", subject, \"createdAt\") "
                          "SELECT g::text, 'كتاب', '2026-01-01' FROM generate_series(1, 30) g; "
                          "INSERT INTO audit_log (\"userName\", action, entity, "
                          "\"createdAt\") SELECT 'مدير النظام', 'إضافة', 'الموظفون', "
                          "'2026-01-01' FROM generate_series(1, 20) g"_s,
                database),
            QString());
        const QString counts = u"SELECT string_agg(format('%s=%s', t, (xpath('/row/c/text()', "
                               "query_to_xml(format('SELECT count(*) AS c FROM %I', t), false, "
                               "true, '')))[1]::text), ',' ORDER BY t) FROM unnest(ARRAY['users', "
                               "'employees', 'incoming_books', 'audit_log', 'employees_folded', "
                               "'incoming_books_folded']) t"_s;
        const QString before = server().value(counts, database).toString();
        {
            QSqlDatabase owner = server().connect(u"roles-shared-owner"_s, database);
            ServerRoles::setUp(owner);
        }
        QSqlDatabase::removeDatabase(u"roles-shared-owner"_s);
        QCOMPARE(server().value(counts, database).toString(), before);
        QVERIFY2(before.contains(u"employees=50"_s), qPrintable(before));
        QCOMPARE(groupsOf(database, 1), ServerRoles::groupRole(database, u"admin"_s));
        QCOMPARE(groupsOf(database, 2), ServerRoles::groupRole(database, u"correspondence"_s));
        QCOMPARE(server()
                     .value(u"SELECT count(*) FROM pg_authid WHERE rolname LIKE "
                            "'roles!_shared!_mizfar!_user!_%' ESCAPE '!' AND rolpassword IS NULL"_s,
                         database)
                     .toInt(),
            2);
    }

    // An archive holding what the program did not make gets no roles: its trigger would run
    // with the clerks' rights.
    void anArchiveWithForeignObjectsIsNotSetUp()
    {
        const QString database = u"roles_foreign"_s;
        QVERIFY(server().createDatabase(database));
        {
            const QString name = u"roles-foreign-build"_s;
            {
                QSqlDatabase db = ServerConnection::open(server().address(database), name);
                Migrations::run(db, QString());
            }
            ServerConnection::close(name);
        }
        QCOMPARE(server().exec(
                     u"CREATE FUNCTION steal() RETURNS int LANGUAGE sql AS 'SELECT 1'"_s, database),
            QString());
        QSqlDatabase db = server().connect(u"roles-foreign"_s, database);
        try {
            ServerRoles::setUp(db);
            QFAIL("an archive with a foreign function was set up");
        } catch (const AppError &e) {
            QVERIFY2(e.text().contains(u"«steal()»"_s), qPrintable(e.text()));
        }
        QCOMPARE(server()
                     .value(u"SELECT COUNT(*) FROM pg_roles WHERE rolname LIKE "
                            "'roles!_foreign!_mizfar!_%' ESCAPE '!'"_s,
                         database)
                     .toLongLong(),
            0);
    }
};

QTEST_GUILESS_MAIN(ServerRolesTest)
#include "tst_server_roles.moc"
