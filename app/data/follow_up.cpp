/*
 * Works out what needs attention: documents near or past their expiry, letters awaiting a reply,
 * and one year's figures for the letters. The FollowUp functions are pure: they turn a date, the
 * given `today` and a lead time into a state and an Arabic phrase. FollowUpStore runs the queries,
 * and list() and counts() share the same condition builders so that a number and its list follow
 * one rule. Bounds in SQL are half-open and made with DateText::midnight, while dates read back go
 * through DateText::dayOf, which gives nothing for text that is no date.
 */
#include "follow_up.h"

#include "app_database.h"
#include "date_text.h"
#include "sql.h"

#include <QSet>
#include <QSqlQuery>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace FollowUp {

// expiryCondition() cuts this prefix off again by its length, and its query and the one in list()
// spell it out in SQL, so all of them must change together.
QString leadKey(const QString &category)
{
    return u"expiryLead."_s + category;
}

// A missing, non-numeric, negative or too large setting falls back to the default. Zero is valid
// and means notice on the last day only.
int leadDays(const QString &setting)
{
    bool ok = false;
    const int value = setting.trimmed().toInt(&ok);
    return ok && value >= 0 && value <= maximumLeadDays ? value : defaultLeadDays;
}

int leadDays(const QHash<QString, QString> &settings, const QString &category)
{
    return leadDays(settings.value(leadKey(category)));
}

// Arabic counts days by the last two digits: 3 to 10 take the plural, 11 to 99 the accusative
// singular, and 0 to 2 after a hundred the plain singular. So 103 is written like 3, 111 like 11,
// and 100 and 102 with the plain word. Exactly 1 and 2 have forms without a number.
QString days(int count)
{
    if (count == 1) return u"يوم واحد"_s;
    if (count == 2) return u"يومين"_s;
    const int tail = count % 100;
    if (tail >= 3 && tail <= 10) return u"%1 أيام"_s.arg(count);
    if (tail >= 11) return u"%1 يوماً"_s.arg(count);
    return u"%1 يوم"_s.arg(count);
}

// Without a readable date the result is a default Expiry. The number of days is given as positive
// on both sides: an expiry three days ago is Expired with 3.
Expiry expiryOf(const std::optional<QString> &expiryDate, QDate today, int leadDays)
{
    const std::optional<QDate> day = DateText::dayOf(expiryDate);
    if (!day) return {};
    const int left = int(today.daysTo(*day));
    if (left < 0) return {Expiry::State::Expired, -left, u"منتهي منذ "_s + days(-left)};
    // The last day of the lead time still counts: with a lead of 30, 30 days left is Soon and 31
    // is Valid. expiryCondition() draws the same line in SQL, so change both together.
    const Expiry::State state = left <= leadDays ? Expiry::State::Soon : Expiry::State::Valid;
    if (left == 0) return {state, 0, u"ينتهي اليوم"_s};
    return {state, left, u"ينتهي بعد "_s + days(left)};
}

// Expects the columns that FollowUpStore::list() gives for expiring documents, with the category's
// setting already joined in as expiryLead.
Expiry expiryOf(const Row &document, QDate today)
{
    const std::optional<QString> date = document.isNull(u"expiryDate"_s)
        ? std::nullopt
        : std::optional<QString>(document.text(u"expiryDate"_s));
    return expiryOf(date, today, leadDays(document.text(u"expiryLead"_s)));
}

QString late(int days)
{
    // The parameter hides the function of the same name, hence the qualified call.
    return u"متأخر "_s + FollowUp::days(days);
}

// Positive once the due day has passed, 0 on the day itself and negative before it: due on 1 May
// and asked on 4 May gives 3.
std::optional<int> daysLate(const QString &replyDue, QDate today)
{
    const std::optional<QDate> day = DateText::dayOf(replyDue);
    if (!day) return std::nullopt;
    return int(day->daysTo(today));
}

} // namespace FollowUp

