#include "session.h"

#include "page_key.h"

#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

std::optional<Row> &current()
{
    static std::optional<Row> user;
    return user;
}

// The administrator is not listed: it may open every page.
const QHash<QString, QList<PageKey>> &rolePages()
{
    using enum PageKey;
    static const QHash<QString, QList<PageKey>> pages = {
        {u"hr"_s, {Dashboard, Employees, Archive, Search, Reports, Backup, About}},
        {u"correspondence"_s, {Dashboard, Incoming, Outgoing, Archive, Search, Reports, About}},
        {u"viewer"_s, {Dashboard, Search, Reports, About}},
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
    for (PageKey key : rolePages().value(r))
        if (PageKeys::name(key) == pageKey) return true;
    return false;
}

bool Session::can(PageKey page)
{
    return can(PageKeys::name(page));
}
