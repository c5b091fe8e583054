#include "app_database.h"
#include "app_error.h"
#include "side_connection.h"
#include "sql.h"
#include "test_home.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlRecord>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The first version's tables as its own statements wrote them: every archive made so far.
const QStringList firstVersion = {
    u"CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT NOT NULL UNIQUE, "
    "fullName TEXT NOT NULL, passwordHash TEXT NOT NULL, role TEXT NOT NULL, active INTEGER NOT "
    "NULL DEFAULT 1, createdAt TEXT NOT NULL)"_s,
    u"CREATE TABLE employees (id INTEGER PRIMARY KEY AUTOINCREMENT, fullName TEXT NOT NULL, "
    "motherName TEXT, gender TEXT, birthDate TEXT, birthPlace TEXT, nationality TEXT, "
    "maritalStatus TEXT, spouseName TEXT, nationalCardNo TEXT, familyNo TEXT, nationalIssueDate "
    "TEXT, residenceCardNo TEXT, formNo TEXT, residenceIssueDate TEXT, phone TEXT, email TEXT, "
    "governorate TEXT, district TEXT, subdistrict TEXT, fullAddress TEXT, photoPath TEXT, "
    "personalNotes TEXT, jobTitle TEXT, employeeNo TEXT UNIQUE, appointmentDate TEXT, "
    "adminOrderNo TEXT, ministerialOrderNo TEXT, ministerialOrderDate TEXT, commencementOrderNo "
    "TEXT, commencementDate TEXT, promotionOrderNo TEXT, promotionDate TEXT, allowanceOrderNo "
    "TEXT, allowanceDate TEXT, advancementOrderNo TEXT, advancementDate TEXT, grade TEXT, stage "
    "TEXT, department TEXT, workplace TEXT, employmentStatus TEXT DEFAULT 'على رأس العمل', "
    "jobNotes TEXT, createdAt TEXT NOT NULL, updatedAt TEXT NOT NULL)"_s,
    u"CREATE TABLE incoming_books (id INTEGER PRIMARY KEY AUTOINCREMENT, bookNo TEXT NOT NULL, "
    "bookDate TEXT, receivedDate TEXT, fromEntity TEXT, subject TEXT NOT NULL, priority TEXT, "
    "status TEXT, attachmentPath TEXT, notes TEXT, createdAt TEXT NOT NULL)"_s,
    u"CREATE TABLE outgoing_books (id INTEGER PRIMARY KEY AUTOINCREMENT, bookNo TEXT NOT NULL, "
    "bookDate TEXT, toEntity TEXT, subject TEXT NOT NULL, signer TEXT, status TEXT, "
    "attachmentPath TEXT, notes TEXT, createdAt TEXT NOT NULL)"_s,
    u"CREATE TABLE documents (id INTEGER PRIMARY KEY AUTOINCREMENT, employeeId INTEGER, category "
    "TEXT NOT NULL, title TEXT NOT NULL, documentNo TEXT, documentDate TEXT, filePath TEXT, notes "
    "TEXT, createdAt TEXT NOT NULL, FOREIGN KEY(employeeId) REFERENCES employees(id) ON DELETE "
    "SET NULL)"_s,
    u"CREATE TABLE audit_log (id INTEGER PRIMARY KEY AUTOINCREMENT, userId INTEGER, userName "
    "TEXT, action TEXT NOT NULL, entity TEXT NOT NULL, entityId INTEGER, details TEXT, createdAt "
    "TEXT NOT NULL)"_s,
    u"CREATE INDEX idx_employee_name ON employees(fullName)"_s,
    u"CREATE INDEX idx_employee_no ON employees(employeeNo)"_s,
    u"CREATE INDEX idx_incoming_no ON incoming_books(bookNo)"_s,
    u"CREATE INDEX idx_outgoing_no ON outgoing_books(bookNo)"_s,
    u"PRAGMA user_version = 1"_s,
};

