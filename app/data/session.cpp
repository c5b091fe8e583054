/*
 * Holds the logged-in account's row and the roles allowed on each page in process-wide statics,
 * and answers permission questions from the two together. With nobody logged in, the role falls
 * back to viewer, so permission checks still work.
 */
#include "session.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace {

std::optional<Row> &current()
{
    static std::optional<Row> user;
    return user;
}

QHash<QString, QStringList> &pageRoles()
{
    static QHash<QString, QStringList> roles;
    return roles;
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
    // A page missing from the table yields an empty list, so it is closed to every role but admin.
    return pageRoles().value(pageKey).contains(r);
}

void Session::setPageRoles(const QHash<QString, QStringList> &rolesByPage)
{
    pageRoles() = rolesByPage;
}
