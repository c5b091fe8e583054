/*
 * Exercises the stores behind AppDatabase, from employees and letters to settings, read texts and
 * the follow-up lists, on each database engine that TestEngine adds. Every test starts from a new
 * database with an administrator logged in and one employee, one incoming letter and one document,
 * inserted directly so that the audit log is still empty. Changes then go through the stores, and
 * their effect is read back through the stores or through TestEngine::Side, which runs SQL on the
 * same database past them. Many checks count audit records or rows left by earlier steps of the
 * same test, so the order of the steps matters.
 */
#include "app_database.h"
#include "app_error.h"
#include "audit_store.h"
#include "date_text.h"
#include "document_store.h"
#include "employee_store.h"
#include "follow_up.h"
#include "letter_store.h"
#include "reply_deadline.h"
#include "session.h"
#include "settings_store.h"
#include "small_volume.h"
#include "test_engine.h"
#include "test_home.h"
#include "text_store.h"
#include "user_store.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Settings = QHash<QString, QString>;

// Without a number the column stays null, and several such employees can exist side by side; two
// with the same number collide on the unique constraint.
Row employee(const QString &name, const QVariant &number = {})
{
    return Row {{u"fullName"_s, name}, {u"employeeNo"_s, number},
        {u"createdAt"_s, u"2024-05-01T00:00:00.000"_s},
        {u"updatedAt"_s, u"2024-05-01T00:00:00.000"_s}};
}

// No status is set, and that counts as open: such a letter awaits its reply as soon as it has a
// due date.
Row letter(const QString &number)
{
    return Row {{u"bookNo"_s, number}, {u"subject"_s, u"موضوع"_s}, {u"createdAt"_s, u"2024"_s}};
}

// No active flag is given, so that column is left to the database.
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
    // Declared after _home and so destroyed before it, the same order that cleanup follows: the
    // database goes before the folder it lives in.
    std::unique_ptr<AppDatabase> _db;
    // Kept so that a test can open a second AppDatabase or a Side on the same data.
    QString _folder;

    AppDatabase &db() { return *_db; }
    QString dbPath() const { return QDir(_folder).filePath(u"archive.db"_s); }
    // The newest record comes first, so first() is the latest change. The limit of 100 is far
    // above what a test here writes.
    Rows log() { return await(db().auditLog().list(100)); }

    // Each change the stores make, by name, on a database with one employee, one letter and
    // one document already there.
    QFuture<void> change(const QString &what)
    {
        // The adds yield the new id; the empty continuation drops it, so that each branch returns
        // a QFuture<void>. An error still passes through to the caller's await.
        if (what == u"add employee"_s)
            return db().employees().add(employee(u"جديد"_s)).then([](qint64) {});
        if (what == u"edit employee"_s) return db().employees().update(1, employee(u"معدل"_s));
        if (what == u"delete employee"_s) return db().employees().remove(1, u"أحمد"_s);
        // letters(false) is the register of outgoing letters and letters(true) that of incoming
        // ones. Ids of 1 in the branches below mean the rows that init inserted.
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
        // The number stays 7, so the due date is the only thing that differs from the stored
        // letter.
        if (what == u"await a reply"_s)
            return db().letters(true).update(
                1, letter(u"7"_s), {.replyDue = u"2024-06-01T00:00:00.000"_s});
        if (what == u"add letter awaiting a reply"_s)
            return db()
                .letters(true)
                .add(letter(u"10"_s), {.replyDue = u"2024-06-01T00:00:00.000"_s})
                .then([](qint64) {});
        if (what == u"set expiry"_s)
            return db().documents().setExpiry(1, u"وثيقة"_s, u"2025-01-31T00:00:00.000"_s);
        if (what == u"add document with expiry"_s)
            return db()
                .documents()
                .add(
                    Row {{u"category"_s, u"أمر"_s}, {u"title"_s, u"ث"_s}, {u"createdAt"_s, u"1"_s}},
                    u"2025-01-31T00:00:00.000"_s)
                .then([](qint64) {});
        // The second argument becomes the details of the audit record word for word.
        if (what == u"settings"_s)
            return db().settings().set(
                {{u"replyDays.urgent"_s, u"5"_s}}, u"مهل الرد بالأيام: عاجل 5"_s);
        // Reached by "add user", but also by a name that matches no branch above, so a new row in
        // the data table needs its own branch or it tests adding a user.
        return db().users().add(user(u"clerk"_s)).then([](qint64) {});
    }

    TestEngine::Side side() { return TestEngine::Side(dbPath()); }

    // A snapshot of ten tables as "id:value" lines, for example "1:أحمد" for the fixture's
    // employee. Each table contributes one telling column, so a change confined to another column
    // goes unseen. COALESCE is needed because joining a null to text gives null in SQL, which
    // would hide the id as well.
    QStringList everything()
    {
        QStringList out;
        TestEngine::Side side(dbPath());
        // The tables that the conditional chain does not name are the two letter registers, which
        // share bookNo. A table added here without its own branch would be asked for that column.
        for (const QString &table : {u"employees"_s, u"incoming_books"_s, u"outgoing_books"_s,
                 u"documents"_s, u"users"_s, u"audit_log"_s, u"reply_deadlines"_s, u"settings"_s,
                 u"reply_links"_s, u"document_expiry"_s})
            out.append(side.column(u"SELECT id || ':' || COALESCE(CAST(%1 AS TEXT), '-') FROM "
                                   "%2 ORDER BY id"_s.arg(table == u"employees"_s ? u"fullName"_s
                                           : table == u"documents"_s              ? u"employeeId"_s
                                           : table == u"users"_s                  ? u"username"_s
                                           : table == u"audit_log"_s              ? u"details"_s
                                           : table == u"reply_deadlines"_s        ? u"replyDue"_s
                                           : table == u"settings"_s               ? u"value"_s
                                           : table == u"reply_links"_s            ? u"incomingId"_s
                                           : table == u"document_expiry"_s        ? u"expiryDate"_s
                                                                                  : u"bookNo"_s,
                                       table)));
        return out;
    }