// The tables of the first version and no later ones, so that lists taken before and after a
// migration can be equal although new tables were added. contents reads them in this order.
const QStringList tables = {u"users"_s, u"employees"_s, u"incoming_books"_s, u"outgoing_books"_s,
    u"documents"_s, u"audit_log"_s};

// Every row of every table, each value with its storage type: what must survive a migration.
QStringList contents(const QString &path)
{
    QStringList out;
    SideConnection side(path);
    for (const QString &table : tables) {
        QSqlQuery q(side.db());
        // The order by id keeps two readings comparable. The star takes in new columns as well, so
        // a step that adds a column to one of these tables makes the comparisons fail.
        q.exec(u"SELECT * FROM %1 ORDER BY id"_s.arg(table));
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < q.record().count(); ++i) {
                const QVariant v = q.value(i);
                // A value becomes its type and 16 hex digits of its hash, which keeps a failure's
                // output short even for the text of 100000 letters. The type tells the number 1
                // from the text 1, and NULL, having no colon, cannot be taken for a hashed value.
                values.append(v.isNull() ? u"NULL"_s
                                         : QString::fromLatin1(v.typeName()) + u":"_s
                            + QString::fromLatin1(QCryptographicHash::hash(
                                v.toString().toUtf8(), QCryptographicHash::Sha256)
                                                      .toHex()
                                                      .left(16)));
            }
            out.append(table + u" "_s + values.join(u'|'));
        }
    }
    return out;
}

// The whole file, a stricter measure than contents: it also shows changes to the schema or the
// file header. A file that cannot be opened gives an empty array.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A step of the next version, as a later feature adds one: a table of its own.
Migrations::Step notesTable()
{
    // The step makes its table and leaves user_version alone; the tests still expect the version
    // to be one higher once it has run.
    return {u"employee notes"_s, [](QSqlDatabase &db) {
                Sql::run(db,
                    u"CREATE TABLE employee_notes (id INTEGER PRIMARY KEY, employeeId "
                    "INTEGER REFERENCES employees(id) ON DELETE CASCADE, text TEXT)"_s);
            }};
}

} // namespace

class MigrationsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> _home;
    // Just a path after init: the folder itself is made by the test or by makeFirstVersion.
    QString _folder;

    QString dbPath() const { return QDir(_folder).filePath(u"archive.db"_s); }

    // A first-version archive with odd data in every table: NULLs wherever allowed, dates in
    // other forms, a very long text, Arabic, a linked and an unlinked document.
    void makeFirstVersion()
    {
        // SQLite creates a database file but not the folder it lies in, so this comes first.
        QDir().mkpath(_folder);
        SideConnection side(dbPath());
        // An empty text from exec means success. The last statement sets user_version to 1, which
        // marks the file as a first-version archive.
        for (const QString &statement : firstVersion)
            QCOMPARE(side.exec(statement), QString());
        // Two bytes a letter make 200000 bytes, more than the largest SQLite page of 65536, so the
        // value spills over several pages.
        const QString longText(100000, QChar(u'ن'));
        QCOMPARE(side.exec(u"INSERT INTO users (username, fullName, passwordHash, role, createdAt) "
                           "VALUES ('admin', 'مدير النظام', 'x', 'admin', '2020-01-01')"_s),
            QString());
        // The empty QVariant binds NULL to employmentStatus, which overrides the column's default.
        // The next employee leaves that column out and gets the default, so both cases are carried
        // through.
        QCOMPARE(side.exec(u"INSERT INTO employees (fullName, birthDate, employeeNo, jobNotes, "
                           "createdAt, updatedAt, employmentStatus) VALUES (?, ?, ?, ?, ?, ?, ?)"_s,
                     {u"أحمد علي"_s, u"01/05/1985"_s, u"E-1"_s, longText, u"2024-05-01 10:00"_s,
                         u"x"_s, QVariant()}),
            QString());
        // Empty texts satisfy NOT NULL and must stay empty, not become NULL. The employee number
        // is NULL here, which UNIQUE allows.
        QCOMPARE(side.exec(u"INSERT INTO employees (fullName, createdAt, updatedAt) VALUES "
                           "('بلا شيء', '', '')"_s),
            QString());
        // 2024-13-45 is no date, and a step that parsed and rewrote dates would lose it.
        QCOMPARE(side.exec(u"INSERT INTO incoming_books (bookNo, subject, bookDate, priority, "
                           "createdAt) VALUES ('ك/٧٧/2024', 'موضوع', '2024-13-45', NULL, "
                           "'2024-05-01T00:00:00.000')"_s),
            QString());
        QCOMPARE(side.exec(u"INSERT INTO outgoing_books (bookNo, subject, createdAt, notes) VALUES "
                           "('5', 'صادر', '2024', ?)"_s,
                     {longText}),
            QString());
        // Employee 1 is the first one inserted above, so the employees have to be written before
        // the documents.
        QCOMPARE(side.exec(u"INSERT INTO documents (employeeId, category, title, createdAt) VALUES "
                           "(1, 'أمر', 'وثيقة', '2024'), (NULL, 'أخرى', '', '2024')"_s),
            QString());
        QCOMPARE(side.exec(u"INSERT INTO audit_log (action, entity, createdAt, entityId) VALUES "
                           "('إضافة', 'الموظفون', 'not a date', 42)"_s),
            QString());
    }

