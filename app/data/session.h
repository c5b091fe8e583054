#pragma once

#include "row.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// Who is logged in: the whole users row of the account, or nobody. Read and written on the UI
// thread only.
class Session
{
public:
    static const std::optional<Row> &user();
    static void setUser(std::optional<Row> user);

    static std::optional<qint64> userId();
    // fullName, or "غير معروف" when nobody is logged in or the name is missing.
    static QString userName();
    // role, or "viewer" when nobody is logged in or the role is missing.
    static QString role();
    // Whether the current role may open the page with this key: the administrator every page,
    // any other role the pages that name it. A role outside the four opens none.
    static bool can(const QString &pageKey);
    // The roles besides the administrator that see each page, from the pages' own declarations
    // (the shell collects them at start-up).
    static void setPageRoles(const QHash<QString, QStringList> &rolesByPage);
};
