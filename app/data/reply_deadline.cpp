/*
 * Turns the office's settings into a table of days per priority and derives a due date from it.
 * daysFrom() builds the table, which proposed() hands to daysFor() for the number of days to add.
 * problem() needs no table and only compares two dates.
 */
#include "reply_deadline.h"

#include "date_text.h"

using namespace Qt::StringLiterals;

namespace ReplyDeadline {

const QList<PriorityDays> &priorities()
{
    // The last entry must stay the fallback priority, since daysFor() takes its default from
    // there.
    static const QList<PriorityDays> list = {
        {u"عاجل"_s, u"replyDays.urgent"_s, 3},
        {u"سري وعاجل"_s, u"replyDays.secretUrgent"_s, 3},
        {u"سري"_s, u"replyDays.secret"_s, 7},
        {u"اعتيادي"_s, u"replyDays.normal"_s, 14},
    };
    return list;
}

QHash<QString, int> daysFrom(const QHash<QString, QString> &settings)
{
    QHash<QString, int> out;
    for (const PriorityDays &p : priorities()) {
        bool ok = false;
        const int days = settings.value(p.settingKey).trimmed().toInt(&ok);
        // A missing key reads as empty text, fails toInt() and gets the default, as do "-1" and
        // "3651"; "0" is kept.
        out.insert(p.priority, ok && days >= 0 && days <= maximumDays ? days : p.defaultDays);
    }
    return out;
}

int daysFor(const QHash<QString, int> &days, const QString &priority)
{
    if (days.contains(priority)) return days.value(priority);
    return days.value(u"اعتيادي"_s, priorities().last().defaultDays);
}

QString proposed(const QHash<QString, int> &days, const QString &priority,
    const std::optional<QString> &receivedDate, const std::optional<QString> &bookDate, QDate today)
{
    const QDate from
        = DateText::dayOf(receivedDate).value_or(DateText::dayOf(bookDate).value_or(today));
    return DateText::midnight(from.addDays(daysFor(days, priority)));
}

std::optional<QString> problem(const QString &replyDue, const std::optional<QString> &bookDate)
{
    const std::optional<QDate> due = DateText::dayOf(replyDue);
    const std::optional<QDate> written = DateText::dayOf(bookDate);
    // Equal days pass, and a date that dayOf() cannot give raises no objection.
    if (due && written && *due < *written) return u"موعد الرد يسبق تاريخ الكتاب"_s;
    return std::nullopt;
}

} // namespace ReplyDeadline
