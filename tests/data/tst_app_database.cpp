#include "app_database.h"
#include "app_error.h"
#include "date_text.h"
#include "passwords.h"
#include "session.h"
#include "test_home.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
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
    explicit Inspector(const QString &path)
    {
        _db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"inspector"_s);
        _db.setDatabaseName(path);
        if (!_db.open()) qFatal("cannot open %s", qPrintable(path));
    }
    ~Inspector()
    {
        _db.close();
        _db = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"inspector"_s);
    }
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
        return r.isEmpty() ? QVariant() : r.first().value(0);
    }
    void exec(const QString &sql) { rows(sql); }

private:
    QSqlDatabase _db;
};

Row employee(const QString &name, const QVariant &employeeNo = {})
{
    const QString now = u"2024-05-01T10:00:00.000"_s;
    return Row {{u"fullName"_s, name}, {u"employeeNo"_s, employeeNo}, {u"createdAt"_s, now},
        {u"updatedAt"_s, now}};
}

QString sqlError(const std::function<void()> &f)
{
    return errorText(f);
}

} // namespace

class AppDatabaseTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> _home;
    std::unique_ptr<AppDatabase> _db;
    QString _folder;

    AppDatabase &db() { return *_db; }
    QString dbPath() const { return QDir(_folder).filePath(u"archive.db"_s); }
    qint64 addUser(const QString &username, const QString &hash, qint64 active = 1)
    {
        return await(db().insert(Table::Users,
            Row {{u"username"_s, username}, {u"fullName"_s, u"مستخدم "_s + username},
                {u"passwordHash"_s, hash}, {u"role"_s, u"hr"_s}, {u"active"_s, active},
                {u"createdAt"_s, u"2024-01-01T00:00:00.000"_s}}));
    }

