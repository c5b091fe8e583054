#pragma once

#include <QString>

// The pages of the home screen, in the navigation's fixed order. The role table (which role
// may open which page) and the page registry (label, icon, how to make the page) both name
// pages through this one list.
enum class PageKey {
    Dashboard,
    Incoming,
    Outgoing,
    Employees,
    Archive,
    Search,
    Reports,
    Users,
    Audit,
    Backup,
    About,
};

namespace PageKeys {

inline constexpr PageKey all[] = {PageKey::Dashboard, PageKey::Incoming, PageKey::Outgoing,
    PageKey::Employees, PageKey::Archive, PageKey::Search, PageKey::Reports, PageKey::Users,
    PageKey::Audit, PageKey::Backup, PageKey::About};

// The single lower-case word that names the page ("dashboard", "archive").
QString name(PageKey key);

} // namespace PageKeys
