#include "first_launch_gate.h"

#include "access/login_screen.h"
#include "access/welcome_screen.h"
#include "core/async.h"
#include "core/navigator.h"
#include "core/spinner.h"
#include "data/app_files.h"
#include "data/background.h"
#include "data/date_text.h"
#include "data/safe_file.h"
#include "data/session.h"
#include "data/session_store.h"
#include "home_screen.h"

#include <QApplication>
#include <QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QPointer>
#include <QStackedLayout>

using namespace Qt::StringLiterals;

FirstLaunchGate::FirstLaunchGate(QWidget *parent)
    : QWidget(parent)
    , _stack(new QStackedLayout(this))
{
    setObjectName(u"firstLaunchGate"_s);
    rebuild();
    // Started once the caller has placed the gate in the navigation stack: the checks may
    // answer before a first await suspends, and the gate then replaces itself there.
    QMetaObject::invokeMethod(
        this, [this]() { launch(_checkStartup(), u"start-up check"_s); }, Qt::QueuedConnection);
}

QString FirstLaunchGate::_welcomeMarker()
{
    return QDir(AppFiles::root()).filePath(u".welcome_completed"_s);
}

QCoro::Task<> FirstLaunchGate::_checkStartup()
{
    QPointer<FirstLaunchGate> self(this);
    bool markerExists = false;
    try {
        const QString marker = _welcomeMarker();
        markerExists = co_await Background::run([marker]() { return QFile::exists(marker); });
    } catch (const std::exception &e) {
        qWarning() << "welcome marker unreadable:" << e.what();
    }
    // The session is restored even when the welcome shows first.
    const bool restored = co_await SessionStore::restore();
    if (!self) co_return;
    _showWelcome = markerExists ? Welcome::Skip : Welcome::Show;
    _sessionRestored = restored;
    rebuild();
}

QCoro::Task<> FirstLaunchGate::_finishWelcome()
{
    QPointer<FirstLaunchGate> self(this);
    try {
        const QString marker = _welcomeMarker();
        const QByteArray stamp = DateText::now().toUtf8();
        co_await Background::run([marker, stamp]() { SafeFile::write(marker, stamp); });
    } catch (const std::exception &e) {
        // The welcome closes all the same and shows again at the next start.
        qWarning() << "welcome marker not written:" << e.what();
    }
    if (!self) co_return;
    _showWelcome = Welcome::Skip;
    rebuild();
}

void FirstLaunchGate::rebuild()
{
    switch (_showWelcome) {
    case Welcome::Unknown: {
        auto *blank = new QWidget;
        blank->setObjectName(u"gateChecking"_s);
        auto *layout = new QStackedLayout(blank);
        auto *holder = new QWidget;
        auto *spinner = new Spinner(40, holder);
        auto *centre = new QGridLayout(holder);
        centre->addWidget(spinner, 0, 0, Qt::AlignCenter);
        layout->addWidget(holder);
        display(blank);
        return;
    }
    case Welcome::Show:
        display(new WelcomeScreen([this]() { return _finishWelcome(); }));
        return;
    case Welcome::Skip:
        break;
    }
    QWidget *next = (_sessionRestored && Session::user()) ? static_cast<QWidget *>(new HomeScreen)
                                                          : HomeScreen::loginScreen();
    // The chosen screen takes the gate's place in the navigation stack.
    if (Navigator *nav = Navigator::of(this)) {
        nav->replace(this, next);
        return;
    }
    display(next);
}

void FirstLaunchGate::display(QWidget *screen)
{
    _stack->addWidget(screen);
    _stack->setCurrentWidget(screen);
    // The keyboard goes where the screen shown wants it (the welcome's "التالي").
    setFocusProxy(screen->focusProxy() ? screen : nullptr);
    if (hasFocus() || !QApplication::focusWidget()) setFocus();
    if (_shown) {
        _stack->removeWidget(_shown);
        _shown->deleteLater();
    }
    _shown = screen;
}
