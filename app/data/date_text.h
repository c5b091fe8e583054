#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The one form in which dates and time stamps are stored: local date-time, no zone suffix,
// milliseconds always, microseconds only when they are not zero (2024-05-01T14:07:59.123).
namespace DateText {

// `microseconds` is the part below the millisecond (0–999).
QString format(const QDateTime &local, int microseconds = 0);
// The current local time, with the clock's microseconds when it has them.
QString now();
// Local midnight of a calendar day, as the date picker stores it.
QString midnight(QDate day);

// The calendar and clock fields of an ISO-8601 text, as written (or in UTC when the text
// carries "Z" or an offset). Nothing when the text is no ISO-8601 date or date-time.
struct Fields
{
    int year = 0;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};
std::optional<Fields> parse(const QString &text);
// A parsed text as a local date-time (for the date picker's start value).
std::optional<QDateTime> parseLocal(const QString &text);
// The calendar day a stored text names, or nothing for no text or one that cannot be read.
std::optional<QDate> dayOf(const std::optional<QString> &text);

// The day a clerk typed: year first as dates are stored and shown (2024-05-12, 2024/5/12) or
// day first as letters write them (12/5/2024, 12-05-2024, 12.5.2024, 12 5 2024, a two-digit
// year being 1970–2069), in Western or Arabic-Indic digits. Nothing for anything else,
// a day that is not in the calendar included.
std::optional<QDate> typedDay(const QString &text);

} // namespace DateText

// A run kept whole inside a line of Arabic: wrapped in a first-strong isolate (U+2068 …
// U+2069), so the bidi algorithm neither splits a date or a number with dashes into pieces
// read right to left nor lets it pull its neighbours along. A run without letters reads left
// to right; one that starts with an Arabic letter, right to left.
QString isolated(const QString &text);
// An address (user@host:port/database) kept left to right and on one line: a line that wraps
// inside it would set its pieces apart in the Arabic line ("/" before the user name).
QString isolatedAddress(const QString &text);
// A file or folder path in a line of Arabic, with the system's separators: kept left to right
// as a whole, its leading and trailing "/" at its own ends.
QString isolatedPath(const QString &path);
// The text with each file path in it (from "/", a drive "C:\" or a folder name and "/" to the
// end of its line) kept left to right as a whole, so its slashes stay where they are written.
QString isolatePaths(const QString &text);

// "—" for nothing or empty text, YYYY-MM-DD for a date, the text unchanged when it is no date.
QString displayDate(const std::optional<QString> &text);
// "—" for nothing or empty text, year-MM-DD hh:mm for a date-time, the text unchanged otherwise.
QString displayDateTime(const std::optional<QString> &text);