namespace {

// The condition and values of one list of letters still awaiting their reply (no reply
// linked, neither completed nor archived: the schema keeps `awaiting` so); `today` as the
// date picker stores days.
std::pair<QString, QVariantList> letterCondition(FollowUpStore::List list, QDate today)
{
    // A reply due today is not late yet; it belongs to the other list.
    if (list == FollowUpStore::List::LateReplies)
        return {u"d.awaiting = 1 AND d.replyDue < ?"_s, {DateText::midnight(today)}};
    // Today and the six days after it: on 1 May, replies due from 1 to 7 May. Every list but
    // LateReplies ends here, so Expiring must not be passed.
    return {u"d.awaiting = 1 AND d.replyDue >= ? AND d.replyDue < ?"_s,
        {DateText::midnight(today), DateText::midnight(today.addDays(7))}};
}

// Documents whose expiry falls before the end of their category's lead time: one bound per
// category the office set, the default for the others. Every value is bound.
struct ExpiryCondition
{
    QString condition; // over document_expiry "x" joined to documents "d"
    QVariantList values;
    // The end of the shortest lead time: every expiry before it is listed whatever its
    // category, so it is counted without the documents.
    QString shortest;
};

ExpiryCondition expiryCondition(QSqlDatabase &db, QDate today)
{
    QString cases;
    QVariantList values;
    const Rows leads = Sql::select(
        db, u"SELECT key, value FROM settings WHERE key LIKE 'expiryLead.%' ORDER BY key"_s);
    QHash<QString, QString> settings;
    for (const Row &row : leads)
        settings.insert(row.text(u"key"_s), row.text(u"value"_s));
    // Both start from the default because categories without a setting use it, so the default
    // always lies between the two.
    int longest = FollowUp::defaultLeadDays;
    int shortest = FollowUp::defaultLeadDays;
    for (const Row &row : leads) {
        const QString category = row.text(u"key"_s).mid(FollowUp::leadKey({}).size());
        const int lead = FollowUp::leadDays(settings, category);
        longest = std::max(longest, lead);
        shortest = std::min(shortest, lead);
        cases += u" WHEN ? THEN ?"_s;
        // The values follow the placeholders, category first and then its bound. The extra day
        // makes the strict "<" include the last day: on 1 May with a lead of 30 the bound is 1
        // June, and 31 May, with 30 days left, is in.
        values << category << DateText::midnight(today.addDays(lead + 1));
    }
    const QString end = DateText::midnight(today.addDays(FollowUp::defaultLeadDays + 1));
    const QString first = DateText::midnight(today.addDays(shortest + 1));
    // The first bound lets the index stop at the longest lead time.
    QVariantList all = {DateText::midnight(today.addDays(longest + 1))};
    // A CASE without any WHEN is not valid SQL, so without settings the default bound is simply
    // compared twice. The number and order of the values still fit the placeholders.
    if (cases.isEmpty()) {
        all << end;
        return {u"x.expiryDate < ? AND x.expiryDate < ?"_s, all, first};
    }
    // This order must match the statement: the longest bound, the WHEN and THEN pairs, then the
    // ELSE bound. There is no lower bound, so documents already expired are included.
    all += values;
    all << end;
    return {u"x.expiryDate < ? AND x.expiryDate < CASE d.category%1 ELSE ? END"_s.arg(cases), all,
        first};
}

} // namespace

FollowUpStore::FollowUpStore(AppDatabase &db)
    : _db(db)
{ }

QFuture<Rows> FollowUpStore::list(List list, QDate today, int limit)
{
    return _db.read<Rows>([list, today, limit](QSqlDatabase &db) {
        if (list == List::Expiring) {
            const auto [condition, values, shortest] = expiryCondition(db, today);
            // The setting comes along as expiryLead so that expiryOf() can judge the row without
            // another query. The LEFT JOINs keep documents without a setting or an employee.
            // Category names are bound rather than put in the text, so a "%" in one cannot disturb
            // the chained arg() calls.
            return Sql::select(db,
                u"SELECT d.*, x.expiryDate AS expiryDate, s.value AS expiryLead, "
                "e.fullName AS employeeName FROM document_expiry x "
                "JOIN documents d ON d.id = x.documentId "
                "LEFT JOIN settings s ON s.key = 'expiryLead.' || d.category "
                "LEFT JOIN employees e ON e.id = d.employeeId WHERE %1 "
                "ORDER BY x.expiryDate, x.id LIMIT %2"_s.arg(condition)
                    .arg(limit),
                values);
        }
        const auto [condition, values] = letterCondition(list, today);
        return Sql::select(db,
            u"SELECT i.*, d.replyDue AS replyDue FROM reply_deadlines d "
            "JOIN incoming_books i ON i.id = d.incomingId WHERE %1 "
            "ORDER BY d.replyDue, d.id LIMIT %2"_s.arg(condition)
                .arg(limit),
            values);
    });
}

