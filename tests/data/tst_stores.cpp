#include "app_database.h"
#include "app_error.h"
#include "audit_store.h"
#include "document_store.h"
#include "employee_store.h"
#include "letter_store.h"
#include "reply_deadline.h"
#include "session.h"
#include "settings_store.h"
#include "side_connection.h"
#include "small_volume.h"
#include "test_home.h"
#include "user_store.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Settings = QHash<QString, QString>;

Row employee(const QString &name, const QVariant &number = {})
{
    return Row {{u"fullName"_s, name}, {u"employeeNo"_s, number},
        {u"createdAt"_s, u"2024-05-01T00:00:00.000"_s},
        {u"updatedAt"_s, u"2024-05-01T00:00:00.000"_s}};
}

Row letter(const QString &number)
{
    return Row {{u"bookNo"_s, number}, {u"subject"_s, u"موضوع"_s}, {u"createdAt"_s, u"2024"_s}};
}

Row user(const QString &name)
{
    return Row {{u"username"_s, name}, {u"fullName"_s, u"الموظف "_s + name},
        {u"passwordHash"_s, u"x"_s}, {u"role"_s, u"hr"_s}, {u"createdAt"_s, u"2024"_s}};
}

} // namespace

class StoresTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> _home;
    std::unique_ptr<AppDatabase> _db;
    QString _folder;

    AppDatabase &db() { return *_db; }
    QString dbPath() const { return QDir(_folder).filePath(u"archive.db"_s); }
    Rows log() { return await(db().auditLog().list(100)); }

    // Each change the stores make, by name, on a database with one employee, one letter and
    // one document already there.
    QFuture<void> change(const QString &what)
    {
        if (what == u"add employee"_s)
            return db().employees().add(employee(u"جديد"_s)).then([](qint64) {});
        if (what == u"edit employee"_s) return db().employees().update(1, employee(u"معدل"_s));
        if (what == u"delete employee"_s) return db().employees().remove(1, u"أحمد"_s);
        if (what == u"add letter"_s)
            return db().letters(false).add(letter(u"9"_s)).then([](qint64) {});
        if (what == u"edit letter"_s) return db().letters(true).update(1, letter(u"8"_s));
        if (what == u"delete letter"_s) return db().letters(true).remove(1, u"7"_s);
        if (what == u"add document"_s)
            return db()
                .documents()
                .add(
                    Row {{u"category"_s, u"أمر"_s}, {u"title"_s, u"ث"_s}, {u"createdAt"_s, u"1"_s}})
                .then([](qint64) {});
        if (what == u"delete document"_s) return db().documents().remove(1, u"وثيقة"_s);
        if (what == u"await a reply"_s)
            return db().letters(true).update(1, letter(u"7"_s), u"2024-06-01T00:00:00.000"_s);
        if (what == u"add letter awaiting a reply"_s)
            return db()
                .letters(true)
                .add(letter(u"10"_s), u"2024-06-01T00:00:00.000"_s)
                .then([](qint64) {});
        if (what == u"settings"_s)
            return db().settings().set(
                {{u"replyDays.urgent"_s, u"5"_s}}, u"مهل الرد بالأيام: عاجل 5"_s);
        return db().users().add(user(u"clerk"_s)).then([](qint64) {});
    }

    QStringList everything()
    {
        QStringList out;
        SideConnection side(dbPath());
        for (const QString &table : {u"employees"_s, u"incoming_books"_s, u"outgoing_books"_s,
                 u"documents"_s, u"users"_s, u"audit_log"_s, u"reply_deadlines"_s, u"settings"_s})
            out.append(side.value(u"SELECT group_concat(id || ':' || COALESCE(%1, '-'), ',') FROM "
                                  "%2"_s.arg(table == u"employees"_s      ? u"fullName"_s
                                          : table == u"documents"_s       ? u"employeeId"_s
                                          : table == u"users"_s           ? u"username"_s
                                          : table == u"audit_log"_s       ? u"details"_s
                                          : table == u"reply_deadlines"_s ? u"replyDue"_s
                                          : table == u"settings"_s        ? u"value"_s
                                                                          : u"bookNo"_s,
                                      table))
                           .toString());
        return out;
    }

