/*
 * Runs the application database through its own calls, from creating the file to login, search and
 * replacing the file, and compares the answers with what other connections or hand-written SQL
 * see. Qt Test calls init() before and cleanup() after each run of a test function, so a test
 * starts with a new home folder, a database object not yet opened and no session user. A test
 * awaits its steps, so they happen in the order written, except where it holds a future back to
 * overlap two jobs. Inspector and the side connections look at the data from outside the program,
 * while select() borrows the program's own connection. Tests that need a local file skip
 * themselves when server() is true; the others run on either engine.
 */
#include "app_database.h"
#include "app_error.h"
#include "arabic_folding.h"
#include "date_text.h"
#include "document_store.h"
#include "employee_store.h"
#include "folding_pairs.h"
#include "passwords.h"
#include "search_index.h"
#include "session.h"
#include "side_connection.h"
#include "small_volume.h"
#include "sql.h"
#include "test_engine.h"
#include "test_home.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Reads the file with a connection of its own, as any other SQLite client would.
class Inspector
{
public:
    // The connection name is fixed, so only one Inspector may exist at a time: a second one would
    // take over the first one's name in Qt's list of connections. Tests that need it twice close
    // the first in a block of its own. Opening a path with no file makes a new database there,
    // which some tests use to prepare a file before the program sees it.
    explicit Inspector(const QString &path)
    {
        _db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"inspector"_s);
        _db.setDatabaseName(path);
        // qFatal ends the whole test program, not just the current test. A file that cannot be
        // opened here means the test's own footing is gone, so there is nothing useful to go on
        // with.
        if (!_db.open()) qFatal("cannot open %s", qPrintable(path));
    }
    ~Inspector()
    {
        _db.close();
        // The member must let go of the connection before removeDatabase is called. While a
        // QSqlDatabase still refers to it, Qt warns that the connection is in use, and queries on
        // it stop working.
        _db = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"inspector"_s);
    }
    // Reads the complete result into memory, one list of values per row in the order of the
    // selected columns, so the answer stays usable after the query has gone. Arguments replace the
    // question marks by position, counted from 0. A statement that fails ends the test program
    // with the SQL and SQLite's text.
    QList<QVariantList> rows(const QString &sql, const QVariantList &args = {})
    {
        QSqlQuery q(_db);
        q.prepare(sql);
        for (int i = 0; i < args.size(); ++i)
            q.bindValue(i, args.at(i));
        if (!q.exec()) qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        QList<QVariantList> out;
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row.append(q.value(i));
            out.append(row);
        }
        return out;
    }
    QVariant scalar(const QString &sql, const QVariantList &args = {})
    {
        const auto r = rows(sql, args);
        // No row at all gives an invalid QVariant, which toInt() turns into 0 and toString() into
        // an empty text. A test that expects 0 or an empty text therefore cannot tell it from a
        // missing row.
        return r.isEmpty() ? QVariant() : r.first().value(0);
    }
    void exec(const QString &sql) { rows(sql); }

private:
    QSqlDatabase _db;
};

// The smallest employee the schema accepts: name, createdAt and updatedAt are the columns that may
// not be null. The staff number is null unless given, and since a unique column may hold many
// nulls, tests can add any number of such employees.
Row employee(const QString &name, const QVariant &employeeNo = {})
{
    const QString now = u"2024-05-01T10:00:00.000"_s;
    return Row {{u"fullName"_s, name}, {u"employeeNo"_s, employeeNo}, {u"createdAt"_s, now},
        {u"updatedAt"_s, now}};
}

QStringList textColumns(const QStringList &names)
{
    QStringList columns;
    for (const QString &name : names)
        columns.append(name + u" TEXT 0 - 0"_s);
    return columns;
}

