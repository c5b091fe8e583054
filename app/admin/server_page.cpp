/*
 * Puts the form that chooses this PC's archive into a titled, scrolling page. The form does the
 * work; the page passes its switched signal on and reloads the settings when it is shown.
 */
#include "server_page.h"

#include "core/async.h"
#include "core/field_form.h"
#include "core/page_shell.h"
#include "server_form.h"

#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ServerPage::ServerPage(QWidget *parent)
    : QWidget(parent)
    , _form(new ServerForm)
{
    setObjectName(u"serverPage"_s);
    auto *body = new QWidget;
    body->setObjectName(u"scrollBody"_s);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_form);
    auto *shell = new PageShell(u"قاعدة البيانات"_s,
        u"أين يحفظ هذا الجهاز سجلات الأرشيف: عليه وحده، أو على خادم المكتب ليعمل عليه عدة "
        "موظفين معاً"_s,
        {}, verticalScrollArea(body));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(shell);
    connect(_form, &ServerForm::switched, this, &ServerPage::switched);
    setFocusProxy(_form);
}

// Qt also sends a show event when a minimised window is restored, so this can run with fields half
// typed; a reload would then replace them.
void ServerPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // What the settings are now, unless the administrator is in the middle of them.
    if (!_form->isBusy() && !_form->form()->isChanged()) launch(_form->load(), u"server"_s);
}
