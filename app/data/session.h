#pragma once

#include "page_key.h"
#include "row.h"

#include <QString>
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
    // Whether the current role may open the page with this key.
    static bool can(const QString &pageKey);
    static bool can(PageKey page);
};
