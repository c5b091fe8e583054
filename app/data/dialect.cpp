#include "dialect.h"

#include <QHash>
#include <QSqlDatabase>

using namespace Qt::StringLiterals;

namespace {

bool startsName(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool continuesName(QChar c)
{
    return startsName(c) || (c >= u'0' && c <= u'9');
}

// The end of the quoted stretch that starts at `from` with `quote` (a doubled quote inside it
// is the quote itself); the text's end when it is never closed.
qsizetype endOfQuoted(const QString &sql, qsizetype from, QChar quote)
{
    qsizetype i = from + 1;
    while (i < sql.size()) {
        if (sql.at(i) == quote) {
            if (i + 1 < sql.size() && sql.at(i + 1) == quote) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return sql.size();
}

// A dollar-quoted body ("$f$ … $f$", "$$ … $$") starting at `from`, or -1 when the "$" starts
// none (a parameter such as "$1").
qsizetype endOfDollarQuoted(const QString &sql, qsizetype from)
{
    if (from + 1 < sql.size() && sql.at(from + 1).isDigit()) return -1;
    qsizetype i = from + 1;
    while (i < sql.size() && continuesName(sql.at(i)))
        ++i;
    if (i >= sql.size() || sql.at(i) != u'$') return -1;
    const QString tag = sql.mid(from, i - from + 1);
    const qsizetype close = sql.indexOf(tag, i + 1);
    return close < 0 ? sql.size() : close + tag.size();
}

QString translate(const QString &sql)
{
    QString out;
    out.reserve(sql.size() + 32);
    qsizetype i = 0;
    while (i < sql.size()) {
        const QChar c = sql.at(i);
        if (c == u'\'' || c == u'"') {
            const qsizetype end = endOfQuoted(sql, i, c);
            out += QStringView(sql).mid(i, end - i);
            i = end;
        } else if (c == u'$') {
            const qsizetype end = endOfDollarQuoted(sql, i);
            if (end < 0) {
                out += c;
                ++i;
            } else {
                out += QStringView(sql).mid(i, end - i);
                i = end;
            }
        } else if (c == u'-' && i + 1 < sql.size() && sql.at(i + 1) == u'-') {
            qsizetype end = sql.indexOf(u'\n', i);
            if (end < 0) end = sql.size();
            out += QStringView(sql).mid(i, end - i);
            i = end;
        } else if (c.isDigit()) {
            // A number, whole ("1e5" stays one token).
            qsizetype end = i;
            while (end < sql.size() && (continuesName(sql.at(end)) || sql.at(end) == u'.'))
                ++end;
            out += QStringView(sql).mid(i, end - i);
            i = end;
        } else if (startsName(c)) {
            qsizetype end = i;
            bool lower = false;
            bool upper = false;
            while (end < sql.size() && continuesName(sql.at(end))) {
                lower = lower || sql.at(end).isLower();
                upper = upper || sql.at(end).isUpper();
                ++end;
            }
            const QStringView name = QStringView(sql).mid(i, end - i);
            if (lower && upper) {
                out += u'"';
                out += name;
                out += u'"';
            } else {
                out += name;
            }
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

} // namespace

namespace Dialect {

Engine of(const QSqlDatabase &db)
{
    return db.driverName() == u"QPSQL"_s ? Engine::Server : Engine::Local;
}

QString driverName(Engine engine)
{
    return engine == Engine::Server ? u"QPSQL"_s : u"QSQLITE"_s;
}

QString forServer(const QString &sql)
{
    // The same statements come again and again (a register's list, a search); each thread
    // keeps what it translated.
    thread_local QHash<QString, QString> translated;
    if (const auto found = translated.constFind(sql); found != translated.cend()) return *found;
    if (translated.size() > 2048) translated.clear();
    const QString out = translate(sql);
    translated.insert(sql, out);
    return out;
}

QString beginWrite(Engine engine)
{
    return engine == Engine::Server ? u"BEGIN"_s : u"BEGIN IMMEDIATE"_s;
}

} // namespace Dialect