private slots:
    void init()
    {
        _home = std::make_unique<TestHome>();
        _folder = QDir(_home->path()).filePath(u"data"_s);
        const QString folder = _folder;
        _db = std::make_unique<AppDatabase>([folder] { return folder; });
        await(db().init());
        Session::setUser(
            Row {{u"id"_s, qint64(1)}, {u"fullName"_s, u"مدير النظام"_s}, {u"role"_s, u"admin"_s}});
        await(db().insert(Table::Employees, employee(u"أحمد"_s, u"E-1"_s)));
        await(db().insert(Table::IncomingBooks, letter(u"7"_s)));
        await(db().insert(Table::Documents,
            Row {{u"employeeId"_s, qint64(1)}, {u"category"_s, u"أمر"_s}, {u"title"_s, u"وثيقة"_s},
                {u"createdAt"_s, u"2024"_s}}));
    }
    void cleanup()
    {
        _db.reset();
        _home.reset();
        Session::setUser(std::nullopt);
    }

    void changesOfEveryStore_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("entity");
        QTest::addColumn<QString>("details");
        QTest::newRow("add employee")
            << u"add employee"_s << u"إضافة"_s << u"الموظفون"_s << u"إضافة الموظف جديد"_s;
        QTest::newRow("edit employee")
            << u"edit employee"_s << u"تعديل"_s << u"الموظفون"_s << u"تعديل الموظف معدل"_s;
        QTest::newRow("delete employee")
            << u"delete employee"_s << u"حذف"_s << u"الموظفون"_s << u"حذف الموظف أحمد"_s;
        QTest::newRow("add letter")
            << u"add letter"_s << u"إضافة"_s << u"الصادر"_s << u"إضافة الكتاب رقم 9"_s;
        QTest::newRow("edit letter")
            << u"edit letter"_s << u"تعديل"_s << u"الوارد"_s << u"تعديل الكتاب رقم 8"_s;
        QTest::newRow("delete letter")
            << u"delete letter"_s << u"حذف"_s << u"الوارد"_s << u"حذف الكتاب رقم 7"_s;
        QTest::newRow("add document")
            << u"add document"_s << u"إضافة"_s << u"الوثائق"_s << u"أرشفة وثيقة ث"_s;
        QTest::newRow("delete document")
            << u"delete document"_s << u"حذف"_s << u"الوثائق"_s << u"حذف الوثيقة وثيقة"_s;
        QTest::newRow("add user") << u"add user"_s << u"إضافة"_s << u"المستخدمون"_s
                                  << u"إضافة المستخدم clerk"_s;
        QTest::newRow("await a reply")
            << u"await a reply"_s << u"تعديل"_s << u"الوارد"_s << u"تعديل الكتاب رقم 7"_s;
        QTest::newRow("add letter awaiting a reply")
            << u"add letter awaiting a reply"_s << u"إضافة"_s << u"الوارد"_s
            << u"إضافة الكتاب رقم 10"_s;
        QTest::newRow("settings") << u"settings"_s << u"تعديل"_s << u"الإعدادات"_s
                                  << u"مهل الرد بالأيام: عاجل 5"_s;
    }
    // Each change and its audit record commit together: when the record cannot be written,
    // nothing of the change is there either; when it can, exactly one record tells of it.
    void changesOfEveryStore()
    {
        QFETCH(QString, what);
        QFETCH(QString, action);
        QFETCH(QString, entity);
        QFETCH(QString, details);
        const QStringList before = everything();
        QCOMPARE(SideConnection(dbPath()).exec(u"CREATE TRIGGER refuse BEFORE INSERT ON "
                                               "audit_log BEGIN SELECT RAISE(ABORT, 'no'); END"_s),
            QString());
        try {
            await(change(what));
            QFAIL("a change was made without its audit record");
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::Refused);
        }
        QCOMPARE(everything(), before);

        QCOMPARE(SideConnection(dbPath()).exec(u"DROP TRIGGER refuse"_s), QString());
        await(change(what));
        QVERIFY(everything() != before);
        const Rows records = log();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().text(u"action"_s), action);
        QCOMPARE(records.first().text(u"entity"_s), entity);
        QCOMPARE(records.first().text(u"details"_s), details);
        QCOMPARE(records.first().text(u"userName"_s), u"مدير النظام"_s);
        QCOMPARE(records.first().integer(u"userId"_s), qint64(1));
    }

    // An incoming letter's due date is listed with it, changed or cleared with it, and goes
    // when the letter goes; outgoing letters and the six tables are untouched by it.
    void aReplyDeadlineFollowsItsLetter()
    {
        LetterStore &incoming = db().letters(true);
        const QString june = u"2024-06-01T00:00:00.000"_s;
        const qint64 id = await(incoming.add(letter(u"11"_s), june));
        const auto dueOf = [&](qint64 letterId) {
            for (const Row &r : await(incoming.list(QString(), 50)))
                if (r.integer(u"id"_s) == letterId) return r.value(u"replyDue"_s);
            return QVariant(u"absent"_s);
        };
        QCOMPARE(dueOf(id), QVariant(june));
        QVERIFY(dueOf(1).isNull()); // a letter that awaits nothing
        // Found by a search as well, with its due date.
        const Rows found = await(incoming.list(u"11"_s, 50));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().text(u"replyDue"_s), june);

        await(incoming.update(id, letter(u"11"_s), u"2024-07-01T00:00:00.000"_s));
        QCOMPARE(dueOf(id), QVariant(u"2024-07-01T00:00:00.000"_s));
        await(incoming.update(id, letter(u"11"_s), std::nullopt));
        QVERIFY(dueOf(id).isNull());
        QCOMPARE(
            SideConnection(dbPath()).value(u"SELECT COUNT(*) FROM reply_deadlines"_s).toInt(), 0);

        await(incoming.update(id, letter(u"11"_s), june));
        await(incoming.remove(id, u"11"_s));
        QCOMPARE(
            SideConnection(dbPath()).value(u"SELECT COUNT(*) FROM reply_deadlines"_s).toInt(), 0);
        await(db().letters(false).add(letter(u"12"_s)));
        QVERIFY(!await(db().letters(false).list(QString(), 50)).value(0).contains(u"replyDue"_s));
    }

    // The days per priority, from the office's settings where they make sense.
    void replyDeadlineRules_data()
    {
        QTest::addColumn<Settings>("settings");
        QTest::addColumn<QString>("priority");
        QTest::addColumn<QString>("received");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("due");
        const QString none;
        const Settings defaults;
        QTest::newRow("urgent, from the day received")
            << defaults << u"عاجل"_s << u"2024-05-10T00:00:00.000"_s << u"2024-05-01"_s
            << u"2024-05-13T00:00:00.000"_s;
        QTest::newRow("secret and urgent")
            << defaults << u"سري وعاجل"_s << none << u"2024-05-01T00:00:00.000"_s
            << u"2024-05-04T00:00:00.000"_s;
        QTest::newRow("secret, from the letter's date")
            << defaults << u"سري"_s << none << u"2024-05-01T00:00:00.000"_s
            << u"2024-05-08T00:00:00.000"_s;
        QTest::newRow("ordinary, across a month")
            << defaults << u"اعتيادي"_s << u"2024-02-20T00:00:00.000"_s << none
            << u"2024-03-05T00:00:00.000"_s;
        QTest::newRow("no priority counts as ordinary")
            << defaults << QString() << u"2024-05-01T00:00:00.000"_s << none
            << u"2024-05-15T00:00:00.000"_s;
        QTest::newRow("an unreadable received date falls back to the letter's")
            << defaults << u"عاجل"_s << u"2024-13-45"_s << u"2024-01-05"_s
            << u"2024-01-08T00:00:00.000"_s;
        QTest::newRow("no readable date counts from today")
            << defaults << u"عاجل"_s << u"2024-13-45"_s << u"01/05/2024"_s
            << u"2030-01-04T00:00:00.000"_s;
        QTest::newRow("the office's own days")
            << Settings {{u"replyDays.urgent"_s, u"1"_s}} << u"عاجل"_s
            << u"2024-05-10T00:00:00.000"_s << none << u"2024-05-11T00:00:00.000"_s;
        QTest::newRow("a setting that is no number keeps the default")
            << Settings {{u"replyDays.secret"_s, u"أسبوع"_s}} << u"سري"_s
            << u"2024-05-10T00:00:00.000"_s << none << u"2024-05-17T00:00:00.000"_s;
        QTest::newRow("a negative setting keeps the default")
            << Settings {{u"replyDays.normal"_s, u"-4"_s}} << u"اعتيادي"_s
            << u"2024-05-10T00:00:00.000"_s << none << u"2024-05-24T00:00:00.000"_s;
    }
    void replyDeadlineRules()
    {
        QFETCH(Settings, settings);
        QFETCH(QString, priority);
        QFETCH(QString, received);
        QFETCH(QString, written);
        QFETCH(QString, due);
        const auto optional
            = [](const QString &t) { return t.isNull() ? std::nullopt : std::optional(t); };
        QCOMPARE(ReplyDeadline::proposed(ReplyDeadline::daysFrom(settings), priority,
                     optional(received), optional(written), QDate(2030, 1, 1)),
            due);
    }
    void replyDeadlineFromToday()
    {
        QCOMPARE(ReplyDeadline::proposed(ReplyDeadline::daysFrom({}), u"عاجل"_s, std::nullopt,
                     std::nullopt, QDate(2024, 12, 30)),
            u"2025-01-02T00:00:00.000"_s);
        // A due date before the letter's own date is refused; the same day and unreadable
        // dates are not.
        QCOMPARE(ReplyDeadline::problem(u"2024-04-30T00:00:00.000"_s, u"2024-05-01"_s),
            std::optional(u"موعد الرد يسبق تاريخ الكتاب"_s));
        QCOMPARE(ReplyDeadline::problem(u"2024-05-01T00:00:00.000"_s, u"2024-05-01T09:30"_s),
            std::nullopt);
        QCOMPARE(
            ReplyDeadline::problem(u"2024-04-30T00:00:00.000"_s, u"غير معروف"_s), std::nullopt);
        QCOMPARE(ReplyDeadline::problem(u"2024-04-30T00:00:00.000"_s, std::nullopt), std::nullopt);
    }

    void settingsAreKeptByName()
    {
        QCOMPARE(await(db().settings().all()), (QHash<QString, QString> {}));
        await(db().settings().set(
            {{u"replyDays.urgent"_s, u"2"_s}, {u"replyDays.secret"_s, u"9"_s}}, u"مهل الرد"_s));
        await(db().settings().set({{u"replyDays.urgent"_s, u"4"_s}}, u"مهل الرد"_s));
        QCOMPARE(await(db().settings().all()),
            (QHash<QString, QString> {
                {u"replyDays.urgent"_s, u"4"_s}, {u"replyDays.secret"_s, u"9"_s}}));
        QCOMPARE(ReplyDeadline::daysFrom(await(db().settings().all())).value(u"سري"_s), 9);
    }

    // A value that must be unique, taken: the clerk reads which, in Arabic; SQLite's English
    // is for the log.
    void takenValuesAreSaidInArabic()
    {
        // SQLite's own words go to the log, once.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(
                u"^database error 2067 UNIQUE constraint failed: employees.employeeNo"_s));
        try {
            await(db().employees().add(employee(u"آخر"_s, u"E-1"_s)));
            QFAIL("a second employee took the staff number");
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::Duplicate);
            QCOMPARE(e.text(), u"الرقم الوظيفي مستخدم لموظف آخر"_s);
            QVERIFY(e.detail().contains(u"employees.employeeNo"_s));
        }
        try {
            await(db().users().add(user(u"admin"_s)));
            QFAIL("a second account took the user name");
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::Duplicate);
            QCOMPARE(e.text(), u"اسم المستخدم مستخدم لحساب آخر"_s);
        }
        QCOMPARE(log().size(), 0);
    }

    void aFullDiskIsSaidToBeFull()
    {
        if (!SmallVolume::available()) QSKIP("mounting a small file system needs root");
        _db.reset();
        const QString folder = QDir(_home->path()).filePath(u"small"_s);
        SmallVolume volume(folder, 512 * 1024);
        QVERIFY(volume.isMounted());
        AppDatabase small([folder] { return folder; });
        await(small.init());
        Row big = employee(u"ملف كبير"_s);
        big.set(u"jobNotes"_s, QString(400 * 1024, QChar(u'x')));
        QString text;
        for (int i = 0; i < 4 && text.isEmpty(); ++i) {
            try {
                await(small.employees().add(big));
            } catch (const AppError &e) {
                QCOMPARE(e.kind(), AppError::Kind::DiskFull);
                text = e.text();
            }
        }
        QCOMPARE(text, AppError::reason(AppError::Kind::DiskFull));
    }

    // Two changes sent at once, as two pages would: both are kept, in the order they were
    // made.
    void twoWritesRacingKeepBoth()
    {
        QFuture<qint64> first = db().employees().add(employee(u"الأول"_s));
        QFuture<qint64> second = db().employees().add(employee(u"الثاني"_s));
        const qint64 a = await(std::move(first));
        const qint64 b = await(std::move(second));
        QVERIFY(b > a);
        QCOMPARE((*await(db().employees().get(a))).text(u"fullName"_s), u"الأول"_s);
        QCOMPARE((*await(db().employees().get(b))).text(u"fullName"_s), u"الثاني"_s);
        QCOMPARE(log().size(), 2);
    }
};

QTEST_GUILESS_MAIN(StoresTest)
#include "tst_stores.moc"
