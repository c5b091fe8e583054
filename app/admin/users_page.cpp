/*
 * Shows the login accounts as cards and opens the account form for a new or an existing one. The
 * base page asks for the rows and the cards; both ways into the form go through edit(), which
 * loads the list again only after a save.
 */
#include "users_page.h"

#include "core/async.h"
#include "core/card_list.h"
#include "data/app_database.h"
#include "data/user_store.h"
#include "user_form_dialog.h"
#include "user_roles.h"

#include <QPointer>

using namespace Qt::StringLiterals;

UsersPage::UsersPage(QWidget *parent)
    : RecordListPage({.title = u"المستخدمون والصلاحيات"_s,
                         .subtitle = u"إدارة حسابات الدخول وتحديد أدوار المستخدمين"_s,
                         .addText = u"مستخدم جديد"_s,
                         .addIcon = u"person_add"_s,
                         .reload = Reload::KeepList,
                         .tables = {Table::Users}},
        parent)
{
    setObjectName(u"usersPage"_s);
    start();
}

// The search text is ignored: the same full list is asked for whatever it holds.
QFuture<Rows> UsersPage::fetch(const QString &)
{
    return AppDatabase::instance().users().list();
}

Card UsersPage::cardOf(const Row &row) const
{
    Card card;
    card.title = row.text(u"fullName"_s);
    const bool active = row.integer(u"active"_s) == 1;
    card.subtitle = {row.text(u"username"_s) + u" • "_s + UserRoles::listLabel(row.text(u"role"_s))
        + u" • "_s + (active ? u"فعال"_s : u"موقوف"_s)};
    // Any role but the administrator's gets the ordinary person icon, an unknown one included.
    card.icon = row.text(u"role"_s) == UserRoles::admin ? u"admin_panel_settings"_s : u"person"_s;
    card.actions = {{u"edit"_s, u"edit"_s, u"تعديل"_s}};
    return card;
}

void UsersPage::add()
{
    launch(edit(std::nullopt), u"new account"_s);
}

// The name must match the action given in cardOf(); any other is ignored.
void UsersPage::act(const Row &row, const QString &action)
{
    if (action == u"edit"_s) launch(edit(row), u"edit account"_s);
}

QCoro::Task<> UsersPage::edit(std::optional<Row> row)
{
    // The page may be destroyed while the dialog is open, so it is checked before load() is called
    // on it.
    QPointer<UsersPage> self(this);
    const bool saved = co_await UserFormDialog::run(this, std::move(row));
    if (self && saved) co_await load();
}
