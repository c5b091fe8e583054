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

// The condition and values of one list of letters still awaiting their reply (no reply
// linked, neither completed nor archived: the schema keeps `awaiting` so); `today` as the
// date picker stores days.
std::pair<QString, QVariantList> letterCondition(FollowUpStore::List list, QDate today)
{
    if (list == FollowUpStore::List::LateReplies)
        return {u"d.awaiting = 1 AND d.replyDue < ?"_s, {DateText::midnight(today)}};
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
    int longest = FollowUp::defaultLeadDays;
    int shortest = FollowUp::defaultLeadDays;
    for (const Row &row : leads) {
        const QString category = row.text(u"key"_s).mid(FollowUp::leadKey({}).size());
        const int lead = FollowUp::leadDays(settings, category);
        longest = std::max(longest, lead);
        shortest = std::min(shortest, lead);
        cases += u" WHEN ? THEN ?"_s;
        values << category << DateText::midnight(today.addDays(lead + 1));
    }
    const QString end = DateText::midnight(today.addDays(FollowUp::defaultLeadDays + 1));
    const QString first = DateText::midnight(today.addDays(shortest + 1));
    // The first bound lets the index stop at the longest lead time.
    QVariantList all = {DateText::midnight(today.addDays(longest + 1))};
    if (cases.isEmpty()) {
        all << end;
        return {u"x.expiryDate < ? AND x.expiryDate < ?"_s, all, first};
    }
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