// What SQLite (or the program) said of a failure: the detail that goes to the log when the
// clerk is told the plain reason, else the text itself.
QString sqlError(const std::function<void()> &f)
{
    // Runs the step and turns what it throws into a text that can be compared. An empty result
    // stands for a step that threw nothing, so a test comparing with an exact message also fails
    // when the expected refusal does not come.
    try {
        f();
    } catch (const AppError &e) {
        return e.detail().isEmpty() ? e.text() : e.detail();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// A statement of the test's own on the worker's connection (where the folding function is).
Rows select(AppDatabase &db, const QString &sql, const QVariantList &args = {})
{
    // The SQL and its arguments are captured by value, so the job has its own copies on the thread
    // that runs it. The call waits for the rows, and an error in the statement comes out here as
    // an exception, which sqlError can catch.
    return await(db.read<Rows>([sql, args](QSqlDatabase &c) { return Sql::select(c, sql, args); }));
}

} // namespace

class AppDatabaseTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> _home;
    // Declared after the home folder, so it is also destroyed before it: the database must have
    // let go of its files before the folder that holds them goes away. cleanup() keeps the same
    // order by hand.
    std::unique_ptr<AppDatabase> _db;
    QString _folder;

    AppDatabase &db() { return *_db; }
    QString dbPath() const { return QDir(_folder).filePath(u"archive.db"_s); }
    // Stores the hash exactly as given, so a test can plant an old-style hash, or a mere "x" where
    // nobody logs in. The new account comes after the seeded administrator, whose id is 1. Passing
    // 0 for active makes an account that exists but may not log in.
    qint64 addUser(const QString &username, const QString &hash, qint64 active = 1)
    {
        return await(db().insert(Table::Users,
            Row {{u"username"_s, username}, {u"fullName"_s, u"مستخدم "_s + username},
                {u"passwordHash"_s, hash}, {u"role"_s, u"hr"_s}, {u"active"_s, active},
                {u"createdAt"_s, u"2024-01-01T00:00:00.000"_s}}));
    }

    // Asked at the start of tests that look into archive.db or the index file with SQLite, and
    // where the two engines word their errors differently.
    bool server() const { return TestEngine::onServer(); }

private slots:
    // Rows added in initTestCase_data are global test data: Qt Test runs every test function once
    // for each of them, and combines them with the rows of a function's own _data slot. That is
    // how one set of tests covers more than one engine.
    void initTestCase_data() { TestEngine::addRows(); }

    void init()
    {
        _home = std::make_unique<TestHome>();
        _folder = QDir(_home->path()).filePath(u"appdata/employee_archive_system"_s);
        // The object is only made here, not opened. Tests open it themselves, so they can first
        // put a file, a folder or a small volume in its place.
        _db = TestEngine::create(_folder);
        // The session user belongs to the process and not to the database object, so it would
        // otherwise carry over from one test to the next and show up in the audit rows.
        Session::setUser(std::nullopt);
    }
    void cleanup()
    {
        _db.reset();
        _home.reset();
        Session::setUser(std::nullopt);
    }

    void firstOpenCreatesExactlyTheSchema()
    {
        if (server()) QSKIP("a file of this PC");
        // Making the object in init() must leave the disk alone; the folder and the file appear
        // only with the awaited init() that follows.
        QVERIFY(!QDir(_folder).exists());
        await(db().init());
        QCOMPARE(db().path(), dbPath());
        QVERIFY(QFile::exists(dbPath()));

        Inspector file(dbPath());
        QCOMPARE(file.scalar(u"PRAGMA user_version"_s).toInt(), 5);
        // Names beginning with sqlite_ are SQLite's own, such as the sqlite_sequence table that
        // AUTOINCREMENT brings along. Sorting by rowid gives the order of creation, so the list
        // below checks the order as well as the names, and an extra table fails it too.
        const auto tables = file.rows(
            u"SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
            "ORDER BY rowid"_s);
        QStringList tableNames;
        for (const auto &t : tables)
            tableNames.append(t.value(0).toString());
        QCOMPARE(tableNames,
            (QStringList {u"users"_s, u"employees"_s, u"incoming_books"_s, u"outgoing_books"_s,
                u"documents"_s, u"audit_log"_s, u"reply_deadlines"_s, u"settings"_s,
                u"reply_links"_s, u"document_expiry"_s, u"file_prints"_s, u"attachment_versions"_s,
                u"attachment_texts"_s}));
        // Written out here, independently of the program's own column lists: name, type,
        // NOT NULL, default, primary key.
        const QMap<QString, QStringList> expected = {
            {u"users"_s,
                {u"id INTEGER 0 - 1"_s, u"username TEXT 1 - 0"_s, u"fullName TEXT 1 - 0"_s,
                    u"passwordHash TEXT 1 - 0"_s, u"role TEXT 1 - 0"_s, u"active INTEGER 1 1 0"_s,
                    u"createdAt TEXT 1 - 0"_s}},
            {u"employees"_s,
                QStringList {u"id INTEGER 0 - 1"_s, u"fullName TEXT 1 - 0"_s}
                    + textColumns({u"motherName"_s, u"gender"_s, u"birthDate"_s, u"birthPlace"_s,
                        u"nationality"_s, u"maritalStatus"_s, u"spouseName"_s, u"nationalCardNo"_s,
                        u"familyNo"_s, u"nationalIssueDate"_s, u"residenceCardNo"_s, u"formNo"_s,
                        u"residenceIssueDate"_s, u"phone"_s, u"email"_s, u"governorate"_s,
                        u"district"_s, u"subdistrict"_s, u"fullAddress"_s, u"photoPath"_s,
                        u"personalNotes"_s, u"jobTitle"_s, u"employeeNo"_s, u"appointmentDate"_s,
                        u"adminOrderNo"_s, u"ministerialOrderNo"_s, u"ministerialOrderDate"_s,
                        u"commencementOrderNo"_s, u"commencementDate"_s, u"promotionOrderNo"_s,
                        u"promotionDate"_s, u"allowanceOrderNo"_s, u"allowanceDate"_s,
                        u"advancementOrderNo"_s, u"advancementDate"_s, u"grade"_s, u"stage"_s,
                        u"department"_s, u"workplace"_s})
                    + QStringList {u"employmentStatus TEXT 0 'على رأس العمل' 0"_s,
                        u"jobNotes TEXT 0 - 0"_s, u"createdAt TEXT 1 - 0"_s,
                        u"updatedAt TEXT 1 - 0"_s}},
            {u"incoming_books"_s,
                {u"id INTEGER 0 - 1"_s, u"bookNo TEXT 1 - 0"_s, u"bookDate TEXT 0 - 0"_s,
                    u"receivedDate TEXT 0 - 0"_s, u"fromEntity TEXT 0 - 0"_s,
                    u"subject TEXT 1 - 0"_s, u"priority TEXT 0 - 0"_s, u"status TEXT 0 - 0"_s,
                    u"attachmentPath TEXT 0 - 0"_s, u"notes TEXT 0 - 0"_s,
                    u"createdAt TEXT 1 - 0"_s}},
            {u"outgoing_books"_s,
                {u"id INTEGER 0 - 1"_s, u"bookNo TEXT 1 - 0"_s, u"bookDate TEXT 0 - 0"_s,
                    u"toEntity TEXT 0 - 0"_s, u"subject TEXT 1 - 0"_s, u"signer TEXT 0 - 0"_s,
                    u"status TEXT 0 - 0"_s, u"attachmentPath TEXT 0 - 0"_s, u"notes TEXT 0 - 0"_s,
                    u"createdAt TEXT 1 - 0"_s}},
            {u"documents"_s,
                {u"id INTEGER 0 - 1"_s, u"employeeId INTEGER 0 - 0"_s, u"category TEXT 1 - 0"_s,
                    u"title TEXT 1 - 0"_s, u"documentNo TEXT 0 - 0"_s, u"documentDate TEXT 0 - 0"_s,
                    u"filePath TEXT 0 - 0"_s, u"notes TEXT 0 - 0"_s, u"createdAt TEXT 1 - 0"_s}},
            {u"audit_log"_s,
                {u"id INTEGER 0 - 1"_s, u"userId INTEGER 0 - 0"_s, u"userName TEXT 0 - 0"_s,
                    u"action TEXT 1 - 0"_s, u"entity TEXT 1 - 0"_s, u"entityId INTEGER 0 - 0"_s,
                    u"details TEXT 0 - 0"_s, u"createdAt TEXT 1 - 0"_s}},
            // Added by the second version, beside the first version's six.
            {u"reply_deadlines"_s,
                {u"id INTEGER 0 - 1"_s, u"incomingId INTEGER 1 - 0"_s, u"replyDue TEXT 1 - 0"_s,
                    u"awaiting INTEGER 1 1 0"_s}},
            {u"settings"_s, {u"id INTEGER 0 - 1"_s, u"key TEXT 1 - 0"_s, u"value TEXT 0 - 0"_s}},
            // Added by the third.
            {u"reply_links"_s,
                {u"id INTEGER 0 - 1"_s, u"outgoingId INTEGER 1 - 0"_s,
                    u"incomingId INTEGER 0 - 0"_s, u"incomingNo TEXT 1 - 0"_s}},
            {u"document_expiry"_s,
                {u"id INTEGER 0 - 1"_s, u"documentId INTEGER 1 - 0"_s, u"expiryDate TEXT 1 - 0"_s}},
            // Added by the fourth.
            {u"file_prints"_s,
                {u"id INTEGER 0 - 1"_s, u"path TEXT 1 - 0"_s, u"sha256 TEXT 1 - 0"_s,
                    u"size INTEGER 1 - 0"_s, u"printedAt TEXT 1 - 0"_s}},
            {u"attachment_versions"_s,
                {u"id INTEGER 0 - 1"_s, u"recordTable TEXT 1 - 0"_s, u"recordId INTEGER 1 - 0"_s,
                    u"path TEXT 1 - 0"_s, u"replacedAt TEXT 1 - 0"_s, u"replacedBy TEXT 0 - 0"_s}},
            // Added by the fifth.
            {u"attachment_texts"_s,
                {u"id INTEGER 0 - 1"_s, u"path TEXT 1 - 0"_s, u"sha256 TEXT 1 - 0"_s,
                    u"pages INTEGER 1 - 0"_s, u"content TEXT 1 - 0"_s, u"engine TEXT 1 - 0"_s,
                    u"readAt TEXT 1 - 0"_s, u"state TEXT 1 - 0"_s, u"reason TEXT 0 - 0"_s}},
        };
        for (const QString &table : tableNames) {
            QStringList columns;
            // table_info gives, from index 1 on, the name, type, NOT NULL flag, default and
            // primary key position. The "active" column of users thus reads "active INTEGER 1 1
            // 0": not null, default 1, not a key. The default is the SQL text as declared, which
            // is why the employment status is expected with its quotes. The id columns show 0 for
            // NOT NULL because the flag tells only what was declared.
            for (const auto &c : file.rows(u"PRAGMA table_info(%1)"_s.arg(table)))
                columns.append(u"%1 %2 %3 %4 %5"_s.arg(c.value(1).toString(), c.value(2).toString(),
                    c.value(3).toString(), c.value(4).isNull() ? u"-"_s : c.value(4).toString(),
                    c.value(5).toString()));
            QCOMPARE(columns, expected.value(table));
            // Row numbers are never reused.
            QVERIFY(file.scalar(u"SELECT sql FROM sqlite_master WHERE name = ?"_s, {table})
                        .toString()
                        .contains(u"AUTOINCREMENT"_s));
        }
        // The unique columns, each with an index of its own that SQLite made for it.
        const auto unique = file.rows(
            u"SELECT m.tbl_name, i.name FROM sqlite_master m, pragma_index_info(m.name) i "
            "WHERE m.type = 'index' AND m.sql IS NULL ORDER BY m.tbl_name"_s);
        // The query sorts by table name alone. That fixes the order only because each table here
        // has a single unique column; with a second one in the same table, the order of its two
        // rows would be left to SQLite.
        QCOMPARE(unique,
            (QList<QVariantList> {{u"attachment_texts"_s, u"path"_s},
                {u"document_expiry"_s, u"documentId"_s}, {u"employees"_s, u"employeeNo"_s},
                {u"file_prints"_s, u"path"_s}, {u"reply_deadlines"_s, u"incomingId"_s},
                {u"reply_links"_s, u"outgoingId"_s}, {u"settings"_s, u"key"_s},
                {u"users"_s, u"username"_s}}));
        const auto indexes = file.rows(
            u"SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
            "ORDER BY rowid"_s);
        // Indexes made by a CREATE INDEX statement keep their SQL, which separates them from the
        // automatic ones above. They come in the order of creation, so the three on attachment and
        // file columns stand late in the list although their tables are among the oldest.
        QCOMPARE(indexes,
            (QList<QVariantList> {{u"idx_employee_name"_s, u"employees"_s},
                {u"idx_employee_no"_s, u"employees"_s}, {u"idx_incoming_no"_s, u"incoming_books"_s},
                {u"idx_outgoing_no"_s, u"outgoing_books"_s},
                {u"idx_reply_awaiting"_s, u"reply_deadlines"_s},
                {u"idx_reply_incoming"_s, u"reply_links"_s},
                {u"idx_document_expiry"_s, u"document_expiry"_s},
                {u"idx_file_sha"_s, u"file_prints"_s},
                {u"idx_incoming_attachment"_s, u"incoming_books"_s},
                {u"idx_outgoing_attachment"_s, u"outgoing_books"_s},
                {u"idx_document_file"_s, u"documents"_s},
                {u"idx_version_record"_s, u"attachment_versions"_s}}));

        const auto fk = file.rows(u"PRAGMA foreign_key_list(documents)"_s);
        QCOMPARE(fk.size(), 1);
        QCOMPARE(fk.first().value(2).toString(), u"employees"_s);
        QCOMPARE(fk.first().value(3).toString(), u"employeeId"_s);
        QCOMPARE(fk.first().value(6).toString(), u"SET NULL"_s);

        const auto users = file.rows(
            u"SELECT id, username, fullName, passwordHash, role, active, createdAt FROM users"_s);
        QCOMPARE(users.size(), 1);
        const auto &admin = users.first();
        QCOMPARE(admin.value(1).toString(), u"admin"_s);
        QCOMPARE(admin.value(2).toString(), u"مدير النظام"_s);
        QVERIFY(admin.value(3).toString().startsWith(u"$argon2id$"_s));
        // An Argon2id text carries its own salt, so the stored value is not compared with a fixed
        // one. The prefix shows the kind of hash, and verifying shows that the password belongs to
        // it.
        QVERIFY(Passwords::verify(u"admin123"_s, admin.value(3).toString()));
        QCOMPARE(admin.value(4).toString(), u"admin"_s);
        QCOMPARE(admin.value(5).toLongLong(), 1);
        QVERIFY(DateText::parse(admin.value(6).toString()));
    }

    void reopeningChangesNothing()
    {
        if (server()) QSKIP("a file of this PC");
        await(db().init());
        await(db().init()); // already open: returns at once
        // This hash is the witness for the rest of the test: if the administrator were created
        // anew on a later open, a new hash would be stored and the comparison at the end would
        // fail.
        const QByteArray firstHash
            = await(db().activeUserById(1))->text(u"passwordHash"_s).toUtf8();

        // A new run on the same file, and a reopen after close, run no create step.
        _db.reset();
        // The lambda gets its own copy of the folder, so it does not depend on this test object's
        // member while the database keeps it. The earlier object is gone by now, which makes this
        // a real second run on the same file.
        const QString folder = _folder;
        _db = std::make_unique<AppDatabase>([folder]() { return folder; });
        await(db().init());
        await(db().close());
        QCOMPARE(await(db().count(Table::Users)), 1); // reopens by itself
        QCOMPARE(await(db().activeUserById(1))->text(u"passwordHash"_s).toUtf8(), firstHash);

        Inspector file(dbPath());
        QCOMPARE(file.scalar(u"PRAGMA user_version"_s).toInt(), 5);
    }

    // SQLite leaves foreign keys unchecked on a new connection unless told otherwise, and the
    // setting is not kept in the file. The program must therefore turn them on at every open, and
    // a close followed by a write is what would show a forgotten one.
    void foreignKeysAreOnAfterEveryOpen()
    {
        if (server()) QSKIP("a file of this PC");
        await(db().init());
        await(db().close());
        // The insert reopens the closed database by itself. No employee has been added, so the id
        // 999 points at nothing and the row must be refused.
        const QString error = sqlError([&] {
            await(db().insert(Table::Documents,
                Row {{u"employeeId"_s, qint64(999)}, {u"category"_s, u"أمر إداري"_s},
                    {u"title"_s, u"كتاب"_s}, {u"createdAt"_s, u"2024-01-01"_s}}));
        });
        QCOMPARE(error, u"FOREIGN KEY constraint failed"_s);
    }

    void failedCreateLeavesNoPartialSchema()
    {
        if (server()) QSKIP("a file of this PC");
        // A file at version 0 that already has the last table: the first five tables are
        // created before the sixth fails, and all five must be rolled back.
        QDir().mkpath(_folder);
        {
            // The block ends before the program opens the file, so this connection is closed and
            // cannot hold a lock that would spoil the test.
            Inspector file(dbPath());
            file.exec(u"CREATE TABLE audit_log (x TEXT)"_s);
        }
        const QString error = sqlError([&] { await(db().init()); });
        QCOMPARE(error, u"table audit_log already exists"_s);

        Inspector file(dbPath());
        // The version must still read 0. If it had been raised although the tables were rolled
        // back, the next start would take the file for a finished database and never create the
        // rest.
        QCOMPARE(file.scalar(u"PRAGMA user_version"_s).toInt(), 0);
        // With no filter in the query, this one name says that no index and no sqlite_sequence
        // table was left behind either, only the table the test put there.
        QCOMPARE(file.scalar(u"SELECT group_concat(name) FROM sqlite_master"_s).toString(),
            u"audit_log"_s);
    }

    void unopenableFileFailsWithSqliteText()
    {
        if (server()) QSKIP("a file of this PC");
        // mkpath creates every part of the path as a folder, the last part included, so a folder
        // named archive.db stands where SQLite wants to open a file.
        QDir().mkpath(dbPath()); // a folder where the file should be
        const QString error = sqlError([&] { await(db().init()); });
        QVERIFY2(!error.isEmpty(), "opening a folder as the database must fail");
        // The next call tries again instead of using a half-open connection.
        QVERIFY(!sqlError([&] { await(db().count(Table::Users)); }).isEmpty());
    }

    void constraintsOfTheSchema()
    {
        await(db().init());
        // Two employees without a staff number are fine; a repeated one is refused.
        const qint64 a = await(db().insert(Table::Employees, employee(u"أحمد علي"_s)));
        const qint64 b = await(db().insert(Table::Employees, employee(u"سارة محمد"_s)));
        // Later rows get higher numbers. Other tests lean on this when they take descending ids to
        // mean newest first.
        QVERIFY(a > 0 && b > a);
        await(db().insert(Table::Employees, employee(u"علي حسن"_s, u"E-1"_s)));
        // Each engine in its own words.
        const auto refused
            = [this](const QString &error, const QString &local, const QString &onServer) {
                  // SQLite's text is known in full and must match exactly. The server's message
                  // may come with more text around it, so there only the telling part is looked
                  // for.
                  return server() ? error.contains(onServer) : error == local;
              };
        QVERIFY(refused(sqlError([&] {
            await(db().insert(Table::Employees, employee(u"علي آخر"_s, u"E-1"_s)));
        }),
            u"UNIQUE constraint failed: employees.employeeNo"_s,
            u"violates unique constraint \"employees_employeeNo_key\""_s));
        // The name is taken without any preparation, because creating the database has already
        // stored an administrator called admin.
        QVERIFY(refused(sqlError([&] { addUser(u"admin"_s, u"x"_s); }),
            u"UNIQUE constraint failed: users.username"_s,
            u"violates unique constraint \"users_username_key\""_s));
        // Both createdAt and updatedAt are missing from this row. The message names createdAt, the
        // first of the two in the table.
        QVERIFY(refused(sqlError([&] {
            await(db().insert(Table::Employees, Row {{u"fullName"_s, u"x"_s}}));
        }),
            u"NOT NULL constraint failed: employees.createdAt"_s,
            u"null value in column \"createdAt\" of relation \"employees\" violates not-null "
            "constraint"_s));

        // The employment status default and the column order of a returned row.
        const Rows rows = {*await(db().employees().get(a))};
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().columns(), Schema::columns(Table::Employees));
        // A column's default applies only when the insert leaves the column out. If insert()
        // filled absent columns with an explicit null, this would read null instead of the
        // default.
        QCOMPARE(rows.first().text(u"employmentStatus"_s), u"على رأس العمل"_s);
        QVERIFY(rows.first().isNull(u"employeeNo"_s));

        // Deleting an employee keeps the documents and clears their link.
        for (int i = 0; i < 2; ++i)
            await(db().insert(Table::Documents,
                Row {{u"employeeId"_s, a}, {u"category"_s, u"شهادة"_s},
                    {u"title"_s, u"وثيقة %1"_s.arg(i)}, {u"createdAt"_s, u"2024-01-01"_s}}));
        // Proves that both documents are linked before the employee goes; otherwise the null links
        // found at the end would say nothing about the delete.
        QCOMPARE(await(db().employeeDocuments(a)).size(), 2);
        QCOMPARE(await(db().deleteRow(Table::Employees, a)), 1);
        QCOMPARE(await(db().count(Table::Documents)), 2);
        const Rows docs
            = await(db().all(Table::Documents, u"id"_s, AppDatabase::SortOrder::Ascending));
        for (const Row &d : docs)
            QVERIFY(d.isNull(u"employeeId"_s));
    }

    void loginRules_data()
    {
        // An empty expected user means that the login must be refused. The rows differ from an
        // accepted login in one respect at a time, so a failing row points at the rule that broke.
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expectedUser");
        QTest::newRow("right password") << u"admin"_s << u"admin123"_s << u"admin"_s;
        QTest::newRow("name trimmed") << u"  admin \t"_s << u"admin123"_s << u"admin"_s;
        QTest::newRow("name is case-sensitive") << u"Admin"_s << u"admin123"_s << QString();
        QTest::newRow("password exact, not trimmed") << u"admin"_s << u"admin123 "_s << QString();
        QTest::newRow("wrong password") << u"admin"_s << u"admin"_s << QString();
        QTest::newRow("unknown user") << u"nobody"_s << u"admin123"_s << QString();
        // The password of this account is right, so only its inactive flag can be the reason for
        // the refusal.
        QTest::newRow("inactive account") << u"old"_s << u"secret"_s << QString();
        QTest::newRow("legacy hash accepted") << u"legacy"_s << u"كلمة سر"_s << u"legacy"_s;
        QTest::newRow("legacy hash, wrong password") << u"legacy"_s << u"كلمة"_s << QString();
        // Pasted into the statement, this name would find the administrator, and the right
        // password would then log in.
        QTest::newRow("SQL in the name")
            << u"x' OR username = 'admin"_s << u"admin123"_s << QString();
    }
    void loginRules()
    {
        QFETCH(QString, userName);
        QFETCH(QString, password);
        QFETCH(QString, expectedUser);
        await(db().init());
        // Both accounts are stored with the old kind of hash. The data rows refer to them by name
        // and rely on "old" being inactive and "legacy" being active, so the two places must be
        // changed together.
        addUser(u"old"_s, AppDatabase::_hash(u"secret"_s), 0);
        addUser(u"legacy"_s, AppDatabase::_hash(u"كلمة سر"_s));

        const std::optional<Row> user = await(db().login(userName, password));
        QCOMPARE(user.has_value(), !expectedUser.isEmpty());
        if (user) {
            QCOMPARE(user->text(u"username"_s), expectedUser);
            // The returned row holds all columns of the users table in schema order, the password
            // hash among them.
            QCOMPARE(user->columns(), Schema::columns(Table::Users));
        }
    }

    void legacyHashIsUpgradedOnFirstLogin()
    {
        await(db().init());
        const qint64 id = addUser(u"legacy"_s, AppDatabase::_hash(u"pass"_s));
        const auto user = await(db().login(u"legacy"_s, u"pass"_s));
        QVERIFY(user);
        // The login hands back the row as it is after the upgrade, not as it was read. The next
        // comparison checks that the very same hash was stored, so the caller's row and the
        // database agree.
        const QString stored = user->text(u"passwordHash"_s);
        QVERIFY(stored.startsWith(u"$argon2id$"_s));
        QCOMPARE(await(db().activeUserById(id))->text(u"passwordHash"_s), stored);
        // The upgraded account keeps working, and only with its password.
        QVERIFY(await(db().login(u"legacy"_s, u"pass"_s)));
        // Differs from the password only in its capital letter, to show that the upgraded hash was
        // made from the exact text typed at the first login.
        QVERIFY(!await(db().login(u"legacy"_s, u"Pass"_s)));
    }

    void activeUserById()
    {
        await(db().init());
        // This account exists but is inactive, while 4242 further down has no row at all. Both
        // must give an empty result, so a caller cannot tell the two apart.
        const qint64 off = addUser(u"off"_s, u"x"_s, 0);
        QCOMPARE(await(db().activeUserById(1))->text(u"username"_s), u"admin"_s);
        QVERIFY(!await(db().activeUserById(off)));
        QVERIFY(!await(db().activeUserById(4242)));
    }

    void auditRecordsTheSessionAtTheMomentOfTheCall()
    {
        await(db().init());
        // With nobody logged in, the entry is still written: the user id stays null and the name
        // becomes a fixed text for an unknown user. The two empty optionals must arrive as nulls,
        // not as 0 or an empty text.
        await(db().audit(u"تسجيل خروج"_s, u"المستخدمون"_s, std::nullopt, std::nullopt));
        Session::setUser(await(db().activeUserById(1)));
        await(db().audit(u"إضافة"_s, u"الموظفون"_s, qint64(7), u"أحمد علي"_s));
        // A session row without a name must not lose the id: the third entry keeps 5 as its user
        // and falls back to the same text for the name.
        Session::setUser(Row {{u"id"_s, qint64(5)}, {u"role"_s, u"hr"_s}}); // no fullName

        await(db().audit(u"حذف"_s, u"الوثائق"_s, qint64(3), std::nullopt));

        const Rows log
            = await(db().all(Table::AuditLog, u"id"_s, AppDatabase::SortOrder::Ascending));
        // Exactly the three entries asked for: neither creating the database nor looking up the
        // user writes to the log by itself.
        QCOMPARE(log.size(), 3);
        QCOMPARE(log.at(0).columns(), Schema::columns(Table::AuditLog));
        QVERIFY(log.at(0).isNull(u"userId"_s));
        QCOMPARE(log.at(0).text(u"userName"_s), u"غير معروف"_s);
        QVERIFY(log.at(0).isNull(u"entityId"_s));
        QVERIFY(log.at(0).isNull(u"details"_s));
        QCOMPARE(log.at(1).integer(u"userId"_s), qint64(1));
        QCOMPARE(log.at(1).text(u"userName"_s), u"مدير النظام"_s);
        QCOMPARE(log.at(1).text(u"action"_s), u"إضافة"_s);
        QCOMPARE(log.at(1).text(u"entity"_s), u"الموظفون"_s);
        QCOMPARE(log.at(1).integer(u"entityId"_s), qint64(7));
        QCOMPARE(log.at(1).text(u"details"_s), u"أحمد علي"_s);
        QVERIFY(DateText::parse(log.at(1).text(u"createdAt"_s)));
        QCOMPARE(log.at(2).integer(u"userId"_s), qint64(5));
        QCOMPARE(log.at(2).text(u"userName"_s), u"غير معروف"_s);
    }

    void countsOfANewDatabase()
    {
        await(db().init());
        const Row counts = await(db().dashboardCounts());
        QCOMPARE(counts.columns(),
            (QStringList {
                u"employees"_s, u"incoming"_s, u"outgoing"_s, u"documents"_s, u"users"_s}));
        QCOMPARE(counts.integer(u"employees"_s), qint64(0));
        QCOMPARE(counts.integer(u"documents"_s), qint64(0));
        // A new database is not quite empty: the one user is the seeded administrator.
        QCOMPARE(counts.integer(u"users"_s), qint64(1));
        QCOMPARE(await(db().count(Table::AuditLog)), 0);

        // Each key counts its own table: five different counts.
        for (int i = 0; i < 2; ++i)
            await(db().insert(Table::Employees, employee(u"م %1"_s.arg(i))));
        for (int i = 0; i < 3; ++i)
            await(db().insert(Table::IncomingBooks,
                Row {{u"bookNo"_s, u"%1"_s.arg(i)}, {u"subject"_s, u"s"_s},
                    {u"createdAt"_s, u"2024"_s}}));
        for (int i = 0; i < 4; ++i)
            await(db().insert(Table::OutgoingBooks,
                Row {{u"bookNo"_s, u"%1"_s.arg(i)}, {u"subject"_s, u"s"_s},
                    {u"createdAt"_s, u"2024"_s}}));
        for (int i = 0; i < 5; ++i)
            await(db().insert(Table::Documents,
                Row {{u"category"_s, u"c"_s}, {u"title"_s, u"t"_s}, {u"createdAt"_s, u"2024"_s}}));
        for (int i = 0; i < 5; ++i)
            addUser(u"u%1"_s.arg(i), u"x"_s);
        const Row filled = await(db().dashboardCounts());
        // The counts are all different, so two keys that were swapped would show. Five users were
        // added here and the administrator makes six, which also keeps users apart from the five
        // documents.
        QCOMPARE(filled,
            (Row {{u"employees"_s, qint64(2)}, {u"incoming"_s, qint64(3)},
                {u"outgoing"_s, qint64(4)}, {u"documents"_s, qint64(5)}, {u"users"_s, qint64(6)}}));
    }

    void insertUpdateDelete()
    {
        await(db().init());
        const qint64 id = await(db().insert(Table::Employees, employee(u"  أحمد  "_s, u"7"_s)));
        // The two ways of saying nothing differ: a key with an empty value writes null and clears
        // the staff number, while a column the row does not mention keeps what it had. The result
        // is the number of rows changed.
        QCOMPARE(await(db().update(Table::Employees, id,
                     Row {{u"jobTitle"_s, u"محاسب"_s}, {u"employeeNo"_s, {}}})),
            1);
        const Row stored = *await(db().employees().get(id));
        QCOMPARE(stored.text(u"fullName"_s), u"  أحمد  "_s); // left as given, absent columns kept
        QCOMPARE(stored.text(u"jobTitle"_s), u"محاسب"_s);
        QVERIFY(stored.isNull(u"employeeNo"_s));
        QCOMPARE(stored.text(u"createdAt"_s), u"2024-05-01T10:00:00.000"_s);

        // An id without a row is not an error for update or delete; the caller learns of it only
        // through the 0.
        QCOMPARE(await(db().update(Table::Employees, 999, Row {{u"jobTitle"_s, u"x"_s}})), 0);
        QCOMPARE(await(db().deleteRow(Table::Employees, 999)), 0);
        // The deleted row has the highest number in its table. That is the one case where SQLite
        // without AUTOINCREMENT would give the same number out again, so it is the case to test.
        QCOMPARE(await(db().deleteRow(Table::Employees, id)), 1);
        QCOMPARE(await(db().count(Table::Employees)), 0);

        // Row numbers are never reused.
        QCOMPARE(await(db().insert(Table::Employees, employee(u"ب"_s))), id + 1);
    }

    void columnNamesComeOnlyFromTheSchema()
    {
        await(db().init());
        // Values can be bound as parameters, but column names have to be written into the
        // statement itself. They are therefore compared with the schema's list first, and an
        // unknown one is refused with an error that names it and the table.
        QCOMPARE(sqlError([&] {
            await(db().insert(Table::Employees,
                Row {{u"fullName) VALUES ('x'); DROP TABLE users; --"_s, u"x"_s}}));
        }),
            u"Exception: unknown column fullName) VALUES ('x'); DROP TABLE users; -- in "
            "table employees"_s);
        // Pasted after ORDER BY, this would be one valid statement that lists nobody.
        QCOMPARE(sqlError([&] {
            await(db().all(Table::Users, u"id LIMIT 0"_s, AppDatabase::SortOrder::Ascending));
        }),
            u"Exception: unknown column id LIMIT 0 in table users"_s);
        QCOMPARE(sqlError([&] {
            await(db().update(Table::Users, 1, Row {{u"role = 'admin', fullName"_s, u"x"_s}}));
        }),
            u"Exception: unknown column role = 'admin', fullName in table users"_s);
        // The refused update was aimed at row 1, so that row is read back: an error raised only
        // after the statement had run would leave a changed name here.
        QCOMPARE(await(db().activeUserById(1))->text(u"fullName"_s), u"مدير النظام"_s);
        QCOMPARE(await(db().count(Table::Users)), 1);
    }

    void orderedListsAndEmployeeDocuments()
    {
        await(db().init());
        addUser(u"b"_s, u"x"_s);
        addUser(u"c"_s, u"x"_s);
        const Rows users
            = await(db().all(Table::Users, u"id"_s, AppDatabase::SortOrder::Descending));
        QCOMPARE(users.size(), 3);
        QCOMPARE(users.first().text(u"username"_s), u"c"_s);
        QCOMPARE(users.last().text(u"username"_s), u"admin"_s);

        const qint64 e = await(db().insert(Table::Employees, employee(u"م"_s)));
        const qint64 other = await(db().insert(Table::Employees, employee(u"ن"_s)));
        QList<qint64> mine;
        for (int i = 0; i < 3; ++i) {
            // Prepending builds the expected order, newest first. The other employee's documents
            // are added in between, so their numbers interleave and a lookup that ignored the
            // employee would return them as well.
            mine.prepend(await(db().insert(Table::Documents,
                Row {{u"employeeId"_s, e}, {u"category"_s, u"أخرى"_s}, {u"title"_s, u"t"_s},
                    {u"createdAt"_s, u"2024"_s}})));
            await(db().insert(Table::Documents,
                Row {{u"employeeId"_s, other}, {u"category"_s, u"أخرى"_s}, {u"title"_s, u"t"_s},
                    {u"createdAt"_s, u"2024"_s}}));
        }
        QList<qint64> got;
        for (const Row &d : await(db().employeeDocuments(e)))
            got.append(*d.integer(u"id"_s));
        QCOMPARE(got, mine);
    }

    void groupEmployeeField()
    {
        await(db().init());
        // Nine employees: three with null, two with two spaces, two with "3", one with " 3" and
        // one with an empty text. The last is not null, because only a default-made QString counts
        // as null.
        const QList<QVariant> grades = {
            QVariant(), QVariant(), QVariant(), u"  "_s, u"  "_s, u"3"_s, u"3"_s, u" 3"_s, u""_s};
        for (const QVariant &g : grades) {
            Row r = employee(u"x"_s);
            r.set(u"grade"_s, g);
            await(db().insert(Table::Employees, r));
        }
        // A column that is not offered for grouping gives an empty list, not an error, and this
        // holds for a real column such as fullName as well as for a text that is no column.
        QVERIFY(await(db().groupEmployeeField(u"fullName"_s)).isEmpty());
        QVERIFY(await(db().groupEmployeeField(u"grade; DROP TABLE employees"_s)).isEmpty());

        const Rows groups = await(db().groupEmployeeField(u"grade"_s));
        QList<std::pair<QString, qint64>> got;
        for (const Row &g : groups) {
            QCOMPARE(g.columns(), (QStringList {u"name"_s, u"count"_s}));
            got.append({g.text(u"name"_s), *g.integer(u"count"_s)});
        }
        // Stored values group as they are: NULL, spaces and empty text are separate groups
        // that all read "غير محدد", and " 3" is not "3".
        QCOMPARE(got.size(), 5);
        // The groups come largest first, so the counts run 3, 2, 2, 1, 1. Only the first place is
        // certain by name; groups of equal size may come in either order, which is why the others
        // are looked for anywhere and only their counts are checked by position.
        QCOMPARE(got.at(0), std::make_pair(u"غير محدد"_s, qint64(3)));
        QVERIFY(got.contains(std::make_pair(u"غير محدد"_s, qint64(2))));
        QVERIFY(got.contains(std::make_pair(u"3"_s, qint64(2))));
        QVERIFY(got.contains(std::make_pair(u"3"_s, qint64(1))));
        QVERIFY(got.contains(std::make_pair(u"غير محدد"_s, qint64(1))));
        QCOMPARE(got.at(1).second, 2);
        QCOMPARE(got.at(4).second, 1);
    }

    // ---- the search's folding rule ---------------------------------------------------------

    void foldedPairs_data() { addFoldedPairRows(); }
    void foldedPairs()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QCOMPARE(ArabicFolding::fold(typed), ArabicFolding::fold(stored));
        // The database folds exactly as the program does, and finds the one with the other.
        await(db().init());
        // The stored text is bound twice, once to be shown folded and once to be searched. The
        // typed text goes through ArabicFolding::pattern, as in the comparisons with the search
        // below, so the program's folding and the SQL function have to agree for the row to match.
        const Row row = select(db(), u"SELECT fold(?) AS folded, fold(?) LIKE ? AS found"_s,
            {stored, stored, ArabicFolding::pattern(typed)})
                            .first();
        QCOMPARE(row.text(u"folded"_s), ArabicFolding::fold(stored));
        QCOMPARE(row.integer(u"found"_s), qint64(1));
    }

    // The rule only maps or removes characters: every text that a plain LIKE finds is still
    // found, over texts made of Arabic letters and their variants, marks, both kinds of
    // digits, Latin of both cases and spaces.
    void foldingOnlyAddsMatches()
    {
        await(db().init());
        const QString alphabet = u"ابتجحدرسعلمنهويأإآٱىةؤئءَُِّْـ٠١٢٣0123aAbB "_s;
        QRandomGenerator random(20241215); // fixed: the same texts every run
        const auto text = [&](int length) {
            QString out;
            for (int i = 0; i < length; ++i)
                out.append(alphabet.at(random.bounded(int(alphabet.size()))));
            return out;
        };
        int plain = 0;
        int onlyFolded = 0;
        for (int i = 0; i < 400; ++i) {
            // Stored texts have 3 to 12 characters, since bounded(10) gives 0 to 9. The alphabet
            // has neither % nor _, so no wildcard can cause a match by accident.
            const QString stored = text(3 + random.bounded(10));
            // Half the needles are taken from the text, half are made up.
            QString needle = i % 2 ? text(1 + random.bounded(3))
                                   : stored.mid(random.bounded(int(stored.size())), 3);
            // A needle of spaces alone would become the pattern %% after trimming, which matches
            // every text and would prove nothing.
            if (needle.trimmed().isEmpty()) continue;
            const Row row = select(db(), u"SELECT ? LIKE ? AS plain, fold(?) LIKE ? AS folded"_s,
                {stored, u"%"_s + needle.trimmed() + u"%"_s, stored,
                    ArabicFolding::pattern(needle)})
                                .first();
            const bool byLike = row.integer(u"plain"_s) == 1;
            const bool byFold = row.integer(u"folded"_s) == 1;
            // Fails only when plain LIKE finds the text and folding misses it. The opposite case
            // is allowed, since finding more is the purpose of folding.
            QVERIFY2(!byLike || byFold, qPrintable(stored + u" / "_s + needle));
            plain += byLike;
            onlyFolded += byFold && !byLike;
        }
        // Both kinds of case occurred, so the property was tried, not skipped.
        QVERIFY(plain > 50);
        QVERIFY(onlyFolded > 10);
    }

    void searchFindsEveryWayOfTyping()
    {
        await(db().init());
        await(db().insert(Table::Employees, employee(u"أحمد إبراهيم"_s, u"٧٧"_s)));
        await(db().insert(Table::IncomingBooks,
            Row {{u"bookNo"_s, u"١٢/٣"_s}, {u"subject"_s, u"طلب السيد مصطفى"_s},
                {u"createdAt"_s, u"2024"_s}}));
        await(db().insert(Table::Documents,
            Row {{u"category"_s, u"شهادة"_s}, {u"title"_s, u"شهادة فاطمة"_s},
                {u"createdAt"_s, u"2024"_s}}));
        // Typed without the hamza signs that the stored name carries. The searches after it try
        // the other foldings in turn: Western digits for Arabic ones, one form of the final ya for
        // the other, and ha for ta marbuta.
        const Rows ahmad = await(db().searchAll(u"احمد ابراهيم"_s));
        QCOMPARE(ahmad.size(), 1);
        QCOMPARE(ahmad.first().text(u"title"_s), u"أحمد إبراهيم"_s); // shown as stored
        QCOMPARE(await(db().searchAll(u"77"_s)).size(), 1);
        QCOMPARE(await(db().searchAll(u"مصطفي"_s)).first().text(u"type"_s), u"وارد"_s);
        QCOMPARE(await(db().searchAll(u"12/3"_s)).size(), 1);
        QCOMPARE(await(db().searchAll(u"فاطمه"_s)).first().text(u"title"_s), u"شهادة فاطمة"_s);
        QCOMPARE(await(db().searchAll(u"سالم"_s)).size(), 0);
        // A text of marks alone is looked for as typed, not as nothing (which every row holds).
        QCOMPARE(await(db().searchAll(u"ـــ"_s)).size(), 0);
        await(db().insert(Table::Employees, employee(u"مُحَمَّد"_s, u"78"_s)));
        const Rows marked = await(db().searchAll(u"َ"_s));
        QCOMPARE(marked.size(), 1);
        QCOMPARE(marked.first().text(u"title"_s), u"مُحَمَّد"_s);
    }

    // Through the index, a search finds exactly the rows that folding and scanning every row
    // finds: with texts whose trigrams all occur in a row but apart, or in another column
    // than the one asked for, and texts too short for a trigram.
    void indexFindsWhatAScanFinds()
    {
        if (server()) QSKIP("a file of this PC");
        await(db().init());
        // Few letters, so that trigrams recur everywhere and most needles hit something.
        const QString alphabet = u"ابتأة ه"_s;
        QRandomGenerator random(20261215); // fixed: the same texts every run
        const auto text = [&](int length) {
            QString out;
            for (int i = 0; i < length; ++i)
                out.append(alphabet.at(random.bounded(int(alphabet.size()))));
            return out;
        };
        for (int i = 0; i < 300; ++i) {
            // The running number at the end keeps the staff numbers unique whatever letters come
            // before it, because the alphabet has no digits. Names may repeat, which the schema
            // allows.
            Row row = employee(text(4 + random.bounded(8)), text(3) + QString::number(i));
            row.set(u"jobTitle"_s, text(6));
            const qint64 id = await(db().insert(Table::Employees, row));
            if (i % 3 == 0)
                await(db().insert(Table::Documents,
                    Row {{u"employeeId"_s, id}, {u"category"_s, u"أمر"_s}, {u"title"_s, text(6)},
                        {u"createdAt"_s, u"2024"_s}}));
        }
        // Until the index is ready, searches scan the tables. Without this wait the test could
        // compare one scan with another and pass without touching the index.
        await(db().searchIndexSettled());
        QVERIFY(await(db().searchIndexReady()));
        // Sorting takes the order of the results out of the comparison, as the lookup and the
        // plain scan need not list the rows alike. What has to agree is the set of ids.
        const auto ids = [](const Rows &rows) {
            QList<qint64> out;
            for (const Row &r : rows)
                out.append(r.integer(u"id"_s).value_or(0));
            std::sort(out.begin(), out.end());
            return out;
        };
        int found = 0;
        int apart = 0;
        for (int i = 0; i < 150; ++i) {
            // Lengths run from 1 to 5, so the needles fall on both sides of the three letters that
            // a trigram needs.
            const QString needle = text(1 + random.bounded(5));
            if (needle.trimmed().isEmpty()) continue;
            const QString pattern = ArabicFolding::pattern(needle);
            // The staff lookup asks for the name and number only, the global search for more.
            const QList<qint64> byLookup = ids(await(db().employees().lookup(needle, 1000)));
            // The lookup is given a limit of 1000, well above the 300 employees, so its answer is
            // never cut short and this scan can do without a limit.
            const QList<qint64> scanned = ids(select(db(),
                u"SELECT id FROM employees WHERE fold(fullName) LIKE ? OR fold(employeeNo) LIKE ?"_s,
                {pattern, pattern}));
            QCOMPARE(byLookup, scanned);
            QList<qint64> everywhere;
            for (const Row &r : await(db().searchAll(needle)))
                if (r.text(u"type"_s) == u"موظف"_s)
                    everywhere.append(r.integer(u"id"_s).value_or(0));
            std::sort(everywhere.begin(), everywhere.end());
            // The global search stops at the newest 100 of a kind. With 300 employees and short
            // needles that limit can be reached, so the scan has to cut off in the same place,
            // newest first, before the ids are sorted.
            const QList<qint64> scannedEverywhere = ids(select(db(),
                u"SELECT id FROM employees WHERE fold(fullName) LIKE ? OR fold(employeeNo) LIKE ? "
                "OR fold(nationalCardNo) LIKE ? OR fold(phone) LIKE ? ORDER BY id DESC LIMIT 100"_s,
                {pattern, pattern, pattern, pattern}));
            QCOMPARE(everywhere, scannedEverywhere);
            // The documents' list asks two tables at once, each for every match.
            QCOMPARE(ids(await(db().documents().list(needle, 1000))),
                ids(select(db(),
                    u"SELECT d.id FROM documents d LEFT JOIN employees e ON e.id = d.employeeId "
                    "WHERE fold(d.title) LIKE ? OR fold(d.category) LIKE ? "
                    "OR fold(d.documentNo) LIKE ? OR fold(e.fullName) LIKE ?"_s,
                    {pattern, pattern, pattern, pattern})));
            found += !scanned.isEmpty();
            // Rows that hold every trigram of the needle but not the needle itself.
            if (needle.size() >= 4) {
                const Rows all = select(db(), u"SELECT fullName FROM employees"_s);
                apart += std::count_if(all.begin(), all.end(), [&](const Row &r) {
                    const QString name = ArabicFolding::fold(r.text(u"fullName"_s));
                    const QString folded = ArabicFolding::fold(needle.trimmed());
                    // Take the needle "abcd", whose trigrams are "abc" and "bcd". The name "abc
                    // bcd" holds both but not the needle, so an index that only checked trigrams
                    // would wrongly return it. Rows like this one are counted.
                    return !name.contains(folded) && name.contains(folded.left(3))
                        && name.contains(folded.right(3));
                });
            }
        }
        // The cases that matter occurred, so the property was tried, not skipped.
        QVERIFY(found > 40);
        QVERIFY(apart > 0);
    }

    // The index follows every write, and is built again whenever it may have fallen behind:
    // deleted, changed behind the program's back, or left by a run that did not close.
    // Meanwhile searches scan, so every answer is complete.
    void searchIndexStaysInStep()
    {
        if (server()) QSKIP("a file of this PC");
        await(db().init());
        await(db().searchIndexSettled());
        QVERIFY(await(db().searchIndexReady()));
        const QString indexFile = QDir(_folder).filePath(u"search_index.db"_s);
        QVERIFY(QFile::exists(indexFile));
        const auto found = [this](const QString &text) {
            QStringList titles;
            for (const Row &r : await(db().searchAll(text)))
                titles.append(r.text(u"title"_s));
            return titles;
        };
        const qint64 id = await(db().insert(Table::IncomingBooks,
            Row {{u"bookNo"_s, u"5"_s}, {u"subject"_s, u"طلب ترقية"_s},
                {u"createdAt"_s, u"2024"_s}}));
        // Searched at once, without waiting for the index to settle: a write made through the
        // program must be findable as soon as it has been awaited.
        QCOMPARE(found(u"ترقيه"_s), QStringList {u"طلب ترقية"_s});
        await(db().update(Table::IncomingBooks, id, Row {{u"subject"_s, u"طلب نقل"_s}}));
        QCOMPARE(found(u"ترقيه"_s), QStringList());
        QCOMPARE(found(u"طلب نقل"_s), QStringList {u"طلب نقل"_s});
        await(db().deleteRow(Table::IncomingBooks, id));
        QCOMPARE(found(u"طلب نقل"_s), QStringList());
        QVERIFY(await(db().searchIndexReady())); // all of that through the index

        // Another program writes to the file: the next search sees the row, and the index
        // is built again.
        QCOMPARE(SideConnection(db().path())
                     .exec(u"INSERT INTO documents (category, title, createdAt) "
                           "VALUES ('شهادة', 'شهادة إدارية', '2024')"_s),
            QString());
        // This search comes right after the outside write, before any wait. It has to notice that
        // the file was changed elsewhere and must not answer from an index that lacks the row.
        QCOMPARE(found(u"اداريه"_s), QStringList {u"شهادة إدارية"_s});
        await(db().searchIndexSettled());
        QVERIFY(await(db().searchIndexReady()));
        QCOMPARE(found(u"اداريه"_s), QStringList {u"شهادة إدارية"_s});

        // The index file removed while closed: built again after the next open.
        await(db().close());
        // The database is closed first, so the file is removed while nothing holds it, and the
        // next search is the call that reopens the database and finds the index gone.
        QVERIFY(QFile::remove(indexFile));
        QCOMPARE(found(u"اداريه"_s), QStringList {u"شهادة إدارية"_s});
        await(db().searchIndexSettled());
        QVERIFY(QFile::exists(indexFile));
        QVERIFY(await(db().searchIndexReady()));
        QCOMPARE(found(u"اداريه"_s), QStringList {u"شهادة إدارية"_s});

        // A run that ended without closing leaves the index marked unclean: it is not
        // trusted, even though its rows look the same.
        await(db().close());
        {
            SideConnection index(indexFile);
            // The side connection returns the error text, so comparing with an empty text checks
            // that the statement worked. Without that, a renamed table or key would leave the
            // index as it was and the test would pass for nothing.
            QCOMPARE(index.exec(u"UPDATE state SET value = '0' WHERE key = 'clean'"_s), QString());
            // What a crash could leave: a row the database no longer has.
            QCOMPARE(
                index.exec(u"INSERT INTO incoming_books_idx (rowid, subject) VALUES (99, 'شبح')"_s),
                QString());
        }
        await(db().init());
        await(db().searchIndexSettled());
        QVERIFY(await(db().searchIndexReady()));
        QCOMPARE(found(u"شبح"_s), QStringList());

        // A short text, and LIKE's wildcards, are served by the folding scan.
        QCOMPARE(found(u"اد"_s), QStringList {u"شهادة إدارية"_s});
        // The underscore stands for any one character. The title folds to a text containing
        // "اداريه", so the pattern fits with the third letter left open. As a literal character
        // the underscore would match nothing.
        QCOMPARE(found(u"اد_ريه"_s), QStringList {u"شهادة إدارية"_s});
    }

    // An index closed cleanly with the database is taken as it is at the next start, not
    // built again: a mark put in it survives.
    void aCleanlyClosedIndexIsKept()
    {
        if (server()) QSKIP("a file of this PC");
        await(db().init());
        await(db().insert(Table::Employees, employee(u"أحمد"_s, u"1"_s)));
        await(db().searchIndexSettled());
        await(db().close());
        const QString indexFile = QDir(_folder).filePath(u"search_index.db"_s);
        // With true it plants the mark and reads it back, with false it only reads. It is called
        // while the program has the database closed, and its own connection ends with the call, so
        // the two never hold the index file together.
        const auto mark = [&](bool set) {
            SideConnection index(indexFile);
            if (set) index.exec(u"INSERT INTO state (key, value) VALUES ('mark', 'kept')"_s);
            return index.value(u"SELECT value FROM state WHERE key = 'mark'"_s).toString();
        };
        QCOMPARE(mark(true), u"kept"_s);
        await(db().init());
        await(db().searchIndexSettled());
        QVERIFY(await(db().searchIndexReady()));
        // Closed again before the mark is read. A rebuilt index would not have the test's own row
        // in its state table, so the mark shows that the file was carried over.
        await(db().close());
        QCOMPARE(mark(false), u"kept"_s);
    }

    // While a build reads, searches scan and writes go on; what was written meanwhile is in
    // the index once it is swapped in.
    void searchDuringABuild()
    {
        if (server()) QSKIP("a file of this PC");
        await(db().init());
        for (int i = 0; i < 30; ++i)
            await(db().insert(Table::OutgoingBooks,
                Row {{u"bookNo"_s, u"ص/%1"_s.arg(i)}, {u"subject"_s, u"تعميم رقم %1"_s.arg(i)},
                    {u"createdAt"_s, u"2024"_s}}));
        await(db().searchIndexSettled());
        await(db().close());
        // With the index file gone, the next open has to build a new one, which gives the test a
        // build to hold up.
        QVERIFY(QFile::remove(QDir(_folder).filePath(u"search_index.db"_s)));

        // The build is held after it has read every row.
        QSemaphore read;
        // Both semaphores start at zero. The build releases the first to say that it has read the
        // rows, then waits on the second until the test lets it go on, so the steps in between
        // surely fall inside the build.
        QSemaphore letGo;
        // Set before init(), because the opening starts the build. The hook blocks the thread that
        // builds, and the awaited searches and writes below can finish only if they do not depend
        // on that thread.
        db().setSearchIndexBuildHook([&](SearchIndex::Stage stage) {
            if (stage != SearchIndex::Stage::AfterReading) return;
            read.release();
            letGo.acquire();
        });
        await(db().init());
        // Waits until the build has its copy of the rows. Writes made earlier might still be read
        // by it, and then the test would not show that later changes are caught up.
        read.acquire();
        QVERIFY(!await(db().searchIndexReady()));
        const auto subjects = [this](const QString &text) {
            QStringList out;
            for (const Row &r : await(db().searchAll(text)))
                out.append(r.text(u"title"_s));
            return out;
        };
        QCOMPARE(subjects(u"تعميم"_s).size(), 30);
        // An added, a changed and a deleted row all come after the build has read. The word
        // searched for is in the new row and no longer in rows 1 and 2, so the count goes from 30
        // to 30 + 1 - 1 - 1 = 29.
        const qint64 added = await(db().insert(Table::OutgoingBooks,
            Row {{u"bookNo"_s, u"ص/99"_s}, {u"subject"_s, u"تعميم إضافي"_s},
                {u"createdAt"_s, u"2024"_s}}));
        await(db().update(Table::OutgoingBooks, 1, Row {{u"subject"_s, u"دعوة"_s}}));
        await(db().deleteRow(Table::OutgoingBooks, 2));
        const QStringList scanned = subjects(u"تعميم"_s);
        QCOMPARE(scanned.size(), 29);
        QCOMPARE(scanned.first(), u"تعميم إضافي"_s);

        letGo.release();
        await(db().searchIndexSettled());
        QVERIFY(await(db().searchIndexReady()));
        // The same search before and after the swap must give the same titles in the same order.
        // An index holding only what the build had read would miss the new row and still list rows
        // 1 and 2.
        QCOMPARE(subjects(u"تعميم"_s), scanned);
        QCOMPARE(subjects(u"دعوة"_s), QStringList {u"دعوة"_s});
        QCOMPARE(subjects(u"اضافي"_s), QStringList {u"تعميم إضافي"_s});
        QVERIFY(added > 30);
        // The hook refers to the two semaphores, which live only as long as this function, so it
        // is taken out before they go.
        db().setSearchIndexBuildHook({});
    }

    void searchAcrossEverything()
    {
        await(db().init());
        for (int i = 0; i < 150; ++i) {
            // Only the last employee has a staff number and a job title. It is also the newest, so
            // it comes first in the list and shows a full subtitle beside the empty ones of the
            // rest.
            Row r = employee(u"موظف %1"_s.arg(i), i == 149 ? QVariant(u"E-149"_s) : QVariant());
            if (i == 149) r.set(u"jobTitle"_s, u"مهندس"_s);
            await(db().insert(Table::Employees, r));
        }
        await(db().insert(Table::IncomingBooks,
            Row {{u"bookNo"_s, u"12"_s}, {u"subject"_s, u"طلب إجازة"_s},
                {u"fromEntity"_s, u"الوزارة"_s}, {u"createdAt"_s, u"2024"_s}}));
        await(db().insert(Table::OutgoingBooks,
            Row {{u"bookNo"_s, u"30"_s}, {u"subject"_s, u"رد"_s}, {u"createdAt"_s, u"2024"_s}}));
        await(db().insert(Table::Documents,
            Row {{u"category"_s, u"شهادة"_s}, {u"title"_s, u"شهادة تخرج"_s},
                {u"createdAt"_s, u"2024"_s}}));

        // A blank search lists the newest 100 of every kind, employees first.
        const Rows all = await(db().searchAll(u"   "_s));
        // 150 employees are cut to 100, and one incoming book, one outgoing book and one document
        // follow: 103 rows. The limit holds for each kind by itself, so many employees cannot push
        // the others out.
        QCOMPARE(all.size(), 103);
        QCOMPARE(
            all.first().columns(), (QStringList {u"id"_s, u"type"_s, u"title"_s, u"subtitle"_s}));
        QCOMPARE(all.at(0).integer(u"id"_s), qint64(150));
        QCOMPARE(all.at(0).text(u"type"_s), u"موظف"_s);
        QCOMPARE(all.at(0).text(u"subtitle"_s), u"E-149 - مهندس"_s);
        // The separator stays even when both parts are missing, so the subtitle is never null. A
        // row with one part keeps it as well, as in "30 - " below.
        QCOMPARE(all.at(1).text(u"subtitle"_s), u" - "_s);
        // The hundredth row counts down from id 150 to 150 - 99 = 51, so the limit keeps the
        // newest employees and drops the oldest 50.
        QCOMPARE(all.at(99).integer(u"id"_s), qint64(51));
        QCOMPARE(all.at(100).text(u"type"_s), u"وارد"_s);
        QCOMPARE(all.at(100).text(u"subtitle"_s), u"12 - الوزارة"_s);
        QCOMPARE(all.at(101).text(u"type"_s), u"صادر"_s);
        QCOMPARE(all.at(101).text(u"subtitle"_s), u"30 - "_s);
        QCOMPARE(all.at(102).text(u"type"_s), u"وثيقة"_s);
        QCOMPARE(all.at(102).text(u"title"_s), u"شهادة تخرج"_s);
        QCOMPARE(all.at(102).text(u"subtitle"_s), u"شهادة - "_s);

        // Matching, trimmed, over the listed columns only.
        QCOMPARE(await(db().searchAll(u" شهادة "_s)).size(), 1);
        QCOMPARE(await(db().searchAll(u"الوزارة"_s)).first().text(u"type"_s), u"وارد"_s);
        QCOMPARE(await(db().searchAll(u"E-149"_s)).size(), 1);
        QCOMPARE(await(db().searchAll(u"مهندس"_s)).size(), 0); // jobTitle is not searched

        // Typed SQL is only a pattern: it matches nothing and changes nothing.
        QCOMPARE(await(db().searchAll(u"' OR 1=1 --"_s)).size(), 0);
        QCOMPARE(await(db().searchAll(u"'; DROP TABLE employees; --"_s)).size(), 0);
        QCOMPARE(await(db().count(Table::Employees)), 150);
        // LIKE's own wildcards keep their meaning.
        QCOMPARE(await(db().searchAll(u"E_149"_s)).size(), 1);
    }

    void ownQueriesBindTheirArguments()
    {
        await(db().init());
        await(db().insert(Table::Employees, employee(u"أحمد"_s)));
        await(db().insert(Table::Employees, employee(u"محمود"_s)));
        // Both names contain the letter, so the order and the limit decide: the employee added
        // last is the one returned.
        const Rows found = select(db(),
            u"SELECT * FROM employees WHERE fullName LIKE ? ORDER BY id DESC LIMIT 1"_s,
            {u"%م%"_s});
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().text(u"fullName"_s), u"محمود"_s);
        // The left join keeps the employee although no document exists, and COUNT(d.id) skips the
        // null of the empty side, so the answer is one row with 0 and not an empty result.
        const Rows joined = select(db(),
            u"SELECT e.fullName, COUNT(d.id) AS n FROM employees e LEFT JOIN documents d "
            "ON d.employeeId = e.id WHERE e.fullName = ? GROUP BY e.id"_s,
            {u"أحمد"_s});
        QCOMPARE(joined.size(), 1);
        QCOMPARE(joined.first().integer(u"n"_s), qint64(0));
        const QString nowhere = sqlError([&] { select(db(), u"SELECT * FROM nowhere"_s); });
        QVERIFY2(server() ? nowhere.contains(u"relation \"nowhere\" does not exist"_s)
                          : nowhere == u"no such table: nowhere"_s,
            qPrintable(nowhere));
        // Two columns of one name would leave one of them out of the row: refused.
        QCOMPARE(sqlError([&] {
            // There are employees but no documents here, so this join has no rows at all. It is
            // refused all the same: the check looks at the column names of the result, not at its
            // data.
            select(db(), u"SELECT * FROM employees e JOIN documents d ON 1 = 1"_s);
        }),
            u"Exception: the column id appears twice in the result; give each column its own "
            "name"_s);
    }

    void nullTextIsNullEverywhere()
    {
        // A default-made QString means no value and has to become null, while an empty literal is
        // a text and has to stay one. The test follows this difference from the row through the
        // insert to the stored data.
        const Row row {{u"notes"_s, QString()}, {u"title"_s, u""_s}};
        QVERIFY(row.isNull(u"notes"_s));
        QVERIFY(!row.isNull(u"title"_s));
        await(db().init());
        Row doc {{u"category"_s, u"c"_s}, {u"title"_s, u""_s}, {u"createdAt"_s, u"2024"_s}};
        doc.set(u"notes"_s, QString());
        const qint64 id = await(db().insert(Table::Documents, doc));
        const Row stored = *await(db().documents().get(id));
        QVERIFY(stored.isNull(u"notes"_s));
        QVERIFY(!stored.isNull(u"title"_s));
        TestEngine::Side side(dbPath());
        // Asked by a separate connection, so the program's own conversion of nulls plays no part.
        // The two answers are joined into one text: "null" for the notes and "text" for the title.
        QCOMPARE(side.value(u"SELECT CASE WHEN notes IS NULL THEN 'null' ELSE 'text' END || "
                            "CASE WHEN title IS NULL THEN 'null' ELSE 'text' END FROM documents"_s)
                     .toString(),
            u"nulltext"_s);
    }

    void exclusiveJobHasTheFileToItself()
    {
        if (server()) QSKIP("a file of this PC");
        await(db().init());
        await(db().insert(Table::Employees, employee(u"قبل"_s)));
        // A call made while the job runs waits for it, then reopens the replaced file.
        QString seen;
        bool removed = false;
        // Not awaited yet, so that the count below is asked for while the job is still pending or
        // running. The lambda writes to locals of this test, which is fine because the job is
        // awaited before they are used or go away.
        QFuture<void> job = db().exclusive([&](const QString &path) {
            seen = path;
            removed = QFile::remove(path);
        });
        QFuture<qint64> after = db().count(Table::Employees);
        await(job);
        QCOMPARE(seen, dbPath());
        QVERIFY(removed);
        // A new, empty database: a connection kept open would still read the removed file.
        QCOMPARE(await(after), 0);
        // The replaced file was missing, so opening it again ran the whole creation, with its one
        // administrator.
        QCOMPARE(await(db().count(Table::Users)), 1);
    }

    void foreignFileIsRefusedButCanBeReplaced()
    {
        if (server()) QSKIP("a file of this PC");
        QDir().mkpath(_folder);
        QFile junk(dbPath());
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // 26 bytes repeated 200 times make 5200, far more than SQLite's header of 100 bytes.
        // Length matters because an empty file counts as a new database and would be opened
        // without complaint.
        const QByteArray text = QByteArray("not a database, just text\n").repeated(200);
        junk.write(text);
        junk.close();

        // Said in Arabic, and known as damage (which the start-up's recovery page acts on);
        // SQLite's English is for the log.
        try {
            // Caught by hand instead of through sqlError, because the kind, the text for the clerk
            // and the detail for the log are all checked, and sqlError would give back only one
            // text.
            await(db().init());
            QFAIL("a file that is no database opened");
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::Damaged);
            QCOMPARE(e.text(), u"قاعدة البيانات تالفة"_s);
            QVERIFY2(e.detail().contains(u"file is not a database"_s), qPrintable(e.detail()));
        }
        QFile again(dbPath());
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), text); // left as it was

        // A restore must be able to put a good file in its place.
        QByteArray good;
        {
            // The good file comes from a second database in a home of its own. It is closed before
            // the file is read, so that its bytes are complete on disk, and the block then removes
            // everything except the copy in memory.
            TestHome other;
            const QString folder = QDir(other.path()).filePath(u"db"_s);
            AppDatabase source([folder]() { return folder; });
            await(source.init());
            await(source.insert(Table::Employees, employee(u"من النسخة"_s)));
            await(source.close());
            QFile f(QDir(folder).filePath(u"archive.db"_s));
            QVERIFY(f.open(QIODevice::ReadOnly));
            good = f.readAll();
        }
        // The job gets the path although this database never opened successfully. If exclusive()
        // insisted on a working connection first, a damaged file could not be replaced through it.
        await(db().exclusive([&](const QString &path) {
            QFile f(path);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(good);
        }));
        QCOMPARE(await(db().count(Table::Employees)), 1);
    }

    void newerDatabaseIsLeftUntouched()
    {
        if (server()) QSKIP("a file of this PC");
        QDir().mkpath(_folder);
        {
            Inspector file(dbPath());
            file.exec(u"CREATE TABLE later_feature (x TEXT)"_s);
            // One above the 5 that this program writes, the smallest version it must refuse. The
            // table makes the file differ from a new one, so it cannot be taken for a database
            // still to be created.
            file.exec(u"PRAGMA user_version = 6"_s);
        }
        QFile f(dbPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();

        QCOMPARE(sqlError([&] { await(db().init()); }),
            u"Exception: قاعدة البيانات أنشأها إصدار أحدث من البرنامج (الإصدار 6)؛ ثبّت "
            "الإصدار الأحدث لفتحها."_s);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Comparing every byte also catches changes that a look at the version would miss, such as
        // a table added or a setting written into the header before the refusal.
        QCOMPARE(f.readAll(), before);
        Inspector file(dbPath());
        QCOMPARE(file.scalar(u"PRAGMA user_version"_s).toInt(), 6);
    }

    void loginOnAReadOnlyDatabase()
    {
        if (server()) QSKIP("a file of this PC");
        if (!SmallVolume::available()) QSKIP("mounting a small file system needs root");
        SmallVolume volume(_folder, 4 << 20);
        QVERIFY(volume.isMounted());
        await(db().init());
        // The old-style account has to be stored while the volume can still be written. The
        // database is then closed, so the login opens the file afresh in its read-only state.
        const qint64 id = addUser(u"legacy"_s, AppDatabase::_hash(u"pass"_s));
        await(db().close());
        QVERIFY(volume.makeReadOnly());

        // The upgrade of the old hash cannot be written: the login succeeds all the same,
        // and the next one tries again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto user = await(db().login(u"legacy"_s, u"pass"_s));
            QVERIFY(user);
            QCOMPARE(user->integer(u"id"_s), id);
            // The row returned still has the old hash: as the new one was not stored, the login
            // does not hand out a hash that the database lacks. Going round twice shows that the
            // failed write did not spoil the connection.
            QCOMPARE(user->text(u"passwordHash"_s), AppDatabase::_hash(u"pass"_s));
        }
        // Giving way on the failed upgrade must not extend to the password check, which refuses a
        // wrong one as before.
        QVERIFY(!await(db().login(u"legacy"_s, u"wrong"_s)));
        QCOMPARE(
            await(db().activeUserById(id))->text(u"passwordHash"_s), AppDatabase::_hash(u"pass"_s));
    }

    void unknownNameTakesAsLongAsAWrongPassword()
    {
        await(db().init());
        // The first login also pays for opening files and other work done once. It is left out of
        // the measurement, or the name measured first would look slower than it is.
        await(db().login(u"admin"_s, u"warm-up"_s));
        // Takes the middle of three times, so a single disturbed run does not decide. If a login
        // succeeds where it must not, the answer is -1.
        const auto median = [&](const QString &name) -> qint64 {
            QList<qint64> times;
            for (int i = 0; i < 3; ++i) {
                QElapsedTimer timer;
                timer.start();
                if (await(db().login(name, u"wrong password"_s))) return -1;
                times.append(timer.nsecsElapsed());
            }
            std::sort(times.begin(), times.end());
            return times.at(1);
        };
        const qint64 known = median(u"admin"_s);
        // The unknown name must take more than a quarter of the time of the known one. If the
        // known name takes 40 ms, anything above 10 ms passes. Only an answer that comes too soon
        // fails; a slower one is accepted.
        const qint64 unknown = median(u"nobody"_s);
        // Without a hash for unknown names they answer hundreds of times sooner; the margin
        // leaves room for a busy machine.
        QVERIFY2(unknown * 4 > known, qPrintable(u"%1 ns against %2 ns"_s.arg(unknown).arg(known)));
    }

    void legacyHashForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hex");
        QTest::newRow("empty")
            << QString() << u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s;
        QTest::newRow("abc")
            << u"abc"_s << u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s;
        // The expected value is computed from the UTF-8 bytes, because the encoding is the point
        // here: hashing the same word in Latin-1 or UTF-16 would give another result, and the
        // hashes already stored would no longer match.
        QTest::newRow("arabic as UTF-8")
            << u"سلام"_s
            << QString::fromLatin1(QCryptographicHash::hash(
                   QStringLiteral("سلام").toUtf8(), QCryptographicHash::Sha256)
                                       .toHex());
    }
    void legacyHashForm()
    {
        if (server()) QSKIP("a file of this PC");
        QFETCH(QString, text);
        QFETCH(QString, hex);
        // Stored old hashes are compared with this form, so it may not change: plain SHA-256 in
        // lower-case hex, with nothing added to the text. The check after it makes sure that such
        // a value is still recognised as the old kind, which is what leads to its upgrade at
        // login.
        QCOMPARE(AppDatabase::_hash(text), hex);
        QVERIFY(Passwords::isLegacy(AppDatabase::_hash(text)));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The include after it brings in
// the code that moc makes for a Q_OBJECT class defined in a .cpp file; without it the class would
// not link.
QTEST_GUILESS_MAIN(AppDatabaseTest)
#include "tst_app_database.moc"
