/*
 * Holds the fixed table of navigation entries and filters it by what the session permits. Each
 * entry carries a function that makes its page, so reading the table creates no widget; a page
 * comes into being when its function is called.
 */
#include "nav_item.h"

#include "access/login_screen.h"
#include "admin/app_info_page.h"
#include "admin/audit_page.h"
#include "admin/backup_page.h"
#include "admin/users_page.h"
#include "core/navigator.h"
#include "correspondence/books_page.h"
#include "correspondence/dashboard_page.h"
#include "correspondence/search_page.h"
#include "data/session.h"
#include "home_screen.h"
#include "personnel/documents_page.h"
#include "personnel/employees_page.h"
#include "reports/reports_page.h"

using namespace Qt::StringLiterals;

// Built at the first call and shared afterwards, so the reference stays valid until the program
// ends.
const QList<NavItem> &NavItem::all()
{
    static const QList<NavItem> items = {
        {PageKey::Dashboard, u"الرئيسية"_s, u"dashboard"_s, [] { return new DashboardPage; }},
        {PageKey::Incoming, u"الوارد"_s, u"move_to_inbox"_s, [] { return new BooksPage(true); }},
        {PageKey::Outgoing, u"الصادر"_s, u"outbox"_s, [] { return new BooksPage(false); }},
        {PageKey::Employees, u"الموظفون"_s, u"badge"_s, [] { return new EmployeesPage; }},
        {PageKey::Archive, u"أرشفة الوثائق"_s, u"folder_copy"_s, [] { return new DocumentsPage; }},
        {PageKey::Search, u"البحث الشامل"_s, u"manage_search"_s, [] { return new SearchPage; }},
        {PageKey::Reports, u"التقارير والطباعة"_s, u"assessment"_s, [] { return new ReportsPage; }},
        {PageKey::Users, u"المستخدمون"_s, u"admin_panel_settings"_s, [] { return new UsersPage; }},
        {PageKey::Audit, u"سجل العمليات"_s, u"history"_s, [] { return new AuditPage; }},
        {PageKey::Backup, u"النسخ الاحتياطي"_s, u"settings_backup_restore"_s,
            [] {
                auto *backupPage = new BackupPage;
                // After a restore nothing of the old session may be reached: the login
                // screen takes the place of every screen.
                QObject::connect(backupPage, &BackupPage::restored, backupPage, [backupPage] {
                    // The navigator is looked up when the restore is reported, not when the page
                    // is made: at that point the page has no parent yet through which to find one.
                    if (Navigator *nav = Navigator::of(backupPage))
                        nav->replaceAll(HomeScreen::loginScreen());
                });
                return backupPage;
            }},
        {PageKey::About, u"معلومات التطبيق"_s, u"info"_s, [] { return new AppInfoPage; }},
    };
    return items;
}

// Asks the session anew at each call, so a list taken before a change of user does not follow it.
QList<NavItem> NavItem::visible()
{
    QList<NavItem> out;
    for (const NavItem &item : all())
        if (item.create && Session::can(item.page)) out.append(item);
    return out;
}