private slots:
    // Global data: each test below runs once for each row added here, and a test with its own rows
    // runs for each combination.
    void initTestCase_data() { TestEngine::addRows(); }

    // Runs before each data row as well, so one row's changes cannot reach the next. The home must
    // exist before the folder inside it, and the database before its tables.
    void init()
    {
        _home = std::make_unique<TestHome>();
        _folder = QDir(_home->path()).filePath(u"data"_s);
        _db = TestEngine::create(_folder);
        await(db().init());
        // The stores take the author of an audit record from Session, so this id and name are what
        // the records are expected to carry.
        Session::setUser(
            Row {{u"id"_s, qint64(1)}, {u"fullName"_s, u"مدير النظام"_s}, {u"role"_s, u"admin"_s}});
        // insert on the database itself writes no audit record, unlike add on a store. The new
        // tables give each of these three rows the id 1.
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

    // The first column selects the branch of change(); the other three are the action, entity and
    // details that its audit record must hold.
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
        // The stored value has a time part, but the record shows the day alone:
        // 2025-01-31T00:00:00.000 becomes 2025-01-31.
        QTest::newRow("set expiry") << u"set expiry"_s << u"تعديل"_s << u"الوثائق"_s
                                    << u"تاريخ انتهاء الوثيقة وثيقة: 2025-01-31"_s;
        // The document and its expiry date are two rows in two tables, yet one record is expected,
        // with the same text as for a document without a date.
        QTest::newRow("add document with expiry")
            << u"add document with expiry"_s << u"إضافة"_s << u"الوثائق"_s << u"أرشفة وثيقة ث"_s;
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
        // Side gives the error text of its statement, so an empty text means that it worked. From
        // here on the database itself rejects audit rows, which makes the record fail while the
        // change alone would succeed.
        QCOMPARE(side().refuseInserts(u"audit_log"_s), QString());
        try {
            await(change(what));
            QFAIL("a change was made without its audit record");
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::Refused);
        }
        // The snapshot covers the side tables too, so a due date or an expiry date left behind by
        // a half-made change would show.
        QCOMPARE(everything(), before);

        QCOMPARE(side().allowInserts(u"audit_log"_s), QString());
        // The very same change again. It can succeed with one record only if the refused attempt
        // left neither rows nor records.
        await(change(what));
        // Guards the comparison above: a change that the snapshot cannot see would pass that check
        // without proving anything.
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
        const qint64 id = await(incoming.add(letter(u"11"_s), {.replyDue = june}));
        // Gives null for a letter that is listed without a due date and the text "absent" for one
        // that is not listed. Without that difference, a letter missing from the list would pass
        // the isNull checks.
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

        await(incoming.update(id, letter(u"11"_s), {.replyDue = u"2024-07-01T00:00:00.000"_s}));
        QCOMPARE(dueOf(id), QVariant(u"2024-07-01T00:00:00.000"_s));
        // The options of an update replace what was stored rather than add to it. Leaving out
        // replyDue clears the date, so a caller who wants to keep it must pass it again.
        await(incoming.update(id, letter(u"11"_s), {}));
        QVERIFY(dueOf(id).isNull());
        // Clearing removes the row itself; no row with an empty date stays behind.
        QCOMPARE(side().value(u"SELECT COUNT(*) FROM reply_deadlines"_s).toInt(), 0);

        // The date is set again first, so that removing the letter has a deadline row to take
        // along.
        await(incoming.update(id, letter(u"11"_s), {.replyDue = june}));
        await(incoming.remove(id, u"11"_s));
        QCOMPARE(side().value(u"SELECT COUNT(*) FROM reply_deadlines"_s).toInt(), 0);
        await(db().letters(false).add(letter(u"12"_s)));
        // contains, not isNull: rows of outgoing letters must lack the column altogether.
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
        // A null text, turned into "not given" by the test body.
        const QString none;
        const Settings defaults;
        // Three days for an urgent letter: received on the 10th, due on the 13th. The letter's own
        // date, the 1st, is ignored when a received date can be read.
        QTest::newRow("urgent, from the day received")
            << defaults << u"عاجل"_s << u"2024-05-10T00:00:00.000"_s << u"2024-05-01"_s
            << u"2024-05-13T00:00:00.000"_s;
        // Urgent wins over secret: the 1st plus 3 days is the 4th, where secret alone would give
        // the 8th.
        QTest::newRow("secret and urgent")
            << defaults << u"سري وعاجل"_s << none << u"2024-05-01T00:00:00.000"_s
            << u"2024-05-04T00:00:00.000"_s;
        QTest::newRow("secret, from the letter's date")
            << defaults << u"سري"_s << none << u"2024-05-01T00:00:00.000"_s
            << u"2024-05-08T00:00:00.000"_s;
        // Fourteen days from 20 February 2024: nine reach the 29th of that leap year, five more
        // reach 5 March.
        QTest::newRow("ordinary, across a month")
            << defaults << u"اعتيادي"_s << u"2024-02-20T00:00:00.000"_s << none
            << u"2024-03-05T00:00:00.000"_s;
        QTest::newRow("no priority counts as ordinary")
            << defaults << QString() << u"2024-05-01T00:00:00.000"_s << none
            << u"2024-05-15T00:00:00.000"_s;
        QTest::newRow("an unreadable received date falls back to the letter's")
            << defaults << u"عاجل"_s << u"2024-13-45"_s << u"2024-01-05"_s
            << u"2024-01-08T00:00:00.000"_s;
        // Month 13 does not exist and the form with slashes is not read, so the count starts from
        // the today that the test passes in: 1 January 2030 plus 3 days.
        QTest::newRow("no readable date counts from today")
            << defaults << u"عاجل"_s << u"2024-13-45"_s << u"01/05/2024"_s
            << u"2030-01-04T00:00:00.000"_s;
        // One day from the setting in place of three: the 10th gives the 11th.
        QTest::newRow("the office's own days")
            << Settings {{u"replyDays.urgent"_s, u"1"_s}} << u"عاجل"_s
            << u"2024-05-10T00:00:00.000"_s << none << u"2024-05-11T00:00:00.000"_s;
        // The word is no number, so the 7 days for secret stay: the 10th gives the 17th.
        QTest::newRow("a setting that is no number keeps the default")
            << Settings {{u"replyDays.secret"_s, u"أسبوع"_s}} << u"سري"_s
            << u"2024-05-10T00:00:00.000"_s << none << u"2024-05-17T00:00:00.000"_s;
        // A negative count would put the due date before the day received. The 14 days for
        // ordinary letters apply instead: the 10th gives the 24th.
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
        // Tests for null, not for empty: a null text means that the date was not given at all.
        const auto optional
            = [](const QString &t) { return t.isNull() ? std::nullopt : std::optional(t); };
        // Today is fixed in 2030, far from the other dates, so a result in 2030 shows that neither
        // of the letter's dates was used.
        QCOMPARE(ReplyDeadline::proposed(ReplyDeadline::daysFrom(settings), priority,
                     optional(received), optional(written), QDate(2030, 1, 1)),
            due);
    }
    void replyDeadlineFromToday()
    {
        // Three days from 30 December cross into the next year, and no settings at all means the
        // defaults.
        QCOMPARE(ReplyDeadline::proposed(ReplyDeadline::daysFrom({}), u"عاجل"_s, std::nullopt,
                     std::nullopt, QDate(2024, 12, 30)),
            u"2025-01-02T00:00:00.000"_s);
        // A due date before the letter's own date is refused; the same day and unreadable
        // dates are not.
        QCOMPARE(ReplyDeadline::problem(u"2024-04-30T00:00:00.000"_s, u"2024-05-01"_s),
            std::optional(u"موعد الرد يسبق تاريخ الكتاب"_s));
        // The letter's time, 09:30, is later than the midnight of the due date, so the two must be
        // compared as days.
        QCOMPARE(ReplyDeadline::problem(u"2024-05-01T00:00:00.000"_s, u"2024-05-01T09:30"_s),
            std::nullopt);
        QCOMPARE(
            ReplyDeadline::problem(u"2024-04-30T00:00:00.000"_s, u"غير معروف"_s), std::nullopt);
        QCOMPARE(ReplyDeadline::problem(u"2024-04-30T00:00:00.000"_s, std::nullopt), std::nullopt);
    }

    // A reply marks the letter it answers "مكتمل" (not an archived one, nor one reopened since
    // the link was made), audited as an edit of it; the links read both ways, several replies
    // to one letter are kept, a link is removed with the reply's next save, and a deleted letter
    // leaves its replies with its number and no letter.
    void aReplyAnswersItsLetter()
    {
        LetterStore &incoming = db().letters(true);
        LetterStore &outgoing = db().letters(false);
        await(incoming.update(1, letter(u"7"_s), {.replyDue = u"2024-06-01T00:00:00.000"_s}));
        // Linking the reply also changes letter 1, which is why one add leaves two audit records:
        // its own and the edit of the answered letter.
        const qint64 reply = await(outgoing.add(letter(u"30"_s), {.answers = 1}));
        QCOMPARE((*await(incoming.get(1))).text(u"status"_s), u"مكتمل"_s);
        Rows records = log();
        QCOMPARE(records.size(), 3); // the due date, the reply, the answered letter
        QCOMPARE(records.first().text(u"entity"_s), u"الصادر"_s);
        QCOMPARE(records.at(1).text(u"entity"_s), u"الوارد"_s);
        QCOMPARE(records.at(1).integer(u"entityId"_s), qint64(1));
        QCOMPARE(records.at(1).text(u"details"_s),
            u"تعديل الكتاب رقم %1: الحالة مكتمل، أُجيب بالكتاب الصادر رقم %2"_s.arg(
                isolated(u"7"_s), isolated(u"30"_s)));

        // The outgoing list carries both the number and the id of the answered letter. They come
        // apart further down, once that letter is deleted.
        const Row listed = await(outgoing.list(QString(), 10)).first();
        QCOMPARE(listed.text(u"answersNo"_s), u"7"_s);
        QCOMPARE(listed.integer(u"answersId"_s), qint64(1));
        // links works from either register: for a reply it gives the letter answered, for an
        // incoming letter its replies.
        QCOMPARE(await(outgoing.links(reply)).first().text(u"bookNo"_s), u"7"_s);

        // A second reply to the same letter: both linked, no second status change.
        const qint64 second = await(outgoing.add(letter(u"31"_s), {.answers = 1}));
        QCOMPARE(log().size(), 4);
        // Replies come in the order they were added, here 30 before 31.
        Rows replies = await(incoming.links(1));
        QCOMPARE(replies.size(), 2);
        QCOMPARE(replies.at(0).integer(u"id"_s), reply);
        QCOMPARE(replies.at(1).integer(u"id"_s), second);
        QCOMPARE(await(incoming.list(QString(), 10)).first().integer(u"replies"_s), qint64(2));

        // Reopened by hand, the letter stays open when its reply is saved again unchanged.
        Row reopened = letter(u"7"_s);
        reopened.set(u"status"_s, u"قيد الإجراء"_s);
        // Passing the due date again keeps it through the edit, so the status is what changes
        // here.
        await(incoming.update(1, reopened, {.replyDue = u"2024-06-01T00:00:00.000"_s}));
        // The link to letter 1 already exists. Were each save to count as answering anew,
        // correcting a reply would silently close a letter that someone had reopened.
        await(outgoing.update(reply, letter(u"30"_s), {.answers = 1}));
        QCOMPARE((*await(incoming.get(1))).text(u"status"_s), u"قيد الإجراء"_s);

        // An archived letter stays archived when a new reply is linked to it.
        Row archived = letter(u"8"_s);
        archived.set(u"status"_s, u"مؤرشف"_s);
        const qint64 old = await(incoming.add(archived));
        // A reply answers one letter at a time, so naming another one moves the link: letter 1
        // drops from two replies to one.
        await(outgoing.update(second, letter(u"31"_s), {.answers = old}));
        QCOMPARE((*await(incoming.get(old))).text(u"status"_s), u"مؤرشف"_s);
        QCOMPARE(await(incoming.links(1)).size(), 1);

        // A link removed.
        await(outgoing.update(second, letter(u"31"_s), {}));
        QVERIFY(await(incoming.links(old)).isEmpty());
        QVERIFY((*await(outgoing.letter(second))).isNull(u"answersNo"_s));

        // The answered letter deleted: the reply stays, and knows what it answered.
        await(incoming.remove(1, u"7"_s));
        const Row kept = *await(outgoing.letter(reply));
        QCOMPARE(kept.text(u"bookNo"_s), u"30"_s);
        QCOMPARE(kept.text(u"answersNo"_s), u"7"_s);
        QVERIFY(kept.isNull(u"answersId"_s));
        const Rows dropped = await(outgoing.links(reply));
        QCOMPARE(dropped.size(), 1);
        QVERIFY(dropped.first().isNull(u"id"_s));
        QCOMPARE(dropped.first().text(u"bookNo"_s), u"7"_s);
        // Its next save drops the link.
        await(outgoing.update(reply, letter(u"30"_s), {}));
        QCOMPARE(side().value(u"SELECT COUNT(*) FROM reply_links"_s).toInt(), 0);

        // A reply to a letter that is no longer there is refused, and nothing is written.
        const QStringList before = everything();
        // The reply itself would be a valid letter. It must not be stored without its link, so the
        // whole add fails, audit record included.
        try {
            await(outgoing.add(letter(u"32"_s), {.answers = 1}));
            QFAIL("a reply was linked to a deleted letter");
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::NotFound);
        }
        QCOMPARE(everything(), before);
        // Deleting a reply takes its link with it.
        await(outgoing.update(reply, letter(u"30"_s), {.answers = old}));
        await(outgoing.remove(reply, u"30"_s));
        QCOMPARE(side().value(u"SELECT COUNT(*) FROM reply_links"_s).toInt(), 0);
    }

    // Whoever writes the letters (this program, or a tool without foreign keys), a letter
    // awaits its reply exactly while it has no reply linked and is neither completed nor
    // archived; nothing is left naming a letter or a document that was deleted.
    void awaitingFollowsEveryWriter()
    {
        // Plays the other program: its SQL bypasses LetterStore, so the flag and the clean-up have
        // to be kept by the database itself.
        TestEngine::Side side(dbPath());
        // Reads the stored flag and not a computed list. Once the deadline row is gone it gives an
        // empty value.
        const auto awaiting = [&side] {
            return side.value(u"SELECT awaiting FROM reply_deadlines WHERE incomingId = 1"_s);
        };
        await(db().letters(true).update(1, letter(u"7"_s), {.replyDue = u"2024-06-01"_s}));
        QCOMPARE(awaiting().toInt(), 1);
        QCOMPARE(
            side.exec(u"UPDATE incoming_books SET status = 'مكتمل' WHERE id = 1"_s), QString());
        QCOMPARE(awaiting().toInt(), 0);
        // Reopening by hand makes the letter await its reply again, since no reply is linked yet.
        QCOMPARE(side.exec(u"UPDATE incoming_books SET status = 'جديد' WHERE id = 1"_s), QString());
        QCOMPARE(awaiting().toInt(), 1);
        // The first outgoing letter of a new database, so it gets id 1, which the link below
        // names.
        QCOMPARE(side.exec(u"INSERT INTO outgoing_books (bookNo, subject, createdAt) "
                           "VALUES ('r', 's', '2024')"_s),
            QString());
        QCOMPARE(side.exec(u"INSERT INTO reply_links (outgoingId, incomingId, incomingNo) "
                           "VALUES (1, 1, '7')"_s),
            QString());
        // The status is still "جديد"; the link alone ends the waiting.
        QCOMPARE(awaiting().toInt(), 0);
        // Deleting the reply must take its link along, and only then can the letter be waiting
        // again.
        QCOMPARE(side.exec(u"DELETE FROM outgoing_books WHERE id = 1"_s), QString());
        QCOMPARE(side.value(u"SELECT COUNT(*) FROM reply_links"_s).toInt(), 0);
        QCOMPARE(awaiting().toInt(), 1);
        // Saved again by the program with a new due date: still awaiting, as it is.
        await(db().letters(true).update(1, letter(u"7"_s), {.replyDue = u"2024-07-01"_s}));
        QCOMPARE(awaiting().toInt(), 1);

        // Gives the document an expiry row, so that deleting the documents below has one to take
        // along.
        await(db().documents().setExpiry(1, u"وثيقة"_s, u"2025-01-01"_s));
        QCOMPARE(side.exec(u"DELETE FROM incoming_books"_s), QString());
        QCOMPARE(side.exec(u"DELETE FROM documents"_s), QString());
        QCOMPARE(side.value(u"SELECT COUNT(*) FROM reply_deadlines"_s).toInt(), 0);
        QCOMPARE(side.value(u"SELECT COUNT(*) FROM document_expiry"_s).toInt(), 0);
        // The day lies long after the due date, so a deadline left behind by the deleted letter
        // would be counted as late.
        QCOMPARE(
            await(db().followUp().counts(QDate(2026, 1, 1))).integer(u"lateReplies"_s), qint64(0));
    }

    // A document's expiry date is archived with it, listed with its category's lead time,
    // changed, cleared, and goes with it.
    void aDocumentKeepsItsExpiry()
    {
        DocumentStore &documents = db().documents();
        // The lead time is an ordinary setting under a key made from the category, stored as text.
        await(db().settings().set({{FollowUp::leadKey(u"عقد"_s), u"10"_s}}, u"مهل"_s));
        const qint64 id = await(documents.add(
            Row {{u"category"_s, u"عقد"_s}, {u"title"_s, u"عقد عمل"_s}, {u"createdAt"_s, u"1"_s}},
            u"2025-01-31T00:00:00.000"_s));
        Row listed = await(documents.list(u"عقد"_s, 10)).first();
        QCOMPARE(listed.text(u"expiryDate"_s), u"2025-01-31T00:00:00.000"_s);
        // The list gives the setting as it was written, not a number of days. A category without a
        // setting gives null, as the fixture's document shows below.
        QCOMPARE(listed.text(u"expiryLead"_s), u"10"_s);
        // The fixture's document: no expiry, the default lead time.
        listed = await(documents.ofEmployee(1)).first();
        QVERIFY(listed.isNull(u"expiryDate"_s));
        QVERIFY(listed.isNull(u"expiryLead"_s));

        // A second call replaces the date; the document keeps a single expiry.
        await(documents.setExpiry(id, u"عقد عمل"_s, u"2026-01-31T00:00:00.000"_s));
        QCOMPARE(await(documents.list(u"عقد"_s, 10)).first().text(u"expiryDate"_s),
            u"2026-01-31T00:00:00.000"_s);
        // No value means clearing, which is audited with its own wording rather than as a new
        // date.
        await(documents.setExpiry(id, u"عقد عمل"_s, std::nullopt));
        QVERIFY(await(documents.list(u"عقد"_s, 10)).first().isNull(u"expiryDate"_s));
        QCOMPARE(log().first().text(u"details"_s), u"إلغاء تاريخ انتهاء الوثيقة عقد عمل"_s);

        await(documents.setExpiry(id, u"عقد عمل"_s, u"2026-01-31T00:00:00.000"_s));
        await(documents.remove(id, u"عقد عمل"_s));
        QCOMPARE(side().value(u"SELECT COUNT(*) FROM document_expiry"_s).toInt(), 0);
        try {
            // The id is no longer there. Accepting the call would leave an expiry row that belongs
            // to no document.
            await(documents.setExpiry(id, u"عقد عمل"_s, u"2026-01-31T00:00:00.000"_s));
            QFAIL("a deleted document was given an expiry date");
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::NotFound);
        }
    }

    // Where a document stands on a day, at the edges of its lead time, said in Arabic.
    void expiryStates_data()
    {
        // The state travels as an int and is compared after a cast, so the enum needs no
        // registration with Qt's meta types.
        QTest::addColumn<QString>("expiry");
        QTest::addColumn<int>("lead");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        using S = FollowUp::Expiry::State;
        // Today is 2024-06-10.
        QTest::newRow("a day beyond the lead time")
            << u"2024-07-11T00:00:00.000"_s << 30 << int(S::Valid) << u"ينتهي بعد 31 يوماً"_s;
        // Exactly 30 days left: the edge belongs to the lead time.
        QTest::newRow("the first day of the lead time")
            << u"2024-07-10T00:00:00.000"_s << 30 << int(S::Soon) << u"ينتهي بعد 30 يوماً"_s;
        // From eleven days on, Arabic uses the singular "يوماً"; two days have a dual form and
        // three to ten the plural "أيام", which the rows around this one cover.
        QTest::newRow("twelve days")
            << u"2024-06-22"_s << 30 << int(S::Soon) << u"ينتهي بعد 12 يوماً"_s;
        QTest::newRow("two days") << u"2024-06-12"_s << 30 << int(S::Soon) << u"ينتهي بعد يومين"_s;
        // A document is still valid on its last day; it counts as expired from the day after.
        QTest::newRow("today") << u"2024-06-10T00:00:00.000"_s << 30 << int(S::Soon)
                               << u"ينتهي اليوم"_s;
        QTest::newRow("yesterday")
            << u"2024-06-09T00:00:00.000"_s << 30 << int(S::Expired) << u"منتهي منذ يوم واحد"_s;
        QTest::newRow("three days ago")
            << u"2024-06-07"_s << 30 << int(S::Expired) << u"منتهي منذ 3 أيام"_s;
        // 29 days left in March, 30 in April, 31 in May and 10 in June make 100. The noun takes
        // yet another form after a round hundred.
        QTest::newRow("a hundred days ago")
            << u"2024-03-02"_s << 30 << int(S::Expired) << u"منتهي منذ 100 يوم"_s;
        // With a lead time of 0, one day left is still Valid, and the warning comes on the last
        // day itself.
        QTest::newRow("no lead time, tomorrow")
            << u"2024-06-11"_s << 0 << int(S::Valid) << u"ينتهي بعد يوم واحد"_s;
        QTest::newRow("no lead time, today")
            << u"2024-06-10"_s << 0 << int(S::Soon) << u"ينتهي اليوم"_s;
        // A text that is no date gives no state and no words, the same as having no expiry date.
        QTest::newRow("unreadable") << u"غير معروف"_s << 30 << int(S::None) << QString();
        QTest::newRow("none") << QString() << 30 << int(S::None) << QString();
    }
    void expiryStates()
    {
        QFETCH(QString, expiry);
        QFETCH(int, lead);
        QFETCH(int, state);
        QFETCH(QString, text);
        const FollowUp::Expiry found = FollowUp::expiryOf(
            expiry.isNull() ? std::nullopt : std::optional(expiry), QDate(2024, 6, 10), lead);
        QCOMPARE(int(found.state), state);
        QCOMPARE(found.text, text);
        // A lead time the office set wrongly counts as the default.
        QCOMPARE(FollowUp::leadDays(u"-1"_s), FollowUp::defaultLeadDays);
        QCOMPARE(FollowUp::leadDays(u"أسبوع"_s), FollowUp::defaultLeadDays);
        // Spaces around the number are accepted.
        QCOMPARE(FollowUp::leadDays(u" 7 "_s), 7);
    }

    // The three lists on one day: what each holds, in order of urgency, and counts that
    // agree with them.
    void followUpLists()
    {
        const QDate today(2024, 6, 10);
        LetterStore &incoming = db().letters(true);
        // Adds an incoming letter due on the given day and returns its id. An empty status is left
        // unset, so the letter is open.
        const auto awaiting = [&](const QString &number, QDate due, const QString &status = {}) {
            Row row = letter(number);
            if (!status.isEmpty()) row.set(u"status"_s, status);
            return await(incoming.add(row, {.replyDue = DateText::midnight(due)}));
        };
        // The less late letter goes in first, so the expected order cannot come from the order of
        // insertion.
        awaiting(u"late-5"_s, today.addDays(-5));
        awaiting(u"late-9"_s, today.addDays(-9));
        // Twenty days late, and so at the head of the list if completed or archived letters were
        // counted.
        awaiting(u"late-done"_s, today.addDays(-20), u"مكتمل"_s);
        awaiting(u"late-archived"_s, today.addDays(-20), u"مؤرشف"_s);
        const qint64 answered = awaiting(u"late-answered"_s, today.addDays(-3));
        await(db().letters(false).add(letter(u"reply"_s), {.answers = answered}));
        // Reopened after its reply: answered all the same.
        Row reopened = letter(u"late-answered"_s);
        // The open status alone would put the letter among the late ones; its linked reply keeps
        // it out. The due date is passed again, or the update would clear it and the check would
        // prove nothing.
        reopened.set(u"status"_s, u"جديد"_s);
        await(incoming.update(
            answered, reopened, {.replyDue = DateText::midnight(today.addDays(-3))}));
        // Due today is not late yet. The window of replies due runs from today through the sixth
        // day, so due-6 is in and due-7 is out.
        awaiting(u"due-today"_s, today);
        awaiting(u"due-6"_s, today.addDays(6));
        awaiting(u"due-7"_s, today.addDays(7));

        // Contracts get 10 days. The setting for leave is a word, so that category falls back to
        // the default.
        await(db().settings().set(
            {{FollowUp::leadKey(u"عقد"_s), u"10"_s}, {FollowUp::leadKey(u"إجازة"_s), u"كثير"_s}},
            u"مهل"_s));
        DocumentStore &documents = db().documents();
        const auto expiring = [&](const QString &title, const QString &category, QDate day) {
            await(documents.add(
                Row {{u"category"_s, category}, {u"title"_s, title}, {u"createdAt"_s, u"1"_s}},
                DateText::midnight(day)));
        };
        // One document on each side of each edge: 10 and 11 days for the contracts, 30 and 31 for
        // a category without a setting, which uses the default.
        expiring(u"contract-10"_s, u"عقد"_s, today.addDays(10));
        expiring(u"contract-11"_s, u"عقد"_s, today.addDays(11));
        expiring(u"card-30"_s, u"وثيقة شخصية"_s, today.addDays(30));
        expiring(u"card-31"_s, u"وثيقة شخصية"_s, today.addDays(31));
        expiring(u"leave-30"_s, u"إجازة"_s, today.addDays(30)); // an unreadable setting
        // Long expired, and still listed: the list has no lower limit, and the oldest date comes
        // first.
        expiring(u"old"_s, u"عقد"_s, today.addDays(-400));

        FollowUpStore &followUp = db().followUp();
        // Collects one column in the order of the list, so the comparisons below check content and
        // order together.
        const auto names = [&](FollowUpStore::List list, const QString &column) {
            QStringList out;
            for (const Row &row : await(followUp.list(list, today, 100)))
                out.append(row.text(column));
            return out;
        };
        QCOMPARE(names(FollowUpStore::List::LateReplies, u"bookNo"_s),
            (QStringList {u"late-9"_s, u"late-5"_s}));
        QCOMPARE(names(FollowUpStore::List::RepliesDue, u"bookNo"_s),
            (QStringList {u"due-today"_s, u"due-6"_s}));
        // The last two share a date and appear in the order they were added.
        QCOMPARE(names(FollowUpStore::List::Expiring, u"title"_s),
            (QStringList {u"old"_s, u"contract-10"_s, u"card-30"_s, u"leave-30"_s}));
        // With a limit of 1 the most urgent letter must be the one that remains: late-9, nine days
        // past its date.
        const Row late = await(followUp.list(FollowUpStore::List::LateReplies, today, 1)).first();
        QCOMPARE(FollowUp::daysLate(late.text(u"replyDue"_s), today), 9);
        QCOMPARE(await(followUp.list(FollowUpStore::List::Expiring, today, 100))
                     .at(1)
                     .text(u"expiryLead"_s),
            u"10"_s);

        // Two late, two due and four expiring, the lengths of the lists above; the fixture's own
        // letter and document have no dates and add nothing. On 17 June due-today and due-6 join
        // late-5 and late-9, which makes four, while due-7 falls due only on that day.
        const Row counts = await(followUp.counts(today));
        QCOMPARE(counts.integer(u"lateReplies"_s), qint64(2));
        QCOMPARE(counts.integer(u"repliesDue"_s), qint64(2));
        QCOMPARE(counts.integer(u"expiring"_s), qint64(4));
        // A week later, what was due is late.
        QCOMPARE(await(followUp.counts(today.addDays(7))).integer(u"lateReplies"_s), qint64(4));
    }

    // A year of the registers on a small fixture: letters per month by the day received, the
    // unreadable dates apart, the days to the first reply, and the letters answered late or
    // not at all.
    void aYearOfTheRegisters()
    {
        // The fixture's letter has no date and would add a third to the undated ones.
        await(db().letters(true).remove(1, u"7"_s));
        const auto incoming = [&](const QString &number, const QVariant &written,
                                  const QVariant &received, std::optional<QString> due = {}) {
            Row row = letter(number);
            row.set(u"bookDate"_s, written);
            row.set(u"receivedDate"_s, received);
            return await(db().letters(true).add(row, {.replyDue = due}));
        };
        const auto outgoing = [&](const QString &number, const QString &written,
                                  std::optional<qint64> answers = {}) {
            Row row = letter(number);
            row.set(u"bookDate"_s, written);
            return await(db().letters(false).add(row, {.answers = answers}));
        };
        // Counted in January by the day received, the 10th, and that is also where the days to its
        // reply start.
        const qint64 a = incoming(
            u"A"_s, u"2024-01-05"_s, u"2024-01-10T00:00:00.000"_s, u"2024-01-12T00:00:00.000"_s);
        incoming(u"B"_s, u"05/02/2024"_s, QVariant()); // a form the program does not read
        // Month 13 and an empty received date: neither can be read, so the letter belongs to no
        // month.
        incoming(u"C"_s, u"2024-13-45"_s, u""_s);
        // Without a received date the letter's own date counts, which puts it in December 2023.
        incoming(u"D"_s, u"2023-12-30"_s, QVariant());
        // Written in January but received on 1 February, so it belongs to February.
        const qint64 e = incoming(u"E"_s, u"2024-01-30"_s, u"2024-02-01"_s, u"2024-02-10"_s);
        incoming(u"F"_s, u"2024-03-01"_s, QVariant(), u"2024-03-05T00:00:00.000"_s);
        outgoing(u"R1"_s, u"2024-01-15"_s, a);
        // The later reply is added first. The first reply has to be found by date: R3 on the 3rd
        // is in time for the 10th, whereas R2 on the 20th would make E late.
        outgoing(u"R2"_s, u"2024-02-20"_s, e);
        outgoing(u"R3"_s, u"2024-02-03"_s, e);
        outgoing(u"R4"_s, u"2024-03-01"_s);

        // The second date serves as today: a letter without a reply is late by the days from its
        // due date to this one.
        const LetterYear year = await(db().followUp().year(2024, QDate(2024, 3, 10)));
        // Months run from 0 for January to 11 for December; index 12 holds the letters without a
        // readable date.
        const auto counts = [&year](int month) {
            const LetterYear::Month &m = year.months.at(month);
            return QList<qint64> {m.incoming, m.outgoing, m.answered};
        };
        QCOMPARE(counts(0), (QList<qint64> {1, 1, 1})); // January: A, R1, A answered
        QCOMPARE(counts(1), (QList<qint64> {1, 2, 1})); // February: E, R2 and R3
        QCOMPARE(counts(2), (QList<qint64> {1, 1, 0})); // March: F, R4
        QCOMPARE(counts(11), (QList<qint64> {0, 0, 0}));
        QCOMPARE(counts(12), (QList<qint64> {2, 0, 0})); // B and C: "بلا تاريخ"
        // The years that have letters, newest first. D alone brings in 2023.
        QCOMPARE(year.years, (QList<int> {2024, 2023}));
        // A after 5 days, E after 2 (its first reply).
        QCOMPARE(year.measured, 2);
        // Five days for A, 10 to 15 January, and two for E, 1 to 3 February: 7 / 2 = 3.5. F has no
        // reply and stays out of the average.
        QCOMPARE(year.averageDays, 3.5);
        QCOMPARE(year.longestDays, 5);
        QCOMPARE(year.longestNo, u"A"_s);
        // F not answered, five days after its due date; A answered three days late.
        QCOMPARE(year.late.size(), 2);
        // 5 to 10 March, with no reply date to show.
        QCOMPARE(year.late.at(0).text(u"bookNo"_s), u"F"_s);
        QCOMPARE(year.late.at(0).integer(u"daysLate"_s), qint64(5));
        QVERIFY(year.late.at(0).isNull(u"repliedOn"_s));
        QCOMPARE(year.late.at(1).text(u"bookNo"_s), u"A"_s);
        // Due on 12 January and answered on the 15th. An answered letter stays in the list when
        // its reply came after the due date.
        QCOMPARE(year.late.at(1).integer(u"daysLate"_s), qint64(3));
        // The reply was entered as a plain day and is given back in the midnight form.
        QCOMPARE(year.late.at(1).text(u"repliedOn"_s), DateText::midnight(QDate(2024, 1, 15)));

        // Another year: its own months, the unreadable ones the same.
        const LetterYear before = await(db().followUp().year(2023, QDate(2024, 3, 10)));
        // D is the one letter of December 2023. B and C have no year to belong to, so they are
        // counted again here.
        QCOMPARE(before.months.at(11).incoming, 1);
        QCOMPARE(before.months.at(12).incoming, 2);
        QCOMPARE(before.measured, 0);
        QVERIFY(before.late.isEmpty());
    }

    void settingsAreKeptByName()
    {
        QCOMPARE(await(db().settings().all()), (QHash<QString, QString> {}));
        await(db().settings().set(
            {{u"replyDays.urgent"_s, u"2"_s}, {u"replyDays.secret"_s, u"9"_s}}, u"مهل الرد"_s));
        // Sets only the name it is given: urgent changes from 2 to 4, and secret keeps its 9.
        await(db().settings().set({{u"replyDays.urgent"_s, u"4"_s}}, u"مهل الرد"_s));
        QCOMPARE(await(db().settings().all()),
            (QHash<QString, QString> {
                {u"replyDays.urgent"_s, u"4"_s}, {u"replyDays.secret"_s, u"9"_s}}));
        // The settings are keyed by name, the result of daysFrom by the Arabic priority as a
        // letter holds it.
        QCOMPARE(ReplyDeadline::daysFrom(await(db().settings().all())).value(u"سري"_s), 9);
    }

    // A value that must be unique, taken: the clerk reads which, in Arabic; SQLite's English
    // is for the log.
    void takenValuesAreSaidInArabic()
    {
        // The engine's own words go to the log, once.
        const bool server = TestEngine::onServer();
        // Must be announced before the insert that causes it. QTest fails the test if no such
        // message arrives, so this also proves that the engine's words are logged. The two engines
        // name the constraint differently.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(server ? u"^server error 23505 ERROR:  duplicate key value violates "
                                        "unique constraint \"employees_employeeNo_key\""_s
                                      : u"^database error 2067 UNIQUE constraint failed: "
                                        "employees.employeeNo"_s));
        try {
            // E-1 belongs to the fixture's employee.
            await(db().employees().add(employee(u"آخر"_s, u"E-1"_s)));
            QFAIL("a second employee took the staff number");
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::Duplicate);
            // text() is what the clerk reads, and detail() keeps the engine's own message with the
            // name of the constraint or column.
            QCOMPARE(e.text(), u"الرقم الوظيفي مستخدم لموظف آخر"_s);
            QVERIFY(e.detail().contains(
                server ? u"employees_employeeNo_key"_s : u"employees.employeeNo"_s));
        }
        try {
            // No test inserts this account; it comes with a new database.
            await(db().users().add(user(u"admin"_s)));
            QFAIL("a second account took the user name");
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::Duplicate);
            QCOMPARE(e.text(), u"اسم المستخدم مستخدم لحساب آخر"_s);
        }
        // Neither refused add left an audit record.
        QCOMPARE(log().size(), 0);
    }

    void aFullDiskIsSaidToBeFull()
    {
        if (TestEngine::onServer()) QSKIP("the server's disk is its administrator's");
        if (!SmallVolume::available()) QSKIP("mounting a small file system needs root");
        // The fixture's database is closed, because this test works with its own on the small
        // volume.
        _db.reset();
        const QString folder = QDir(_home->path()).filePath(u"small"_s);
        SmallVolume volume(folder, 512 * 1024);
        QVERIFY(volume.isMounted());
        // Declared after the volume, so it is destroyed before the volume is.
        AppDatabase small([folder] { return folder; });
        await(small.init());
        Row big = employee(u"ملف كبير"_s);
        // About 400 KB in one row on a volume of 512 KB: a second such row cannot fit, whatever
        // the empty database already takes.
        big.set(u"jobNotes"_s, QString(400 * 1024, QChar(u'x')));
        QString text;
        // Stops at the first refusal. The upper limit ends the loop even if the disk never fills,
        // and the comparison below then fails on an empty text.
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

    // Two clerks on one record: the one who saves second, over an edit made since the record
    // was opened, is refused and nothing of theirs is written; reopened, it saves. A record
    // deleted meanwhile is said to be gone, and two saves at once of one opened record keep
    // exactly one.
    void anEditOverAnotherClerksIsRefused()
    {
        // A second AppDatabase on the same data, as a second clerk's program would have.
        const auto other = TestEngine::another(_folder);
        // Runs one save and reports how it was refused. A save that succeeds gives an empty text,
        // which the race at the end uses to tell the two apart.
        const auto refusal = [](const std::function<void()> &save) {
            try {
                save();
            } catch (const AppError &e) {
                return std::pair {e.kind(), e.text()};
            }
            return std::pair {AppError::Kind::Other, QString()};
        };
        // The record as it was when this clerk opened it. It goes along with the save, so that the
        // store can tell whether the record has changed since.
        const Row opened = *await(db().employees().get(1));
        Row theirs = employee(u"أحمد"_s, u"E-1"_s);
        theirs.set(u"jobTitle"_s, u"محاسب"_s);
        await(other->employees().update(1, theirs, *await(other->employees().get(1))));
        Row mine = employee(u"أحمد علي"_s, u"E-1"_s);
        // Only the full name differs from the opened record, yet saving the whole row would wipe
        // out the job title that the other clerk has just entered.
        QCOMPARE(refusal([&] { await(db().employees().update(1, mine, opened)); }),
            std::pair(AppError::Kind::Conflict,
                u"عدّل مستخدم آخر هذا السجل أثناء تحريرك؛ أعد فتحه لترى التعديل"_s));
        const Row kept = *await(db().employees().get(1));
        QCOMPARE(kept.text(u"fullName"_s), u"أحمد"_s);
        QCOMPARE(kept.text(u"jobTitle"_s), u"محاسب"_s);
        // The other clerk's edit is the one record; the refused save left none.
        QCOMPARE(log().size(), 1);
        // Based on the record as it now stands, the same edit goes through.
        await(db().employees().update(1, mine, kept));
        QCOMPARE((*await(db().employees().get(1))).text(u"fullName"_s), u"أحمد علي"_s);

        // A letter and an account likewise.
        const Row letterOpened = *await(db().letters(true).letter(1));
        // For letters the opened row comes after the options, so empty options have to be passed
        // in between.
        await(other->letters(true).update(1, letter(u"7أ"_s), {}, letterOpened));
        QCOMPARE(refusal([&] {
            await(db().letters(true).update(1, letter(u"7ب"_s), {}, letterOpened));
        }).first,
            AppError::Kind::Conflict);
        const Row account = *await(db().users().get(1));
        Row renamed = account;
        renamed.set(u"fullName"_s, u"المدير"_s);
        await(other->users().update(1, renamed, account));
        // Both save the same new name, and the second is still refused: what counts is that the
        // account differs from the one opened, not whether the two edits differ.
        QCOMPARE(refusal([&] { await(db().users().update(1, renamed, account)); }).first,
            AppError::Kind::Conflict);

        // Gone meanwhile: said so, and nobody's log tells of a change that was not made.
        const qint64 gone = await(db().employees().add(employee(u"مؤقت"_s)));
        const Row goneOpened = *await(db().employees().get(gone));
        await(other->employees().remove(gone, u"مؤقت"_s));
        // Counted after the add and the other clerk's removal, so that just the two refused calls
        // below are measured.
        const qsizetype records = log().size();
        QCOMPARE(refusal([&] { await(db().employees().update(gone, mine, goneOpened)); }).first,
            AppError::Kind::NotFound);
        QCOMPARE(refusal([&] { await(db().employees().remove(gone, u"مؤقت"_s)); }).first,
            AppError::Kind::NotFound);
        QCOMPARE(log().size(), records);

        // Both saves sent at once from the same opened record: one is kept, one refused.
        const Row both = *await(db().employees().get(1));
        Row first = employee(u"الأول"_s, u"E-1"_s);
        Row second = employee(u"الثاني"_s, u"E-1"_s);
        // Both saves are started before either is awaited, and both rest on the same opened row.
        // Comparing first and writing later as separate steps could let both through.
        QFuture<void> a = db().employees().update(1, first, both);
        QFuture<void> b = other->employees().update(1, second, both);
        int kept_ = 0;
        int refused = 0;
        for (QFuture<void> *save : {&a, &b}) {
            const auto outcome = refusal([&] { await(*save); });
            // Adding a bool counts 1 for true. A failure of another kind would raise neither
            // counter, so the two checks below also rule that out.
            kept_ += outcome.second.isEmpty();
            refused += outcome.first == AppError::Kind::Conflict;
        }
        QCOMPARE(kept_, 1);
        QCOMPARE(refused, 1);
        const QString name = (*await(db().employees().get(1))).text(u"fullName"_s);
        // Which of the two wins is left open, as it depends on timing.
        QVERIFY(name == u"الأول"_s || name == u"الثاني"_s);
    }

    // A letter is found by what was read from its scan, with the words around them, and by its
    // own columns as they are after each edit, but no more once it is deleted; the registers
    // and the global search say the same. Read texts wait for their turn by the newest record.
    void lettersAreFoundByTheirOwnTextAndTheirScans()
    {
        LetterStore &incoming = db().letters(true);
        Row row = letter(u"55"_s);
        row.set(u"subject"_s, u"تعميم إداري"_s);
        // The path makes the scan one that still has to be read, which is why it shows up as
        // waiting right after the add.
        row.set(u"attachmentPath"_s, u"incoming/1_scan.pdf"_s);
        const qint64 id = await(incoming.add(row));
        QCOMPARE(await(db().texts().unreadCount(u"engine-1"_s)), 1);
        const Rows waiting = await(db().texts().unread(u"engine-1"_s, 10));
        QCOMPARE(waiting.first().text(u"path"_s), u"incoming/1_scan.pdf"_s);
        // What a reader of scans would hand over; no real file or reader is needed here.
        ReadText text;
        text.state = ReadText::State::Done;
        text.sha256 = u"abc"_s;
        text.pages = 1;
        text.content = u"نرجو صرف مستحقات الموظفة فاطمة عن شهر أيار كاملة"_s;
        // Kept under the path of the scan and the name of the engine that read it, which takes the
        // scan off that engine's waiting list.
        await(db().texts().keep(u"incoming/1_scan.pdf"_s, u"engine-1"_s, text));
        QCOMPARE(await(db().texts().unreadCount(u"engine-1"_s)), 0);
        QCOMPARE((*await(db().texts().of(u"incoming/1_scan.pdf"_s))).text(u"state"_s), u"done"_s);

        const auto numbers = [&](const QString &search) {
            QStringList out;
            for (const Row &r : await(incoming.list(search, 50)))
                out.append(r.text(u"bookNo"_s));
            return out;
        };
        // The scan has "فاطمة" and the search "فاطمه". The two final letters count as the same,
        // and the match comes from the scan because no column of the letter holds the name.
        QCOMPARE(numbers(u"فاطمه"_s), QStringList {u"55"_s});
        // Found by the subject, although the search leaves out the hamza of "إداري".
        QCOMPARE(numbers(u"اداري"_s), QStringList {u"55"_s});
        const Rows found = await(db().searchAll(u"مستحقات"_s));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().text(u"type"_s), u"وارد"_s);
        // The searched word is only the middle one, so the excerpt must include the words on both
        // sides of it.
        QVERIFY2(found.first().text(u"excerpt"_s).contains(u"صرف مستحقات الموظفة"_s),
            qPrintable(found.first().text(u"excerpt"_s)));

        row.set(u"subject"_s, u"دعوة اجتماع"_s);
        await(incoming.update(id, row));
        // The old subject must stop matching as soon as the new one is saved; otherwise the search
        // would offer letters for words they no longer contain.
        QCOMPARE(numbers(u"اداري"_s), QStringList());
        QCOMPARE(numbers(u"اجتماع"_s), QStringList {u"55"_s});
        await(incoming.remove(id, u"55"_s));
        // The scan's text was found through its letter, so it must not be found once that letter
        // is gone.
        QCOMPARE(numbers(u"فاطمه"_s), QStringList());
        QCOMPARE(await(db().searchAll(u"اجتماع"_s)).size(), 0);
    }

    // Two changes sent at once, as two pages would: both are kept, in the order they were
    // made.
    void twoWritesRacingKeepBoth()
    {
        // Neither future is awaited before both calls are made. The two employees have no staff
        // number, so they cannot collide on it.
        QFuture<qint64> first = db().employees().add(employee(u"الأول"_s));
        QFuture<qint64> second = db().employees().add(employee(u"الثاني"_s));
        const qint64 a = await(std::move(first));
        const qint64 b = await(std::move(second));
        // The first call must get the lower id, which shows that the writes ran in the order they
        // were sent.
        QVERIFY(b > a);
        QCOMPARE((*await(db().employees().get(a))).text(u"fullName"_s), u"الأول"_s);
        QCOMPARE((*await(db().employees().get(b))).text(u"fullName"_s), u"الثاني"_s);
        // One audit record for each add; a lost write or a doubled one would change the count.
        QCOMPARE(log().size(), 2);
    }
};

QTEST_GUILESS_MAIN(StoresTest)
#include "tst_stores.moc"
