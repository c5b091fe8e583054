#include "follow_up.h"

#include "app_database.h"
#include "date_text.h"
#include "sql.h"

using namespace Qt::StringLiterals;

namespace FollowUp {

QString leadKey(const QString &category)
{
    return u"expiryLead."_s + category;
}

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

QString days(int count)
{
    if (count == 1) return u"يوم واحد"_s;
    if (count == 2) return u"يومين"_s;
    const int tail = count % 100;
    if (tail >= 3 && tail <= 10) return u"%1 أيام"_s.arg(count);
    if (tail >= 11) return u"%1 يوماً"_s.arg(count);
    return u"%1 يوم"_s.arg(count);
}

Expiry expiryOf(const std::optional<QString> &expiryDate, QDate today, int leadDays)
{
    const std::optional<QDate> day = DateText::dayOf(expiryDate);
    if (!day) return {};
    const int left = int(today.daysTo(*day));
    if (left < 0) return {Expiry::State::Expired, -left, u"منتهي منذ "_s + days(-left)};
    const Expiry::State state = left <= leadDays ? Expiry::State::Soon : Expiry::State::Valid;
    if (left == 0) return {state, 0, u"ينتهي اليوم"_s};
    return {state, left, u"ينتهي بعد "_s + days(left)};
}

std::optional<int> daysLate(const QString &replyDue, QDate today)
{
    const std::optional<QDate> day = DateText::dayOf(replyDue);
    if (!day) return std::nullopt;
    return int(day->daysTo(today));
}

} // namespace FollowUp

namespace {

// An incoming letter awaiting its reply: it has a due date, no reply linked, and is neither
// completed nor archived by hand.
const QString awaiting = u"COALESCE(i.status, '') NOT IN ('مكتمل', 'مؤرشف') "
                         "AND NOT EXISTS (SELECT 1 FROM reply_links r WHERE r.incomingId = i.id)"_s;

// The condition and values of one list; `today` as the date picker stores days.
std::pair<QString, QVariantList> letterCondition(FollowUpStore::List list, QDate today)
{
    if (list == FollowUpStore::List::LateReplies)
        return {u"d.replyDue < ? AND "_s + awaiting, {DateText::midnight(today)}};
    return {u"d.replyDue >= ? AND d.replyDue < ? AND "_s + awaiting,
        {DateText::midnight(today), DateText::midnight(today.addDays(7))}};
}

// Documents whose expiry falls before the end of their category's lead time: one bound per
// category the office set, the default for the others. Every value is bound.
std::pair<QString, QVariantList> expiryCondition(QSqlDatabase &db, QDate today)
{
    QString cases;
    QVariantList values;
    const Rows leads = Sql::select(
        db, u"SELECT key, value FROM settings WHERE key LIKE 'expiryLead.%' ORDER BY key"_s);
    QHash<QString, QString> settings;
    for (const Row &row : leads)
        settings.insert(row.text(u"key"_s), row.text(u"value"_s));
    int longest = FollowUp::defaultLeadDays;
    for (const Row &row : leads) {
        const QString category = row.text(u"key"_s).mid(FollowUp::leadKey({}).size());
        const int lead = FollowUp::leadDays(settings, category);
        longest = std::max(longest, lead);
        cases += u" WHEN ? THEN ?"_s;
        values << category << DateText::midnight(today.addDays(lead + 1));
    }
    const QString end = DateText::midnight(today.addDays(FollowUp::defaultLeadDays + 1));
    // The first bound lets the index stop at the longest lead time.
    QVariantList all = {DateText::midnight(today.addDays(longest + 1))};
    if (cases.isEmpty()) {
        all << end;
        return {u"x.expiryDate < ? AND x.expiryDate < ?"_s, all};
    }
    all += values;
    all << end;
    return {u"x.expiryDate < ? AND x.expiryDate < CASE d.category%1 ELSE ? END"_s.arg(cases), all};
}

} // namespace

FollowUpStore::FollowUpStore(AppDatabase &db)
    : _db(db)
{ }

QFuture<Rows> FollowUpStore::list(List list, QDate today, int limit)
{
    return _db.read<Rows>([list, today, limit](QSqlDatabase &db) {
        if (list == List::Expiring) {
            const auto [condition, values] = expiryCondition(db, today);
            return Sql::select(db,
                u"SELECT d.*, x.expiryDate AS expiryDate, s.value AS expiryLead, "
                "e.fullName AS employeeName FROM document_expiry x "
                "JOIN documents d ON d.id = x.documentId "
                "LEFT JOIN settings s ON s.key = 'expiryLead.' || d.category "
                "LEFT JOIN employees e ON e.id = d.employeeId WHERE %1 "
                "ORDER BY x.expiryDate, d.id LIMIT %2"_s.arg(condition)
                    .arg(limit),
                values);
        }
        const auto [condition, values] = letterCondition(list, today);
        return Sql::select(db,
            u"SELECT i.*, d.replyDue AS replyDue FROM reply_deadlines d "
            "JOIN incoming_books i ON i.id = d.incomingId WHERE %1 "
            "ORDER BY d.replyDue, i.id LIMIT %2"_s.arg(condition)
                .arg(limit),
            values);
    });
}

QFuture<Row> FollowUpStore::counts(QDate today)
{
    return _db.read<Row>([today](QSqlDatabase &db) {
        Row out;
        for (const auto &[key, list] : {std::pair {u"lateReplies"_s, List::LateReplies},
                 std::pair {u"repliesDue"_s, List::RepliesDue}}) {
            const auto [condition, values] = letterCondition(list, today);
            out.set(key,
                Sql::value(db,
                    u"SELECT COUNT(*) FROM reply_deadlines d "
                    "JOIN incoming_books i ON i.id = d.incomingId WHERE "_s
                        + condition,
                    values)
                    .toLongLong());
        }
        const auto [condition, values] = expiryCondition(db, today);
        out.set(u"expiring"_s,
            Sql::value(db,
                u"SELECT COUNT(*) FROM document_expiry x "
                "JOIN documents d ON d.id = x.documentId WHERE "_s
                    + condition,
                values)
                .toLongLong());
        return out;
    });
}
