/*
 * Builds the login form and runs the login as a coroutine. Enter or the button starts submit(),
 * which awaits the check of name and password, then stores the user in the session, saves it,
 * writes the audit record and hands the window to the next screen. A refusal or an exception ends
 * in a message on this screen, with the form usable again. Since the screen can be deleted during
 * an await, submit() tests a guarded pointer before it touches the widgets again.
 */
#include "login_screen.h"

#include "core/async.h"
#include "core/button.h"
#include "core/field_frame.h"
#include "core/icons.h"
#include "core/message_bar.h"
#include "core/navigator.h"
#include "core/page_shell.h"
#include "core/spinner.h"
#include "core/theme.h"
#include "data/app_database.h"
#include "data/app_error.h"
#include "data/authentication.h"
#include "data/session.h"
#include "data/session_store.h"

#include <QApplication>
#include <QCoroFuture>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The reveal button starts as null because the password field creates it later in the body. The
// two fields and the button get their owner when the card's layout takes them in.
LoginScreen::LoginScreen(NextScreen next, QWidget *parent)
    : QWidget(parent)
    , _next(std::move(next))
    , _user(new TextField(u"اسم المستخدم"_s))
    , _password(new TextField(u"كلمة المرور"_s))
    , _reveal(nullptr)
    , _button(new BusyButton(Icons::icon(u"login"_s, Theme::colors().onPrimary), u"دخول"_s))
{
    setObjectName(u"loginScreen"_s);
    setProperty("pageBackground", true);
    setAttribute(Qt::WA_StyledBackground);

    auto *card = new QFrame;
    card->setProperty("card", true);
    card->setMaximumWidth(440);
    card->setMinimumWidth(300);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(28, 30, 28, 26);
    v->setSpacing(14);

    auto *tile = Icons::badge(u"inventory_2"_s, 72, 38, {}, {}, 20);
    v->addWidget(tile, 0, Qt::AlignHCenter);

    auto *title = new QLabel(u"نظام الإدارة والأرشفة"_s);
    title->setFont(Theme::font(24, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    v->addWidget(title);
    auto *subtitle = new QLabel(u"الكتب الواردة والصادرة وملفات الموظفين"_s);
    subtitle->setProperty("muted", true);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    v->addWidget(subtitle);
    v->addSpacing(6);

    _user->setObjectName(u"userField"_s);
    _user->setLeadingIcon(u"person"_s);
    // The name is filled in beforehand, which is why the focus proxy below points at the password:
    // the usual login needs one field typed.
    _user->setText(u"admin"_s);
    v->addWidget(_user);

    _password->setObjectName(u"passwordField"_s);
    _password->setLeadingIcon(u"lock"_s);
    // This must come before setPasswordHidden(), which sets the icon and tooltip through _reveal
    // and would otherwise dereference null.
    _reveal = _password->addTrailingButton(u"visibility"_s, u"إظهار كلمة المرور"_s);
    _reveal->setObjectName(u"revealButton"_s);
    setPasswordHidden(true);
    v->addWidget(_password);

    _button->setObjectName(u"loginButton"_s);
    _button->setProperty("variant", u"filled"_s);
    _button->setMinimumHeight(46);
    v->addSpacing(4);
    v->addWidget(_button);

    auto *hint = new QLabel(u"الحساب الأول: admin"_s);
    hint->setObjectName(u"loginHint"_s);
    hint->setProperty("muted", true);
    hint->setFont(Theme::font(12));
    hint->setAlignment(Qt::AlignCenter);
    v->addWidget(hint);

    // Centred on an otherwise empty page that scrolls when the window is too low.
    auto *body = new QWidget;
    body->setObjectName(u"scrollBody"_s);
    auto *centre = new QGridLayout(body);
    centre->setContentsMargins(16, 16, 16, 16);
    centre->addWidget(card, 0, 0, Qt::AlignCenter);
    auto *scroll = verticalScrollArea(body);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    connect(_user->edit(), &QLineEdit::returnPressed, this,
        [this]() { _password->edit()->setFocus(Qt::TabFocusReason); });
    connect(_password->edit(), &QLineEdit::returnPressed, this, [this]() {
        // A second Enter while a login runs would only log in twice.
        if (!_busy) launch(submit(), u"login"_s);
    });
    connect(_button, &QPushButton::clicked, this, [this]() { launch(submit(), u"login"_s); });
    connect(_reveal, &QToolButton::clicked, this, [this]() { setPasswordHidden(!_hidden); });
    // The eye is reached with Tab too, between the password and "دخول".
    _reveal->setFocusPolicy(Qt::TabFocus);
    setTabOrder(_user->edit(), _password->edit());
    setTabOrder(_password->edit(), _reveal);
    setTabOrder(_reveal, _button);
    // Whoever gives the focus to the screen as a whole gives it to the password field.
    setFocusProxy(_password);
}

// Keeps Tab inside a ring of four controls by position in a list. Adding count - 1 instead of
// subtracting 1 avoids a negative remainder: back from the name is (0 + 3) % 4 = 3, the button,
// and forward from the button is (3 + 1) % 4 = 0, the name.
bool LoginScreen::focusNextPrevChild(bool next)
{
    const QList<QWidget *> order = {_user->edit(), _password->edit(), _reveal, _button};
    const qsizetype at = order.indexOf(QApplication::focusWidget());
    // The focus is on none of the four, so there is no position to count from and Qt's own order
    // decides.
    if (at < 0) return QWidget::focusNextPrevChild(next);
    const qsizetype count = order.size();
    order.at((at + (next ? 1 : count - 1)) % count)
        ->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// Sets the flag, the echo mode, the icon and the tooltip together, so that they can't disagree.
// The constructor calls it once for the initial state and the eye calls it with the opposite of
// _hidden.
void LoginScreen::setPasswordHidden(bool hidden)
{
    _hidden = hidden;
    _password->edit()->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    // An open eye while hidden (press to show), a crossed-out eye while shown.
    _reveal->setIcon(
        Icons::icon(hidden ? u"visibility"_s : u"visibility_off"_s, Theme::colors().muted));
    _reveal->setToolTip(hidden ? u"إظهار كلمة المرور"_s : u"إخفاء كلمة المرور"_s);
}

// The flag is what the Enter handler tests, and the button shows the same state, so change them
// through here.
void LoginScreen::setBusy(bool busy)
{
    _busy = busy;
    _button->setBusy(busy);
}

// Stays busy from the first line until the login is refused or fails, or until the screen is
// replaced.
QCoro::Task<> LoginScreen::submit()
{
    QPointer<LoginScreen> self(this);
    setBusy(true);
    QString failure;
    try {
        const Authentication::Outcome outcome
            = co_await AppDatabase::instance().authentication().attempt(
                _user->text(), _password->text());
        const std::optional<Row> &user = outcome.user;
        // The outcome lives in the coroutine's own frame and remains valid without the screen, but
        // the messages below need the screen as their parent.
        if (!self) co_return;
        // A switched-off account is told apart first, because the next branch would otherwise
        // answer with the wrong-password message if no user came with it.
        if (outcome.kind == Authentication::Outcome::Kind::SwitchedOff) {
            showSnack(this, u"هذا الحساب موقوف؛ راجع مدير النظام"_s, true);
        } else if (!user) {
            showSnack(this, u"اسم المستخدم أو كلمة المرور غير صحيحة."_s, true);
        } else {
            Session::setUser(*user);
            // No check of self is needed between these two awaits: they use the user from the
            // frame and the database, not the widgets.
            co_await SessionStore::save(*user);
            co_await AppDatabase::instance().audit(
                u"تسجيل دخول"_s, u"المستخدمون"_s, user->integer(u"id"_s), u"تسجيل دخول ناجح"_s);
            if (!self) co_return;
            // What was said to the login screen (a restore's outcome) was read or not; it
            // would cover the session's pages.
            if (MessageBar *bar = MessageBar::of(this)) bar->endLoginMessages();
            Navigator *nav = Navigator::of(this);
            // With a navigator this screen gives way to the new one, so the coroutine leaves
            // without clearing the busy state. Without one it falls through, and the form is
            // released below.
            if (nav) {
                nav->replace(this, _next());
                co_return;
            }
        }
    } catch (const std::exception &e) {
        // The text is copied because the exception ends with this block, while the message is
        // shown after the check of self.
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    if (!failure.isEmpty()) showSnack(this, u"تعذر تسجيل الدخول: "_s + failure, true);
    setBusy(false);
}
