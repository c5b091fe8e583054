#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// When an incoming letter must be answered: the days the office gives a reply by the letter's
// priority, counted from the day it was received (else its date, else today).
namespace ReplyDeadline {

struct PriorityDays
{
    QString priority; // as the letter stores it
    QString settingKey; // its name among the office's settings
    int defaultDays;
};
// The four priorities, in the order the settings page lists them.
const QList<PriorityDays> &priorities();
// The longest time a clerk may set: ten years.
inline constexpr int maximumDays = 3650;

// Days per priority: the office's settings where they hold a number from 0 to maximumDays,
// the defaults elsewhere.
QHash<QString, int> daysFrom(const QHash<QString, QString> &settings);
// The days for a priority; a letter without one, or with one of other programs, counts as
// "اعتيادي".
int daysFor(const QHash<QString, int> &days, const QString &priority);

// The due date proposed for a letter, as the date picker stores it (local midnight).
QString proposed(const QHash<QString, int> &days, const QString &priority,
    const std::optional<QString> &receivedDate, const std::optional<QString> &bookDate,
    QDate today);

// Why a due date cannot be kept, or nothing: a due date before the letter's own date.
std::optional<QString> problem(const QString &replyDue, const std::optional<QString> &bookDate);

} // namespace ReplyDeadline
