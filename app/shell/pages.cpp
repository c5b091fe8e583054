/*
 * Joins the features' page lists into one sorted list, made at first use, and filters it by the
 * session's permissions.
 */
#include "pages.h"

#include "admin/admin_pages.h"
#include "correspondence/correspondence_pages.h"
#include "data/session.h"
#include "followup/followup_pages.h"
#include "inbox/inbox_pages.h"
#include "personnel/personnel_pages.h"
#include "reports/reports_pages.h"

#include <QHash>
#include <algorithm>

namespace Pages {

const QList<PageEntry> &all()
{
    static const QList<PageEntry> pages = [] {
        QList<PageEntry> out = correspondencePages() + followUpPages() + personnelPages()
            + inboxPages() + reportsPages() + adminPages();
        // Stable, so pages with an equal place keep the order in which the lists were joined
        // above.
        std::stable_sort(out.begin(), out.end(),
            [](const PageEntry &a, const PageEntry &b) { return a.place < b.place; });
        QHash<QString, QStringList> roles;
        for (const PageEntry &page : out)
            roles.insert(page.key, page.roles);
        Session::setPageRoles(roles);
        return out;
    }();
    return pages;
}

// Going through all() first ensures the session has its role table before can() is asked.
QList<PageEntry> visible()
{
    QList<PageEntry> out;
    for (const PageEntry &page : all())
        if (Session::can(page.key)) out.append(page);
    return out;
}

} // namespace Pages
