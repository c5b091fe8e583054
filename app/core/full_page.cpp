/*
 * Builds a page with a top bar and a replaceable body, and runs its life on the navigation stack.
 * show() pushes the page and waits; the back arrow goes through leave(), which may ask first, then
 * close() pops the page with a result that show() turns back into a DialogResult.
 */
#include "full_page.h"

#include "async.h"
#include "dialogs.h"
#include "elided_label.h"
#include "icons.h"
#include "navigator.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

FullPage::FullPage(QWidget *parent)
    : QWidget(parent)
    , _title(new ElidedLabel)
    , _back(new QToolButton)
    , _actions(new QWidget)
{
    setProperty("pageBackground", true);
    setAttribute(Qt::WA_StyledBackground);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *bar = new QWidget;
    bar->setObjectName(u"topBar"_s);
    bar->setFixedHeight(64);
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(8, 8, 0, 8);
    h->setSpacing(8);
    _back->setObjectName(u"backButton"_s);
    // Right to left, "back" points right.
    _back->setIcon(Icons::icon(u"arrow_forward"_s, Theme::colors().onSurface));
    _back->setIconSize(QSize(24, 24));
    _back->setToolTip(u"رجوع"_s);
    connect(_back, &QToolButton::clicked, this, [this]() { launch(leave(), u"leave page"_s); });
    h->addWidget(_back);
    _title->setObjectName(u"pageTitle"_s);
    _title->setFont(Theme::font(20, QFont::Bold));
    h->addWidget(_title, 1);
    auto *actions = new QHBoxLayout(_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    h->addWidget(_actions);
    v->addWidget(bar);
}

void FullPage::setTitle(const QString &title)
{
    _title->setText(title);
}

QString FullPage::title() const
{
    return _title->text();
}

void FullPage::setActions(const QList<QWidget *> &actions)
{
    // Adds to the actions already in the bar rather than replacing them.
    for (QWidget *a : actions)
        _actions->layout()->addWidget(a);
    static_cast<QHBoxLayout *>(_actions->layout())->addSpacing(12);
}

void FullPage::setBody(QWidget *body)
{
    if (_body) {
        layout()->removeWidget(_body);
        // Deleted later, not at once, so the old body may itself be the source of the signal that
        // replaces it.
        _body->deleteLater();
    }
    _body = body;
    static_cast<QVBoxLayout *>(layout())->addWidget(body, 1);
}

QCoro::Task<> FullPage::leave()
{
    // The page can be destroyed while the question is open, so `self` is tested before any member
    // is used again.
    QPointer<FullPage> self(this);
    if (hasUnsavedChanges()) {
        const bool discard = co_await confirmDiscard(this);
        if (!self || !discard) co_return;
    }
    close(DialogResult::Cancelled);
}

void FullPage::close(DialogResult result)
{
    // A page outside a navigator has no stack to leave, and the call does nothing.
    if (Navigator *nav = Navigator::of(this)) nav->pop(this, int(result));
}

QCoro::Task<DialogResult> FullPage::show(QWidget *context, FullPage *page)
{
    Navigator *nav = Navigator::of(context);
    if (!nav) {
        // With no navigator to take it, the page is deleted here; callers must not use it after
        // show().
        delete page;
        co_return DialogResult::Cancelled;
    }
    const QVariant result = co_await nav->push(page);
    // Anything but an explicit Accepted counts as Cancelled. Validity is tested first because an
    // invalid QVariant converts to 0, which must not be read as a result.
    co_return result.isValid() && result.toInt() == int(DialogResult::Accepted)
        ? DialogResult::Accepted
        : DialogResult::Cancelled;
}
