/*
 * Lists the administration pages as entries, each with a function that creates its page when
 * called, so building the list creates no page. The backup and server entries also connect their
 * page to the navigator, because a restore or a change of archive ends the session.
 */
#include "admin_pages.h"

#include "app_info_page.h"
#include "audit_page.h"
#include "backup_page.h"
#include "core/navigator.h"
#include "server_page.h"
#include "settings_page.h"
#include "users_page.h"

using namespace Qt::StringLiterals;

QList<PageEntry> adminPages()
{
    return {
        {u"users"_s, 7, u"المستخدمون"_s, u"admin_panel_settings"_s, {},
            [] { return new UsersPage; }},
        {u"audit"_s, 8, u"سجل العمليات"_s, u"history"_s, {}, [] { return new AuditPage; }},
        {u"backup"_s, 9, u"النسخ الاحتياطي"_s, u"settings_backup_restore"_s, {u"hr"_s},
            [] {
                // The page is the context of its own connection, so the captured pointer is not
                // used after the page is deleted.
                auto *page = new BackupPage;
                // After a restore nothing of the old session may be reached.
                QObject::connect(page, &BackupPage::restored, page, [page] {
                    if (Navigator *nav = Navigator::of(page)) nav->endSession();
                });
                return page;
            }},
        {u"settings"_s, 10, u"إعدادات المتابعة"_s, u"tune"_s, {}, [] { return new SettingsPage; }},
        {u"server"_s, 10, u"قاعدة البيانات"_s, u"storage"_s, {},
            [] {
                auto *page = new ServerPage;
                // The session was the other archive's.
                QObject::connect(page, &ServerPage::switched, page, [page] {
                    // The navigator is looked up when the signal arrives, by which time the page
                    // has its place in the window.
                    if (Navigator *nav = Navigator::of(page)) nav->endSession();
                });
                return page;
            }},
        {u"about"_s, 11, u"معلومات التطبيق"_s, u"info"_s,
            {u"hr"_s, u"correspondence"_s, u"viewer"_s}, [] { return new AppInfoPage; }},
    };
}
