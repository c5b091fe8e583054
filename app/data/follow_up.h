#pragma once

#include "row.h"

#include <QDate>
#include <QFuture>
#include <QHash>
#include <QString>
#include <array>
#include <optional>

class AppDatabase;

// What needs the office's attention: letters whose reply is late or due soon, and documents
// that expire within the lead time of their category or have expired.
namespace FollowUp {

// The days before its expiry that a document is warned of, by default and at most.
inline constexpr int defaultLeadDays = 30;
inline constexpr int maximumLeadDays = 3650;
// A category's lead time among the office's settings.
QString leadKey(const QString &category);
// The category's lead time: the office's setting where it holds a number from 0 to
// maximumLeadDays, the default elsewhere.
int leadDays(const QHash<QString, QString> &settings, const QString &category);
// The lead time a setting's text gives (the default for none or one out of range).
int leadDays(const QString &setting);

// "يوم واحد", "يومان", "3 أيام", "12 يوماً", "100 يوم": a count of days as Arabic says it.
QString days(int count);

// Where a document stands against its expiry date on `today`.
struct Expiry
{
    enum class State {
        None, // no date, or one that cannot be read
        Valid, // beyond its lead time
        Soon, // within its lead time
        Expired,
    };
    State state = State::None;
    int days = 0; // until the expiry, or since it for an expired document
    QString text; // "ينتهي بعد 12 يوماً", "ينتهي اليوم", "منتهي منذ 3 أيام"; empty for None
};
Expiry expiryOf(const std::optional<QString> &expiryDate, QDate today, int leadDays);
// The same for a document as the stores list it, with "expiryDate" and "expiryLead".
Expiry expiryOf(const Row &document, QDate today);
// "متأخر 9 أيام": a reply `days` past its due date.
QString late(int days);

// The days a reply is late on `today` (0 on its due day, negative before), or nothing for a
// date that cannot be read.
std::optional<int> daysLate(const QString &replyDue, QDate today);

} // namespace FollowUp

// A year of the registers: letters per month, how fast incoming letters were answered, and
// those answered late or not at all by their due date.
struct LetterYear
{
    int year = 0;
    struct Month
    {
        qint64 incoming = 0; // by the day received, else the letter's date
        qint64 outgoing = 0; // by the letter's date
        qint64 answered = 0; // incoming letters of the month with a reply linked
    };
    // January to December, then the letters whose date cannot be read ("بلا تاريخ"), of any
    // year.
    std::array<Month, 13> months = {};
    // Days from an incoming letter's receipt to its first reply, over the year's letters
    // that have one with both dates readable.
    int measured = 0;
    double averageDays = 0;
    int longestDays = 0;
    QString longestNo; // the letter that waited longest
    // The year's letters with a due date that were answered after it, or not at all and it
    // has passed: "bookNo", "subject", "fromEntity", "replyDue", "repliedOn" (NULL for none
    // yet), "daysLate"; the latest first.
    Rows late;
    // The years that have letters, newest first (for the choice of year).
    QList<int> years;
};

// The follow-up lists and their counts, read on the database worker.
class FollowUpStore
{
public:
    explicit FollowUpStore(AppDatabase &db);

    enum class List {
        LateReplies, // due before today and not answered; the latest first
        RepliesDue, // due today or in the next six days and not answered; the nearest first
        Expiring, // within their category's lead time or expired; the oldest expiry first
    };
    // Up to `limit` rows of the list on `today`. Letters carry the incoming letter's columns
    // with "replyDue"; documents their own columns with "expiryDate", "expiryLead" (the
    // category's setting, NULL for the default) and "employeeName".
    QFuture<Rows> list(List list, QDate today, int limit);
    // The three lists' sizes on `today`: "lateReplies", "repliesDue", "expiring".
    QFuture<Row> counts(QDate today);
    // The registers' year `year` as read on `today` (which decides what is late yet).
    QFuture<LetterYear> year(int year, QDate today);

private:
    AppDatabase &_db;
};
