#include "nav_item.h"

#include "admin/app_info_page.h"
#include "correspondence/dashboard_page.h"
#include "data/session.h"
#include "personnel/documents_page.h"
#include "personnel/employees_page.h"

using namespace Qt::StringLiterals;

const QList<NavItem> &NavItem::all()
{
    static const QList<NavItem> items = {
        {u"dashboard"_s, u"الرئيسية"_s, u"dashboard"_s, [] { return new DashboardPage; }},
        {u"incoming"_s, u"الوارد"_s, u"move_to_inbox"_s, {}},
        {u"outgoing"_s, u"الصادر"_s, u"outbox"_s, {}},
        {u"employees"_s, u"الموظفون"_s, u"badge"_s, [] { return new EmployeesPage; }},
        {u"archive"_s, u"أرشفة الوثائق"_s, u"folder_copy"_s, [] { return new DocumentsPage; }},
        {u"search"_s, u"البحث الشامل"_s, u"manage_search"_s, {}},
        {u"reports"_s, u"التقارير والطباعة"_s, u"assessment"_s, {}},
        {u"users"_s, u"المستخدمون"_s, u"admin_panel_settings"_s, {}},
        {u"audit"_s, u"سجل العمليات"_s, u"history"_s, {}},
        {u"backup"_s, u"النسخ الاحتياطي"_s, u"settings_backup_restore"_s, {}},
        {u"about"_s, u"معلومات التطبيق"_s, u"info"_s, [] { return new AppInfoPage; }},
    };
    return items;
}

QList<NavItem> NavItem::visible()
{
    QList<NavItem> out;
    for (const NavItem &item : all())
        if (item.create && Session::can(item.key)) out.append(item);
    return out;
}