private slots:
    // Qt Test calls init before a test function and cleanup after it, even a failed one, so no
    // archive passes from one test to the next.
    void init()
    {
        _home = std::make_unique<TestHome>();
        _folder = QDir(_home->path()).filePath(u"data"_s);
    }
    void cleanup() { _home.reset(); }

    // An archive of the first version is moved forward with every value as it was, after a
    // copy of the file is kept beside it.
    void aFirstVersionArchiveMovesForward()
    {
        makeFirstVersion();
        const QStringList before = contents(dbPath());
        const QByteArray file = bytesOf(dbPath());
        // One user, two employees, one incoming and one outgoing letter, two documents and one
        // audit record make 8. Without this check two empty lists would compare as equal.
        QVERIFY(before.size() >= 8);
        {
            const QString folder = _folder;
            // The extra step plays the next version of the program: were the latest version 5,
            // this archive would go from 1 to 6.
            AppDatabase db([folder] { return folder; }, Migrations::steps() + QList {notesTable()});
            await(db.init());
            QCOMPARE(await(db.count(Table::Employees)), 2);
        }
        QCOMPARE(contents(dbPath()), before);
        SideConnection side(dbPath());
        const int target = Migrations::latest(Migrations::steps()) + 1;
        QCOMPARE(side.value(u"PRAGMA user_version"_s).toInt(), target);
        // The count is 0, yet valid; without the table the statement would fail and give no value.
        QVERIFY(side.value(u"SELECT COUNT(*) FROM employee_notes"_s).isValid());
        // The copy's name carries the version aimed at, not the one left: before_v6 for a target
        // of 6. One such copy is expected for the whole run, however many steps it takes.
        const QStringList copies
            = QDir(_folder).entryList({u"archive.db.before_v%1_*.bak"_s.arg(target)});
        QCOMPARE(copies.size(), 1);
        // Equal bytes show that the copy was taken before a step wrote to the archive.
        QCOMPARE(bytesOf(QDir(_folder).filePath(copies.first())), file);
    }

    // An archive of the second version, with letters awaiting replies in every state, comes
    // to the third knowing which of them still await one.
    void aSecondVersionArchiveKnowsWhatAwaitsAReply()
    {
        QDir().mkpath(_folder);
        {
            SideConnection side(dbPath());
            // Builds the tables as the second version had them. The version number is written
            // last, by hand, and makes init begin with the third.
            Migrations::build(side.db(), 2);
            for (const auto &[number, status] :
                {std::pair {u"1"_s, QVariant(u"جديد"_s)}, std::pair {u"2"_s, QVariant(u"مكتمل"_s)},
                    std::pair {u"3"_s, QVariant()}, std::pair {u"4"_s, QVariant(u"مؤرشف"_s)}}) {
                QCOMPARE(side.exec(u"INSERT INTO incoming_books (bookNo, subject, status, "
                                   "createdAt) VALUES (?, 's', ?, '2024')"_s,
                             {number, status}),
                    QString());
                // last_insert_rowid gives the letter just inserted on this same connection, so no
                // other insert may come between the two.
                QCOMPARE(side.exec(u"INSERT INTO reply_deadlines (incomingId, replyDue) VALUES "
                                   "(last_insert_rowid(), '2024-06-01T00:00:00.000')"_s),
                    QString());
            }
            QCOMPARE(side.exec(u"PRAGMA user_version = 2"_s), QString());
        }
        {
            const QString folder = _folder;
            // With no list given, the program's own steps are used.
            AppDatabase db([folder] { return folder; });
            await(db.init());
        }
        SideConnection side(dbPath());
        QCOMPARE(
            side.value(u"PRAGMA user_version"_s).toInt(), Migrations::latest(Migrations::steps()));
        // Letters 1 (new) and 3 (no status) still await a reply; 2 (completed) and 4 (archived) do
        // not. The NULL needs care in a step: a plain NOT IN over the status gives NULL for letter
        // 3, and group_concat would then drop it from this text.
        QCOMPARE(side.value(u"SELECT group_concat(i.bookNo || '=' || d.awaiting, ' ') FROM "
                            "reply_deadlines d JOIN incoming_books i ON i.id = d.incomingId"_s)
                     .toString(),
            u"1=1 2=0 3=1 4=0"_s);
    }

    // The program's own version needs nothing: no step runs and no copy is made.
    void anArchiveAtThisVersionIsLeftAsItIs()
    {
        makeFirstVersion();
        const QString here = _folder;
        {
            AppDatabase db([here] { return here; });
            await(db.init()); // brought to this program's version
        }
        // The first opening made a copy of its own. It is removed so that a copy found later can
        // come from the second opening alone.
        for (const QString &copy : QDir(_folder).entryList({u"*.bak"_s}))
            QVERIFY(QFile::remove(QDir(_folder).filePath(copy)));
        const QByteArray file = bytesOf(dbPath());
        {
            const QString folder = _folder;
            AppDatabase db([folder] { return folder; });
            await(db.init());
        }
        QCOMPARE(QDir(_folder).entryList({u"*.bak"_s}), QStringList());
        // In SQLite's rollback journal mode a write transaction also changes a counter in the file
        // header, so even a version rewritten with the same number would show.
        QCOMPARE(bytesOf(dbPath()), file);
    }

    // A step that fails leaves the archive exactly at the version it had, and says so.
    void aFailingStepIsRolledBack()
    {
        makeFirstVersion();
        const QStringList before = contents(dbPath());
        QList<Migrations::Step> steps = Migrations::steps();
        // The first two statements succeed and leave traces to look for, a new table and changed
        // names; the third names a table that does not exist. SQLite undoes a CREATE TABLE with
        // its transaction, as it does an UPDATE.
        steps.append({u"a step that fails halfway"_s, [](QSqlDatabase &db) {
                          Sql::run(db, u"CREATE TABLE employee_notes (id INTEGER PRIMARY KEY)"_s);
                          Sql::run(db, u"UPDATE employees SET fullName = 'تغيّر'"_s);
                          Sql::run(db, u"INSERT INTO no_such_table VALUES (1)"_s);
                      }});
        const QString folder = _folder;
        {
            AppDatabase db([folder] { return folder; }, steps);
            try {
                await(db.init());
                QFAIL("a failing step was taken for done");
            } catch (const AppError &e) {
                // The version in the message equals the number of steps, the failing one being
                // last: with five steps before it, 6. The clerk reads this text, while the SQL
                // cause is kept in the detail.
                QVERIFY2(e.text().startsWith(
                             u"تعذر تحديث قاعدة البيانات إلى الإصدار %1، وبقيت كما كانت: "_s.arg(
                                 steps.size())),
                    qPrintable(e.text()));
                QVERIFY2(e.detail().contains(u"no_such_table"_s), qPrintable(e.detail()));
            }
        }
        // The earlier steps were committed and still left the values of these six tables alone, so
        // the full list can be compared.
        QCOMPARE(contents(dbPath()), before);
        SideConnection side(dbPath());
        // The steps before it stand, each its own transaction; the failing one left nothing.
        QCOMPARE(side.value(u"PRAGMA user_version"_s).toInt(), steps.size() - 1);
        QCOMPARE(side.value(u"SELECT COUNT(*) FROM sqlite_master WHERE name = 'employee_notes'"_s)
                     .toInt(),
            0);
    }

    // A migration ended inside its step (a power cut) leaves the old version whole; the next
    // start moves it forward.
    void aMigrationCutOffLeavesTheOldVersion()
    {
        makeFirstVersion();
        const QStringList before = contents(dbPath());
        QProcess cut;
        // A process of its own is needed, since ending inside a step takes the whole process with
        // it.
        cut.start(QString::fromUtf8(MIGRATION_CUT), {_folder});
        QVERIFY(cut.waitForFinished(60000));
        QCOMPARE(cut.exitCode(), 3); // ended inside the step, not before
        QVERIFY(QFile::exists(dbPath() + u"-journal"_s)); // the step was writing

        // Opening the archive makes SQLite play the leftover journal back and remove it, so the
        // journal had to be looked for before this line.
        QCOMPARE(contents(dbPath()), before);
        // The program's own steps were committed before the cut and just the added one is undone,
        // so the archive stands at their latest version, not at 1.
        const int untilTheCut = Migrations::latest(Migrations::steps());
        {
            SideConnection side(dbPath());
            QCOMPARE(side.value(u"PRAGMA user_version"_s).toInt(), untilTheCut);
            QCOMPARE(
                side.value(u"SELECT COUNT(*) FROM sqlite_master WHERE name = 'employee_notes'"_s)
                    .toInt(),
                0);
        }
        const QString folder = _folder;
        AppDatabase db([folder] { return folder; }, Migrations::steps() + QList {notesTable()});
        await(db.init());
        QCOMPARE(await(db.count(Table::Employees)), 2);
        // The database object lives on to the end of this test, so it is closed explicitly before
        // the file is read from outside.
        await(db.close());
        QCOMPARE(SideConnection(dbPath()).value(u"PRAGMA user_version"_s).toInt(), untilTheCut + 1);
        QCOMPARE(contents(dbPath()), before);
    }

    // A newer archive is refused and left exactly as it is: no step, no copy.
    void aNewerArchiveIsRefusedUntouched()
    {
        makeFirstVersion();
        // 7 has to stay above the program's latest version for this test to mean anything. The
        // temporary connection ends with the statement, before the bytes are read below.
        SideConnection(dbPath()).exec(u"PRAGMA user_version = 7"_s);
        const QByteArray file = bytesOf(dbPath());
        const QString folder = _folder;
        AppDatabase db([folder] { return folder; });
        try {
            await(db.init());
            QFAIL("a newer archive was opened");
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::NewerVersion);
        }
        QCOMPARE(bytesOf(dbPath()), file);
        QCOMPARE(QDir(_folder).entryList({u"*.bak"_s}), QStringList());
    }
};

QTEST_GUILESS_MAIN(MigrationsTest)
#include "tst_migrations.moc"