private slots:
    void init()
    {
        _home = std::make_unique<TestHome>();
        _folder = QDir(_home->path()).filePath(u"appdata/employee_archive_system"_s);
        const QString folder = _folder;
        _db = std::make_unique<AppDatabase>([folder]() { return folder; });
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
        QVERIFY(!QDir(_folder).exists());
        await(db().init());
        QCOMPARE(db().path(), dbPath());
        QVERIFY(QFile::exists(dbPath()));

        Inspector file(dbPath());
        QCOMPARE(file.scalar(u"PRAGMA user_version"_s).toInt(), 1);
        const auto tables = file.rows(
            u"SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
            "ORDER BY rowid"_s);
        QStringList tableNames;
        for (const auto &t : tables)
            tableNames.append(t.value(0).toString());
        QCOMPARE(tableNames,
            (QStringList {u"users"_s, u"employees"_s, u"incoming_books"_s, u"outgoing_books"_s,
                u"documents"_s, u"audit_log"_s}));
        for (Table t : {Table::Users, Table::Employees, Table::IncomingBooks, Table::OutgoingBooks,
                 Table::Documents, Table::AuditLog}) {
            QStringList columns;
            for (const auto &c : file.rows(u"PRAGMA table_info(%1)"_s.arg(Schema::tableName(t))))
                columns.append(c.value(1).toString());
            QCOMPARE(columns, Schema::columns(t));
        }
        const auto indexes = file.rows(
            u"SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
            "ORDER BY rowid"_s);
        QCOMPARE(indexes.size(), 4);
        QCOMPARE(indexes.at(0), (QVariantList {u"idx_employee_name"_s, u"employees"_s}));
        QCOMPARE(indexes.at(1), (QVariantList {u"idx_employee_no"_s, u"employees"_s}));
        QCOMPARE(indexes.at(2), (QVariantList {u"idx_incoming_no"_s, u"incoming_books"_s}));
        QCOMPARE(indexes.at(3), (QVariantList {u"idx_outgoing_no"_s, u"outgoing_books"_s}));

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
        QVERIFY(Passwords::verify(u"admin123"_s, admin.value(3).toString()));
        QCOMPARE(admin.value(4).toString(), u"admin"_s);
        QCOMPARE(admin.value(5).toLongLong(), 1);
        QVERIFY(DateText::parse(admin.value(6).toString()));
    }

    void reopeningChangesNothing()
    {
        await(db().init());
        await(db().init()); // already open: returns at once
        const QByteArray firstHash
            = await(db().activeUserById(1))->text(u"passwordHash"_s).toUtf8();

        // A new run on the same file, and a reopen after close, run no create step.
        _db.reset();
        const QString folder = _folder;
        _db = std::make_unique<AppDatabase>([folder]() { return folder; });
        await(db().init());
        await(db().close());
        QCOMPARE(await(db().count(Table::Users)), 1); // reopens by itself
        QCOMPARE(await(db().activeUserById(1))->text(u"passwordHash"_s).toUtf8(), firstHash);

        Inspector file(dbPath());
        QCOMPARE(file.scalar(u"PRAGMA user_version"_s).toInt(), 1);
    }

    void foreignKeysAreOnAfterEveryOpen()
    {
        await(db().init());
        await(db().close());
        const QString error = sqlError([&] {
            await(db().insert(Table::Documents,
                Row {{u"employeeId"_s, qint64(999)}, {u"category"_s, u"أمر إداري"_s},
                    {u"title"_s, u"كتاب"_s}, {u"createdAt"_s, u"2024-01-01"_s}}));
        });
        QCOMPARE(error, u"FOREIGN KEY constraint failed"_s);
    }

    void failedCreateLeavesNoPartialSchema()
    {
        // A file at version 0 that already has the last table: the first five tables are
        // created before the sixth fails, and all five must be rolled back.
        QDir().mkpath(_folder);
        {
            Inspector file(dbPath());
            file.exec(u"CREATE TABLE audit_log (x TEXT)"_s);
        }
        const QString error = sqlError([&] { await(db().init()); });
        QCOMPARE(error, u"table audit_log already exists"_s);

        Inspector file(dbPath());
        QCOMPARE(file.scalar(u"PRAGMA user_version"_s).toInt(), 0);
        QCOMPARE(file.scalar(u"SELECT group_concat(name) FROM sqlite_master"_s).toString(),
            u"audit_log"_s);
    }

    void unopenableFileFailsWithSqliteText()
    {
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
        QVERIFY(a > 0 && b > a);
        await(db().insert(Table::Employees, employee(u"علي حسن"_s, u"E-1"_s)));
        QCOMPARE(sqlError([&] {
            await(db().insert(Table::Employees, employee(u"علي آخر"_s, u"E-1"_s)));
        }),
            u"UNIQUE constraint failed: employees.employeeNo"_s);
        QCOMPARE(sqlError([&] { addUser(u"admin"_s, u"x"_s); }),
            u"UNIQUE constraint failed: users.username"_s);
        QCOMPARE(sqlError([&] {
            await(db().insert(Table::Employees, Row {{u"fullName"_s, u"x"_s}}));
        }),
            u"NOT NULL constraint failed: employees.createdAt"_s);

        // The employment status default and the column order of a returned row.
        const Rows rows = await(db().query({Table::Employees, u"id = ?"_s, {a}, {}, -1}));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().columns(), Schema::columns(Table::Employees));
        QCOMPARE(rows.first().text(u"employmentStatus"_s), u"على رأس العمل"_s);
        QVERIFY(rows.first().isNull(u"employeeNo"_s));

        // Deleting an employee keeps the documents and clears their link.
        for (int i = 0; i < 2; ++i)
            await(db().insert(Table::Documents,
                Row {{u"employeeId"_s, a}, {u"category"_s, u"شهادة"_s},
                    {u"title"_s, u"وثيقة %1"_s.arg(i)}, {u"createdAt"_s, u"2024-01-01"_s}}));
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
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expectedUser");
        QTest::newRow("right password") << u"admin"_s << u"admin123"_s << u"admin"_s;
        QTest::newRow("name trimmed") << u"  admin \t"_s << u"admin123"_s << u"admin"_s;
        QTest::newRow("name is case-sensitive") << u"Admin"_s << u"admin123"_s << QString();
        QTest::newRow("password exact, not trimmed") << u"admin"_s << u"admin123 "_s << QString();
        QTest::newRow("wrong password") << u"admin"_s << u"admin"_s << QString();
        QTest::newRow("unknown user") << u"nobody"_s << u"admin123"_s << QString();
        QTest::newRow("inactive account") << u"old"_s << u"secret"_s << QString();
        QTest::newRow("legacy hash accepted") << u"legacy"_s << u"كلمة سر"_s << u"legacy"_s;
        QTest::newRow("legacy hash, wrong password") << u"legacy"_s << u"كلمة"_s << QString();
        QTest::newRow("SQL in the name") << u"' OR 1=1 --"_s << u"x"_s << QString();
    }
    void loginRules()
    {
        QFETCH(QString, userName);
        QFETCH(QString, password);
        QFETCH(QString, expectedUser);
        await(db().init());
        addUser(u"old"_s, AppDatabase::_hash(u"secret"_s), 0);
        addUser(u"legacy"_s, AppDatabase::_hash(u"كلمة سر"_s));

        const std::optional<Row> user = await(db().login(userName, password));
        QCOMPARE(user.has_value(), !expectedUser.isEmpty());
        if (user) {
            QCOMPARE(user->text(u"username"_s), expectedUser);
            QCOMPARE(user->columns(), Schema::columns(Table::Users));
        }
    }

    void legacyHashIsUpgradedOnFirstLogin()
    {
        await(db().init());
        const qint64 id = addUser(u"legacy"_s, AppDatabase::_hash(u"pass"_s));
        const auto user = await(db().login(u"legacy"_s, u"pass"_s));
        QVERIFY(user);
        const QString stored = user->text(u"passwordHash"_s);
        QVERIFY(stored.startsWith(u"$argon2id$"_s));
        QCOMPARE(await(db().activeUserById(id))->text(u"passwordHash"_s), stored);
        // The upgraded account keeps working, and only with its password.
        QVERIFY(await(db().login(u"legacy"_s, u"pass"_s)));
        QVERIFY(!await(db().login(u"legacy"_s, u"Pass"_s)));
    }

    void activeUserById()
    {
        await(db().init());
        const qint64 off = addUser(u"off"_s, u"x"_s, 0);
        QCOMPARE(await(db().activeUserById(1))->text(u"username"_s), u"admin"_s);
        QVERIFY(!await(db().activeUserById(off)));
        QVERIFY(!await(db().activeUserById(4242)));
    }

    void auditRecordsTheSessionAtTheMomentOfTheCall()
    {
        await(db().init());
        await(db().audit(u"تسجيل خروج"_s, u"المستخدمون"_s, std::nullopt, std::nullopt));
        Session::setUser(await(db().activeUserById(1)));
        await(db().audit(u"إضافة"_s, u"الموظفون"_s, qint64(7), u"أحمد علي"_s));
        Session::setUser(Row {{u"id"_s, qint64(5)}, {u"role"_s, u"hr"_s}}); // no fullName

        await(db().audit(u"حذف"_s, u"الوثائق"_s, qint64(3), std::nullopt));

        const Rows log
            = await(db().all(Table::AuditLog, u"id"_s, AppDatabase::SortOrder::Ascending));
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
        QCOMPARE(counts.integer(u"users"_s), qint64(1));
        QCOMPARE(await(db().count(Table::AuditLog)), 0);
    }

    void insertUpdateDelete()
    {
        await(db().init());
        const qint64 id = await(db().insert(Table::Employees, employee(u"  أحمد  "_s, u"7"_s)));
        QCOMPARE(await(db().update(Table::Employees, id,
                     Row {{u"jobTitle"_s, u"محاسب"_s}, {u"employeeNo"_s, {}}})),
            1);
        const Row stored = await(db().query({Table::Employees, u"id = ?"_s, {id}, {}, 1})).first();
        QCOMPARE(stored.text(u"fullName"_s), u"  أحمد  "_s); // left as given, absent columns kept
        QCOMPARE(stored.text(u"jobTitle"_s), u"محاسب"_s);
        QVERIFY(stored.isNull(u"employeeNo"_s));
        QCOMPARE(stored.text(u"createdAt"_s), u"2024-05-01T10:00:00.000"_s);

        QCOMPARE(await(db().update(Table::Employees, 999, Row {{u"jobTitle"_s, u"x"_s}})), 0);
        QCOMPARE(await(db().deleteRow(Table::Employees, 999)), 0);
        QCOMPARE(await(db().deleteRow(Table::Employees, id)), 1);
        QCOMPARE(await(db().count(Table::Employees)), 0);

        // Row numbers are never reused.
        QCOMPARE(await(db().insert(Table::Employees, employee(u"ب"_s))), id + 1);
    }

    void columnNamesComeOnlyFromTheSchema()
    {
        await(db().init());
        QCOMPARE(sqlError([&] {
            await(db().insert(Table::Employees,
                Row {{u"fullName) VALUES ('x'); DROP TABLE users; --"_s, u"x"_s}}));
        }),
            u"Exception: unknown column fullName) VALUES ('x'); DROP TABLE users; -- in "
            "table employees"_s);
        QVERIFY(!sqlError([&] {
            await(db().all(
                Table::Users, u"id; DROP TABLE users"_s, AppDatabase::SortOrder::Ascending));
        }).isEmpty());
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
        const QList<QVariant> grades = {
            QVariant(), QVariant(), QVariant(), u"  "_s, u"  "_s, u"3"_s, u"3"_s, u" 3"_s, u""_s};
        for (const QVariant &g : grades) {
            Row r = employee(u"x"_s);
            r.set(u"grade"_s, g);
            await(db().insert(Table::Employees, r));
        }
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
        QCOMPARE(got.at(0), std::make_pair(u"غير محدد"_s, qint64(3)));
        QVERIFY(got.contains(std::make_pair(u"غير محدد"_s, qint64(2))));
        QVERIFY(got.contains(std::make_pair(u"3"_s, qint64(2))));
        QVERIFY(got.contains(std::make_pair(u"3"_s, qint64(1))));
        QVERIFY(got.contains(std::make_pair(u"غير محدد"_s, qint64(1))));
        QCOMPARE(got.at(1).second, 2);
        QCOMPARE(got.at(4).second, 1);
    }

    void searchAcrossEverything()
    {
        await(db().init());
        for (int i = 0; i < 150; ++i) {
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
        QCOMPARE(all.size(), 103);
        QCOMPARE(
            all.first().columns(), (QStringList {u"id"_s, u"type"_s, u"title"_s, u"subtitle"_s}));
        QCOMPARE(all.at(0).integer(u"id"_s), qint64(150));
        QCOMPARE(all.at(0).text(u"type"_s), u"موظف"_s);
        QCOMPARE(all.at(0).text(u"subtitle"_s), u"E-149 - مهندس"_s);
        QCOMPARE(all.at(1).text(u"subtitle"_s), u" - "_s);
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
        const Rows found = await(
            db().query({Table::Employees, u"fullName LIKE ?"_s, {u"%م%"_s}, u"id DESC"_s, 1}));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().text(u"fullName"_s), u"محمود"_s);
        const Rows joined = await(db().rawQuery(
            u"SELECT e.fullName, COUNT(d.id) AS n FROM employees e LEFT JOIN documents d "
            "ON d.employeeId = e.id WHERE e.fullName = ? GROUP BY e.id"_s,
            {u"أحمد"_s}));
        QCOMPARE(joined.size(), 1);
        QCOMPARE(joined.first().integer(u"n"_s), qint64(0));
        QCOMPARE(sqlError([&] { await(db().rawQuery(u"SELECT * FROM nowhere"_s)); }),
            u"no such table: nowhere"_s);
    }

    void legacyHashForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hex");
        QTest::newRow("empty")
            << QString() << u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s;
        QTest::newRow("abc")
            << u"abc"_s << u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s;
        QTest::newRow("arabic as UTF-8")
            << u"سلام"_s
            << QString::fromLatin1(QCryptographicHash::hash(
                   QStringLiteral("سلام").toUtf8(), QCryptographicHash::Sha256)
                                       .toHex());
    }
    void legacyHashForm()
    {
        QFETCH(QString, text);
        QFETCH(QString, hex);
        QCOMPARE(AppDatabase::_hash(text), hex);
        QVERIFY(Passwords::isLegacy(AppDatabase::_hash(text)));
    }
};

QTEST_GUILESS_MAIN(AppDatabaseTest)
#include "tst_app_database.moc"