QFuture<Row> FollowUpStore::counts(QDate today)
{
    return _db.read<Row>([today](QSqlDatabase &db) {
        Row out;
        // The conditions are those of list(), but without its limit, so a count can exceed the
        // rows shown.
        for (const auto &[key, list] : {std::pair {u"lateReplies"_s, List::LateReplies},
                 std::pair {u"repliesDue"_s, List::RepliesDue}}) {
            const auto [condition, values] = letterCondition(list, today);
            out.set(key,
                Sql::value(
                    db, u"SELECT COUNT(*) FROM reply_deadlines d WHERE "_s + condition, values)
                    .toLongLong());
        }
        // Those before the shortest lead time's end from the index alone; the few after it
        // by their category.
        const auto [condition, values, shortest] = expiryCondition(db, today);
        const qint64 surely = Sql::value(
            db, u"SELECT COUNT(*) FROM document_expiry WHERE expiryDate < ?"_s, {shortest})
                                  .toLongLong();
        // Starts where the count above stops, so no expiry is counted twice. With leads of 10 and
        // 30 days, those up to 10 days ahead come from the first count and those from 11 to 30
        // from this one. The shortest bound is the first placeholder, so its value goes in front.
        const qint64 byCategory = Sql::value(db,
            u"SELECT COUNT(*) FROM document_expiry x JOIN documents d ON d.id = x.documentId "
            "WHERE x.expiryDate >= ? AND "_s
                + condition,
            QVariantList {shortest} + values)
                                      .toLongLong();
        out.set(u"expiring"_s, surely + byCategory);
        return out;
    });
}

namespace {

// The day an incoming letter counts from: received, else written.
const QString receivedDay = u"COALESCE(NULLIF(TRIM(i.receivedDate), ''), i.bookDate)"_s;

// Adds `count` letters of the day `text` to the months of `year` (or to "بلا تاريخ"), and
// notes the year.
template<typename Field>
void addDay(LetterYear &out, QSet<int> &years, const QVariant &text, qint64 count, Field field)
{
    // `field` is a pointer to a member of the month, so one function fills the incoming, outgoing
    // and answered counts alike.
    const std::optional<QDate> day
        = DateText::dayOf(text.isNull() ? std::nullopt : std::optional(text.toString()));
    if (!day) {
        // Index 12, after the twelve months, collects the undated letters. They are added
        // whichever year is asked for, since they belong to none.
        out.months[12].*field += count;
        return;
    }
    // Noted before the year is compared, so the list of years also holds those outside the one
    // asked for.
    years.insert(day->year());
    if (day->year() == out.year) out.months[day->month() - 1].*field += count;
}

} // namespace

