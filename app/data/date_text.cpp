#include "date_text.h"

#include <QDir>
#include <QRegularExpression>
#include <QTimeZone>
#include <chrono>

using namespace Qt::StringLiterals;

namespace {

QString pad(qint64 value, int width)
{
    const QString digits = QString::number(value < 0 ? -value : value).rightJustified(width, u'0');
    return value < 0 ? u"-"_s + digits : digits;
}

} // namespace

namespace DateText {

QString format(const QDateTime &local, int microseconds)
{
    const QDate d = local.date();
    const QTime t = local.time();
    QString text = pad(d.year(), 4) + u'-' + pad(d.month(), 2) + u'-' + pad(d.day(), 2) + u'T'
        + pad(t.hour(), 2) + u':' + pad(t.minute(), 2) + u':' + pad(t.second(), 2) + u'.'
        + pad(t.msec(), 3);
    if (microseconds > 0) text += pad(microseconds % 1000, 3);
    return text;
}

QString now()
{
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<microseconds>(system_clock::now().time_since_epoch());
    const qint64 us = sinceEpoch.count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(us / 1000);
    return format(local, static_cast<int>(us % 1000));
}

QString midnight(QDate day)
{
    return format(QDateTime(day, QTime(0, 0)));
}

std::optional<Fields> parse(const QString &text)
{
    // The ISO-8601 forms the stored texts and older records use: a date, optionally with a
    // time after "T" or a space, optionally with fractions and a "Z" or an offset.
    static const QRegularExpression pattern(
        uR"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"_s);
    const auto m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;

    Fields f;
    f.year = m.captured(1).toInt();
    f.month = m.captured(2).toInt();
    f.day = m.captured(3).toInt();
    f.hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    f.minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    f.second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();

    const QDate date(f.year, f.month, f.day);
    if (!date.isValid() || f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;

    if (!m.captured(9).isEmpty()) {
        // An offset names another zone: show the same instant in UTC.
        const int sign = m.captured(9) == u"-"_s ? -1 : 1;
        const int offset = sign * (m.captured(10).toInt() * 60 + m.captured(11).toInt()) * 60;
        const QDateTime written(date, QTime(f.hour, f.minute, f.second), QTimeZone(offset));
        const QDateTime utc = written.toUTC();
        f.year = utc.date().year();
        f.month = utc.date().month();
        f.day = utc.date().day();
        f.hour = utc.time().hour();
        f.minute = utc.time().minute();
        f.second = utc.time().second();
    }
    return f;
}

std::optional<QDateTime> parseLocal(const QString &text)
{
    const auto f = parse(text);
    if (!f) return std::nullopt;
    return QDateTime(QDate(f->year, f->month, f->day), QTime(f->hour, f->minute, f->second));
}

std::optional<QDate> dayOf(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty()) return std::nullopt;
    const std::optional<Fields> fields = parse(text->trimmed());
    if (!fields) return std::nullopt;
    const QDate day(fields->year, fields->month, fields->day);
    return day.isValid() ? std::optional(day) : std::nullopt;
}

std::optional<QDate> typedDay(const QString &text)
{
    QList<QString> parts;
    QString current;
    for (const QChar c : text.trimmed()) {
        if (c.isDigit()) {
            // Arabic-Indic and Persian digits count as the digits they are.
            current.append(QChar(u'0' + c.digitValue()));
        } else if (c == u'/' || c == u'-' || c == u'.' || c == u'\\' || c.isSpace()) {
            if (!current.isEmpty()) parts.append(std::exchange(current, {}));
        } else {
            return std::nullopt;
        }
    }
    if (!current.isEmpty()) parts.append(current);
    if (parts.size() != 3) return std::nullopt;
    const auto number = [](const QString &part) { return part.toInt(); };
    int year = 0, month = 0, day = 0;
    if (parts[0].size() == 4) {
        if (parts[1].size() > 2 || parts[2].size() > 2) return std::nullopt;
        year = number(parts[0]);
        month = number(parts[1]);
        day = number(parts[2]);
    } else {
        if (parts[0].size() > 2 || parts[1].size() > 2) return std::nullopt;
        day = number(parts[0]);
        month = number(parts[1]);
        if (parts[2].size() == 4)
            year = number(parts[2]);
        else if (parts[2].size() == 2)
            year = number(parts[2]) + (number(parts[2]) < 70 ? 2000 : 1900);
        else
            return std::nullopt;
    }
    const QDate out(year, month, day);
    if (!out.isValid()) return std::nullopt;
    return out;
}

} // namespace DateText

QString displayDate(const std::optional<QString> &text)
{
    if (!text || text->isEmpty()) return u"—"_s;
    const auto f = DateText::parse(*text);
    if (!f) return *text;
    return pad(f->year, 4) + u'-' + pad(f->month, 2) + u'-' + pad(f->day, 2);
}

QString displayDateTime(const std::optional<QString> &text)
{
    if (!text || text->isEmpty()) return u"—"_s;
    const auto f = DateText::parse(*text);
    if (!f) return *text;
    return QString::number(f->year) + u'-' + pad(f->month, 2) + u'-' + pad(f->day, 2) + u' '
        + pad(f->hour, 2) + u':' + pad(f->minute, 2);
}

QString isolated(const QString &text)
{
    return QChar(0x2068) + text + QChar(0x2069);
}

QString isolatedAddress(const QString &text)
{
    // A word joiner after each separator takes away the breaks a line may take there.
    QString out = QChar(0x2066);
    for (const QChar c : text) {
        out += c;
        if (!c.isLetterOrNumber()) out += QChar(0x2060);
    }
    return out + QChar(0x2069);
}

QString isolatedPath(const QString &path)
{
    // Left-to-right marks inside the isolate: without them Qt gives a "/" at either end of it
    // the Arabic line's direction, and draws "/tmp/x" as "tmp/x/".
    return QChar(0x2066) + (QChar(0x200E) + QDir::toNativeSeparators(path) + QChar(0x200E))
        + QChar(0x2069);
}

QString isolatePaths(const QString &text)
{
    // A path is written left to right whatever its folders are called: a left-to-right
    // isolate (U+2066 … U+2069), not a first-strong one that an Arabic folder name would turn.
    static const QRegularExpression path(
        uR"((^|[\s:(])((?:[A-Za-z]:[\\/]|/|[A-Za-z0-9_.-]+/)[^\n]*))"_s);
    QString out = text;
    out.replace(
        path, u"\\1"_s + QChar(0x2066) + QChar(0x200E) + u"\\2"_s + QChar(0x200E) + QChar(0x2069));
    return out;
}
