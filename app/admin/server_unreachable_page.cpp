/*
 * Shown in place of the archive when the office's server can't be reached: it gives the reason,
 * offers a retry and opens the connection settings on the same page. The page makes no attempt
 * itself; it emits retry and waits for its owner to call failedAgain, which shows the new reason
 * and decides whether another timed attempt follows. The timer, the button and a switch made in
 * the form all lead to that one signal.
 */
#include "server_unreachable_page.h"

#include "core/async.h"
#include "core/button.h"
#include "core/icons.h"
#include "core/page_shell.h"
#include "core/theme.h"
#include "server_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ServerUnreachablePage::ServerUnreachablePage(const QString &reason, bool retrying, QWidget *parent)
    : QWidget(parent)
    , _reason(centredText(reason))
    , _note(centredText(QString()))
    , _retry(new Button(
          Icons::icon(u"refresh"_s, Theme::colors().onPrimary), u"إعادة المحاولة الآن"_s))
    , _settings(
          new Button(Icons::icon(u"settings"_s, Theme::colors().primary), u"إعدادات الاتصال"_s))
    , _form(new ServerForm)
    , _timer(new QTimer(this))
{
    setObjectName(u"serverUnreachable"_s);
    setProperty("pageBackground", true);
    // A QWidget subclass paints a background from a style sheet only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    const Theme::Colors &c = Theme::colors();
    auto *body = new QWidget;
    body->setObjectName(u"scrollBody"_s);
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(40, 40, 40, 40);
    v->setSpacing(14);
    v->addStretch(1);
    auto *icon = new QLabel;
    icon->setPixmap(Icons::pixmap(u"cloud_off"_s, 56, c.error));
    icon->setAlignment(Qt::AlignCenter);
    v->addWidget(icon);
    auto *title = centredText(u"تعذر الاتصال بخادم المكتب"_s);
    title->setFont(Theme::font(24, QFont::Bold));
    v->addWidget(title);
    v->addWidget(centredText(u"يعمل هذا الجهاز على أرشيف خادم المكتب، ولم يصل إليه البرنامج:"_s));
    _reason->setObjectName(u"serverUnreachableText"_s);
    _reason->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _reason->setStyleSheet(u"color: %1;"_s.arg(c.error.name()));
    v->addWidget(_reason);
    _note->setObjectName(u"serverRetryNote"_s);
    _note->setProperty("muted", true);
    v->addWidget(_note);
    _retry->setObjectName(u"retryButton"_s);
    _retry->setProperty("variant", u"filled"_s);
    _retry->setAutoDefault(true);
    _settings->setObjectName(u"connectionSettingsButton"_s);
    _settings->setProperty("variant", u"outlined"_s);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(_retry);
    buttons->addWidget(_settings);
    buttons->addStretch(1);
    v->addLayout(buttons);
    // Hidden explicitly, so showing the page doesn't show the form with it; only the settings
    // button does.
    _form->setVisible(false);
    // Centred in a row of its own: its grid of fields takes the height its width needs.
    _form->setMaximumWidth(900);
    auto *centre = new QHBoxLayout;
    centre->addStretch(1);
    // The stretch of 100 against 1 and 1 gives the form nearly all the width until its maximum
    // stops it: in a row 1000 wide it takes 900 and each side gets about 50.
    centre->addWidget(_form, 100);
    centre->addStretch(1);
    v->addLayout(centre);
    v->addStretch(1);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(verticalScrollArea(body));

    // One shot for each failure: the next wait starts when failedAgain reports, so a slow attempt
    // never overlaps a timed one. An attempt that takes 4 seconds puts the next one 4 seconds
    // later.
    _timer->setSingleShot(true);
    _timer->setInterval(retrySeconds * 1000);
    connect(_timer, &QTimer::timeout, this, &ServerUnreachablePage::retry);
    connect(_retry, &QPushButton::clicked, this, [this] {
        // Without this the pending shot could ask for a second attempt while this one is still
        // running.
        _timer->stop();
        emit retry();
    });
    connect(_settings, &QPushButton::clicked, this, [this] {
        // The attempts go on meanwhile: a server that answers again with the settings saved
        // has nothing left to mend.
        _form->setVisible(true);
        launch(_form->load(), u"connection settings"_s);
        _form->setFocus(Qt::OtherFocusReason);
    });
    connect(_form, &ServerForm::switched, this, &ServerUnreachablePage::retry);
    setFocusProxy(_retry);
    // Comes last because it writes the note and may start the timer, which needs its interval and
    // connection by then.
    schedule(retrying);
}

void ServerUnreachablePage::failedAgain(const QString &reason, bool retrying)
{
    _reason->setText(reason);
    schedule(retrying);
}

void ServerUnreachablePage::schedule(bool retrying)
{
    // A server that does not answer is tried again; a refused password is not tried over and
    // over (the server might lock the account out).
    _note->setText(retrying
            ? u"يعيد البرنامج المحاولة كل %1 ثوانٍ؛ تأكد من أن الخادم يعمل ومن اتصال هذا الجهاز "
              "بالشبكة."_s.arg(retrySeconds)
            : u"يُصلح مدير النظام إعدادات الاتصال من «إعدادات الاتصال»."_s);
    // Starting a timer that is already running begins its full wait again, and stopping an idle
    // one does nothing, so this can be called in either state.
    if (retrying)
        _timer->start();
    else
        _timer->stop();
}