QFuture<LetterYear> FollowUpStore::year(int year, QDate today)
{
    // One read job does it all in a fixed order: the monthly counts, then the first replies, then
    // the late letters, which look up the replies found before them.
    return _db.read<LetterYear>([year, today](QSqlDatabase &db) {
        LetterYear out;
        out.year = year;
        QSet<int> years;
        // Grouped by the stored text: a day's letters are read once, whatever its form.
        const auto grouped = [&](const QString &sql, qint64 LetterYear::Month::*field) {
            QSqlQuery q = Sql::run(db, sql);
            while (q.next())
                addDay(out, years, q.value(0), q.value(1).toLongLong(), field);
        };
        grouped(u"SELECT %1 AS day, COUNT(*) FROM incoming_books i GROUP BY day"_s.arg(receivedDay),
            &LetterYear::Month::incoming);
        grouped(u"SELECT bookDate, COUNT(*) FROM outgoing_books GROUP BY bookDate"_s,
            &LetterYear::Month::outgoing);
        // Counted in the month the letter was received, not the month of its reply. EXISTS counts
        // a letter with several replies once.
        grouped(u"SELECT %1 AS day, COUNT(*) FROM incoming_books i WHERE EXISTS (SELECT 1 FROM "
                "reply_links l WHERE l.incomingId = i.id) GROUP BY day"_s.arg(receivedDay),
            &LetterYear::Month::answered);
        out.years = years.values();
        // The latest year comes first.
        std::sort(out.years.begin(), out.years.end(), std::greater<int>());

        // Each answered letter of the year with its first reply's day.
        struct Answered
        {
            QString number;
            QDate received;
            QDate replied;
        };
        QHash<qint64, Answered> answered;
        QSqlQuery pairs = Sql::run(db,
            u"SELECT i.id, i.bookNo, %1, o.bookDate FROM reply_links l "
            "JOIN incoming_books i ON i.id = l.incomingId "
            "JOIN outgoing_books o ON o.id = l.outgoingId"_s.arg(receivedDay));
        while (pairs.next()) {
            const std::optional<QDate> received = DateText::dayOf(pairs.value(2).toString());
            const std::optional<QDate> replied = DateText::dayOf(pairs.value(3).toString());
            // The year is that of the letter's arrival; its reply may fall in the next one. A pair
            // with an unreadable date on either side is passed over.
            if (!received || !replied || received->year() != year) continue;
            const qint64 id = pairs.value(0).toLongLong();
            auto found = answered.find(id);
            // The join gives a row for each reply, in no set order, so the earliest day is kept:
            // replies on 9 May and 5 May leave 5 May.
            if (found == answered.end())
                answered.insert(id, {pairs.value(1).toString(), *received, *replied});
            else if (*replied < found->replied)
                found->replied = *replied;
        }
        qint64 total = 0;
        for (const Answered &a : std::as_const(answered)) {
            const int days = int(a.received.daysTo(a.replied));
            // A reply dated before the letter arrived says nothing of how long it took.
            if (days < 0) continue;
            ++out.measured;
            total += days;
            // The test for an empty number lets the first measured letter in even when it was
            // answered the same day, with 0 days.
            if (days > out.longestDays || out.longestNo.isEmpty()) {
                out.longestDays = days;
                out.longestNo = a.number;
            }
        }
        // Skipped when nothing was measured, which avoids dividing by zero. The cast keeps the
        // fraction: 5 days over 2 letters average 2.5.
        if (out.measured > 0) out.averageDays = double(total) / out.measured;

        // Late: answered after the due date, or awaiting still with it passed.
        QSqlQuery due = Sql::run(db,
            u"SELECT i.id, i.bookNo, i.subject, i.fromEntity, %1, d.replyDue, d.awaiting "
            "FROM reply_deadlines d JOIN incoming_books i ON i.id = d.incomingId"_s.arg(
                receivedDay));
        QList<std::pair<int, Row>> late;
        while (due.next()) {
            const std::optional<QDate> received = DateText::dayOf(due.value(4).toString());
            const std::optional<QDate> dueDay = DateText::dayOf(due.value(5).toString());
            if (!received || received->year() != year || !dueDay) continue;
            // `answered` was filtered by the same year of arrival, so a letter of this year with a
            // dated reply is found here. One whose replies have no readable date is judged by
            // `awaiting` instead.
            const auto reply = answered.constFind(due.value(0).toLongLong());
            QVariant repliedOn;
            int days = 0;
            if (reply != answered.cend()) {
                // Counted from the due day to the first reply: due on 10 May and answered on 13
                // May is 3 days late.
                days = int(dueDay->daysTo(reply->replied));
                repliedOn = DateText::midnight(reply->replied);
            } else if (due.value(6).toInt() == 1) {
                days = int(dueDay->daysTo(today));
            }
            // Drops letters answered in time, those due today or later, and those neither answered
            // nor awaiting, whose count stayed 0.
            if (days <= 0) continue;
            // repliedOn stays an empty value for a letter still awaiting its reply, which tells it
            // from one answered late.
            late.append({days,
                Row {{u"bookNo"_s, due.value(1)}, {u"subject"_s, due.value(2)},
                    {u"fromEntity"_s, due.value(3)}, {u"replyDue"_s, due.value(5)},
                    {u"repliedOn"_s, repliedOn}, {u"daysLate"_s, qint64(days)}}});
        }
        // The latest reply comes first, and the stable sort leaves letters with equal days in the
        // order the query gave them.
        std::stable_sort(late.begin(), late.end(),
            [](const auto &a, const auto &b) { return a.first > b.first; });
        for (const auto &[days, row] : late)
            out.late.append(row);
        return out;
    });
}
