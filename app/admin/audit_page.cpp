/*
 * Supplies a read-only list of audit entries to the shared record list page: where the rows come
 * from and how one row becomes a card. The constructor sets the options, connects the refresh
 * button and then starts the list.
 */
#include "audit_page.h"

#include "core/async.h"
#include "core/card_list.h"
#include "core/icons.h"
#include "core/theme.h"
#include "data/app_database.h"
#include "data/audit_store.h"
#include "data/date_text.h"

#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

QToolButton *refreshButton()
{
    auto *button = new QToolButton;
    button->setObjectName(u"refreshButton"_s);
    button->setIcon(Icons::icon(u"refresh"_s, Theme::colors().onSurface));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(u"تحديث"_s);
    return button;
}

} // namespace

AuditPage::AuditPage(QWidget *parent)
    : RecordListPage(
        {.title = u"سجل العمليات"_s,
            .subtitle = u"يوثق عمليات الإضافة والتعديل والحذف والدخول والنسخ الاحتياطي"_s,
            .rowLimit = 1000,
            .reload = Reload::KeepList,
            .extraActions = {refreshButton()},
            .divided = true,
            .tables = {Table::AuditLog}},
        parent)
{
    setObjectName(u"auditPage"_s);
    // The button was created inside the base class's arguments and no pointer to it was kept, so
    // it is found by name.
    connect(findChild<QToolButton *>(u"refreshButton"_s), &QToolButton::clicked, this,
        [this]() { launch(load(), u"audit log"_s); });
    // Called here because virtual calls made in the base constructor would not reach this class's
    // fetch().
    start();
}

// The search text is ignored; the row limit alone bounds the result.
QFuture<Rows> AuditPage::fetch(const QString &)
{
    return AppDatabase::instance().auditLog().list(rowLimit());
}

Card AuditPage::cardOf(const Row &row) const
{
    Card card;
    card.icon = u"history"_s;
    card.title = row.text(u"action"_s) + u" — "_s + row.text(u"entity"_s);
    const std::optional<QString> at = row.isNull(u"createdAt"_s)
        ? std::nullopt
        : std::optional<QString>(row.text(u"createdAt"_s));
    // An entry without a user shows a dash.
    card.subtitle = {(row.isNull(u"userName"_s) ? u"—"_s : row.text(u"userName"_s)) + u" • "_s
            + isolated(displayDateTime(at)),
        isolatePaths(row.text(u"details"_s))};
    return card;
}
