#include "session.h"

#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

std::optional<Row> &current()
{
    static std::optional<Row> user;
    return user;
}

const QHash<QString, QStringList> &rolePages()
{
    static const QHash<QString, QStringList> pages = {
        {u"hr"_s,
            {u"dashboard"_s, u"employees"_s, u"archive"_s, u"search"_s, u"reports"_s, u"backup"_s,
                u"about"_s}},
        {u"correspondence"_s,
            {u"dashboard"_s, u"incoming"_s, u"outgoing"_s, u"archive"_s, u"search"_s, u"reports"_s,
                u"about"_s}},
        {u"viewer"_s, {u"dashboard"_s, u"search"_s, u"reports"_s, u"about"_s}},
    };
    return pages;
}

} // namespace

const std::optional<Row> &Session::user()
{
    return current();
}

void Session::setUser(std::optional<Row> user)
{
    current() = std::move(user);
}

std::optional<qint64> Session::userId()
{
    if (!current()) return std::nullopt;
    return current()->integer(u"id"_s);
}

QString Session::userName()
{
    if (!current() || current()->isNull(u"fullName"_s)) return u"غير معروف"_s;
    return current()->text(u"fullName"_s);
}

QString Session::role()
{
    if (!current() || current()->isNull(u"role"_s)) return u"viewer"_s;
    return current()->text(u"role"_s);
}

bool Session::can(const QString &pageKey)
{
    const QString r = role();
    if (r == u"admin"_s) return true;
    return rolePages().value(r).contains(pageKey);
}
