/*
 * Drives the start-up gate, the welcome, login and home screens in windows made by the harness,
 * and checks both what the widgets show and what is left behind: the session in memory, its saved
 * file, the welcome marker and the audit log. A test prepares its user and files first, then hands
 * a screen to AppHarness::window and, where screens replace each other, follows the Navigator it
 * returns. Screen changes and database answers arrive later, so tests wait with the QTRY macros
 * before reading anything that depends on them, and use await where they need a result at once.
 */
#include "access/login_screen.h"
#include "access/welcome_screen.h"
#include "app_harness.h"
#include "core/button.h"
#include "core/field_frame.h"
#include "core/message_bar.h"
#include "core/modal_overlay.h"
#include "core/navigator.h"
#include "correspondence/dashboard_page.h"
#include "data/app_database.h"
#include "data/date_text.h"
#include "data/session.h"
#include "data/session_store.h"
#include "shell/first_launch_gate.h"
#include "shell/home_screen.h"
#include "shell/pages.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

namespace {

// Sorting by ascending id puts the earliest record at log[0]. Callers compare the size before
// indexing, and a failed QCOMPARE leaves the test, so an empty log is not read.
Rows auditLog()
{
    return await(
        AppDatabase::instance().all(Table::AuditLog, u"id"_s, AppDatabase::SortOrder::Ascending));
}

// Gives null while a screen of another class is on top, so QTRY_VERIFY can poll it until the
// navigation has happened. Fetch the screen again after each change instead of keeping the old
// pointer.
template<typename T> T *topAs(Navigator *nav)
{
    return qobject_cast<T *>(nav->top());
}

void wheelHorizontally(QWidget *target, int dx)
{
    const QPoint centre = target->rect().center();
    // The pixel delta is left empty and dx goes into the angle delta, where 120 is one notch of an
    // ordinary wheel. sendEvent delivers before it returns, so the event can live on the stack and
    // callers can check the page on their next line.
    QWheelEvent event(centre, target->mapToGlobal(centre), QPoint(), QPoint(dx, 0), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

} // namespace

// The private slots are the tests. Qt Test runs a slot ending in _data first to fill the table for
// the slot it is named after, then runs that test once for each row. The helper admin()
// dereferences its lookup unchecked, so an active user with id 1 has to exist after a reset.
class AccessTest : public QObject
{
    Q_OBJECT

    Row admin() { return *await(AppDatabase::instance().activeUserById(1)); }

private slots:
    void initTestCase() { AppHarness::start(); }
    // Runs before each data row too, not just before each test. Checks such as an audit log of
    // exactly one record, or a user count of 1, depend on nothing being left from the run before.
    void init() { AppHarness::reset(); }

    // ---- the start-up gate ---------------------------------------------------------------

    void gateChoosesTheFirstScreen_data()
    {
        QTest::addColumn<bool>("marker");
        QTest::addColumn<bool>("session");
        QTest::addColumn<QString>("expected");
        QTest::newRow("marker, session") << true << true << u"home"_s;
        QTest::newRow("marker, no session") << true << false << u"login"_s;
        QTest::newRow("no marker, no session") << false << false << u"welcome"_s;
        // The marker outranks the session: without it the welcome comes first even for a user
        // whose session was saved.
        QTest::newRow("no marker, session") << false << true << u"welcome"_s;
    }
    void gateChoosesTheFirstScreen()
    {
        QFETCH(bool, marker);
        QFETCH(bool, session);
        QFETCH(QString, expected);
        if (marker) {
            // The file stays empty, because its presence alone decides here. It closes at the end
            // of this block, before the gate is created.
            QFile f(AppHarness::archiveFile(u".welcome_completed"_s));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Marker and session both have to be in place before the gate is made below, since it
        // picks the screen from them with no further input.
        if (session) await(SessionStore::save(admin()));

        Navigator *nav = AppHarness::window(new FirstLaunchGate);
        if (expected == u"home"_s) {
            QTRY_VERIFY(topAs<HomeScreen>(nav));
            QCOMPARE(Session::userId(), qint64(1));
        } else if (expected == u"login"_s) {
            QTRY_VERIFY(topAs<LoginScreen>(nav));
            QCOMPARE(topAs<LoginScreen>(nav)->userField()->text(), u"admin"_s);
        } else {
            // Here the gate itself stays on top and holds the welcome screen as a child. In the
            // other two cases another screen has taken its place in the navigator.
            auto *gate = topAs<FirstLaunchGate>(nav);
            QVERIFY(gate);
            QTRY_VERIFY(gate->findChild<WelcomeScreen *>());
            // The session is restored even while the welcome shows.
            QCOMPARE(Session::user().has_value(), session);
        }
    }

    void welcomePagesAndMarker_data()
    {
        QTest::addColumn<bool>("session");
        QTest::newRow("then login") << false;
        QTest::newRow("then home, no login") << true;
    }
    // Goes through the two pages by wheel and by button, then accepts. The marker may appear only
    // with the acceptance: if it came sooner, a user who closed the program on page two would not
    // be shown the welcome again.
    void welcomePagesAndMarker()
    {
        QFETCH(bool, session);
        if (session) await(SessionStore::save(admin()));
        Navigator *nav = AppHarness::window(new FirstLaunchGate);
        WelcomeScreen *welcome = nullptr;
        // The assignment is inside the macro so that the search is repeated until the gate has
        // created the child; after this line the pointer is not null.
        QTRY_VERIFY((welcome = nav->top()->findChild<WelcomeScreen *>()));
        QCOMPARE(welcome->currentPage(), 0);
        QCOMPARE(welcome->mainButton()->text(), u"التالي"_s);
        QVERIFY(!welcome->previousButton()->isVisible());
        AppHarness::shot(welcome, u"welcome-1"_s);

        // A horizontal gesture towards the start side (left, right to left) shows page two.
        wheelHorizontally(welcome->pages(), 120);
        QCOMPARE(welcome->currentPage(), 1);
        QCOMPARE(welcome->mainButton()->text(), u"أوافق وأبدأ"_s);
        QVERIFY(welcome->previousButton()->isVisible());
        wheelHorizontally(welcome->pages(), -120);
        QCOMPARE(welcome->currentPage(), 0);
        welcome->mainButton()->click(); // "التالي"
        QCOMPARE(welcome->currentPage(), 1);
        // currentPage() changes as soon as the button is pressed, while position() travels from
        // 0.0 to 1.0. Without the wait the picture could show both pages halfway.
        QTRY_COMPARE(welcome->pages()->position(), 1.0); // the slide has ended
        AppHarness::shot(welcome, u"welcome-2"_s);
        QVERIFY(!QFile::exists(AppHarness::archiveFile(u".welcome_completed"_s)));

        welcome->mainButton()->click(); // "أوافق وأبدأ"
        // The saved session decides where acceptance leads: with one the login is skipped, without
        // one it comes next.
        if (session) {
            QTRY_VERIFY(topAs<HomeScreen>(nav));
        } else {
            QTRY_VERIFY(topAs<LoginScreen>(nav));
            QCOMPARE(topAs<LoginScreen>(nav)->userField()->text(), u"admin"_s);
        }
        // Read with no further wait once the next screen is on top, so the marker has to be
        // written before the navigation. Its content must be a date that DateText can parse,
        // unlike the empty file that is enough for the gate test.
        QFile marker(AppHarness::archiveFile(u".welcome_completed"_s));
        QVERIFY(marker.open(QIODevice::ReadOnly));
        QVERIFY(DateText::parse(QString::fromUtf8(marker.readAll())));
    }

    // ---- the login screen -----------------------------------------------------------------

    void loginSucceeds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("as typed") << u"admin"_s;
        // Spaces around the name are ignored, but not those in a password: loginRefused has a row
        // where one trailing space is refused.
        QTest::newRow("spaces around the name") << u"  admin "_s;
    }
    void loginSucceeds()
    {
        QFETCH(QString, name);
        auto *login = HomeScreen::loginScreen();
        Navigator *nav = AppHarness::window(login);
        AppHarness::shot(login, u"login"_s);
        login->userField()->setText(name);
        // Enter in the name moves on to the password; Enter there logs in.
        login->userField()->edit()->setFocus();
        QTest::keyClick(login->userField()->edit(), Qt::Key_Return);
        QTRY_VERIFY(login->passwordField()->edit()->hasFocus());
        QTest::keyClicks(login->passwordField()->edit(), u"admin123"_s);
        // The button is busy and off while the login runs: recorded as it happens.
        QList<bool> enabledWhileBusy;
        // Connected before the Enter that starts the login, or the change to busy would be missed.
        // The lambda runs during the signal and so sees the button as it is at that moment; the
        // later change back to idle is not recorded.
        connect(login->loginButton(), &BusyButton::busyChanged, login, [&](bool busy) {
            if (busy) enabledWhileBusy.append(login->loginButton()->isEnabled());
        });
        QTest::keyClick(login->passwordField()->edit(), Qt::Key_Return);

        QTRY_VERIFY(topAs<HomeScreen>(nav));
        // Exactly one entry, and it is false: the button became busy once, and was already
        // disabled when it said so. A second login started by the same key press would add another
        // entry.
        QCOMPARE(enabledWhileBusy, QList<bool> {false});
        QCOMPARE(nav->depth(), 1); // going back cannot reach the login screen
        QCOMPARE(Session::userId(), qint64(1));
        // The saved session is what takes the user straight to the home screen at the next start,
        // as the gate test shows.
        QVERIFY(QFile::exists(AppHarness::archiveFile(SessionStore::fileName())));
        const Rows log = auditLog();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].integer(u"userId"_s), qint64(1));
        // The log keeps the user's display name, not the name typed to log in.
        QCOMPARE(log[0].text(u"userName"_s), u"مدير النظام"_s);
        QCOMPARE(log[0].text(u"action"_s), u"تسجيل دخول"_s);
        QCOMPARE(log[0].text(u"entity"_s), u"المستخدمون"_s);
        QCOMPARE(log[0].integer(u"entityId"_s), qint64(1));
        QCOMPARE(log[0].text(u"details"_s), u"تسجيل دخول ناجح"_s);
    }

    // What a restore said to the login screen: a newer outcome replaces an older one, and it
    // goes once someone logs in, however it was left; a message of the page's own stays.
    void aMessageForTheLoginEndsAtTheLogin()
    {
        auto *login = HomeScreen::loginScreen();
        Navigator *nav = AppHarness::window(login);
        MessageBar *bar = MessageBar::of(login);
        showLastingSnack(login, u"تم إنشاء النسخة الاحتياطية"_s);
        showLoginSnack(login, u"تمت الاستعادة الأولى"_s, u"/tmp/first"_s);
        showLoginSnack(login, u"تمت الاستعادة الثانية"_s, u"/tmp/second"_s);
        // The page's own message came first and keeps its place. Of the two restore messages only
        // the newer is queued, so one is waiting and not two.
        QCOMPARE(bar->showing()->text, u"تم إنشاء النسخة الاحتياطية"_s);
        QCOMPARE(bar->waiting(), 1);
        bar->dismiss();
        QCOMPARE(bar->showing()->text, u"تمت الاستعادة الثانية"_s);
        AppHarness::shot(login, u"login-message"_s);
        QCOMPARE(bar->waiting(), 0);
        login->userField()->setText(u"admin"_s);
        login->passwordField()->setText(u"admin123"_s);
        login->loginButton()->click();
        QTRY_VERIFY(topAs<HomeScreen>(nav));
        // Nobody dismissed the restore message, and it was still showing when the button was
        // pressed, so it is the login that took it away.
        QVERIFY(!bar->isShowing());
        QVERIFY(!bar->isVisible());
    }

    void loginRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        // An unknown name and a wrong password get the same text, so the message does not tell
        // which of the two was wrong.
        const QString wrong = u"اسم المستخدم أو كلمة المرور غير صحيحة."_s;
        QTest::newRow("wrong password") << u"admin"_s << u"wrong"_s << wrong;
        QTest::newRow("trailing space in password") << u"admin"_s << u"admin123 "_s << wrong;
        // User names are compared with their case, so this one matches no account.
        QTest::newRow("capital letter") << u"Admin"_s << u"admin123"_s << wrong;
        // A switched-off account is said so only to whoever typed its own password.
        QTest::newRow("deactivated")
            << u"gone"_s << u"pw"_s << u"هذا الحساب موقوف؛ راجع مدير النظام"_s;
        QTest::newRow("deactivated, wrong password") << u"gone"_s << u"other"_s << wrong;
    }
    void loginRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, message);
        // The last argument creates the account switched off. It is added for all rows, though
        // only the two that log in as "gone" use it.
        AppHarness::addUser(u"gone"_s, u"pw"_s, u"hr"_s, false);
        auto *login = HomeScreen::loginScreen();
        Navigator *nav = AppHarness::window(login);
        login->userField()->setText(name);
        login->passwordField()->setText(password);
        login->loginButton()->click();
        // Counts on the click having made the screen busy before it returned; idle then means that
        // the answer has come and the message is up, so the checks below need no waiting of their
        // own.
        QTRY_VERIFY(!login->isBusy());
        QVERIFY(login->loginButton()->isEnabled());
        MessageBar *bar = MessageBar::of(login);
        QVERIFY(bar->isShowing());
        QCOMPARE(bar->showing()->text, message);
        QVERIFY(bar->showing()->error);
        QCOMPARE(login->passwordField()->text(), password); // fields keep their content
        // Apart from its message a refusal changes nothing: the same screen is on top, there is no
        // session in memory or on disk, and the audit log gets no record.
        QCOMPARE(topAs<LoginScreen>(nav), login);
        QVERIFY(!Session::user());
        QVERIFY(!QFile::exists(AppHarness::archiveFile(SessionStore::fileName())));
        QVERIFY(auditLog().isEmpty());
    }

    // Checks the edit's echo mode and not just the screen's own flag, because the echo mode is
    // what hides the characters. The second press shows that the eye switches back as well.
    void passwordIsHiddenUntilTheEyeIsPressed()
    {
        auto *login = HomeScreen::loginScreen();
        AppHarness::window(login);
        QVERIFY(login->isPasswordHidden());
        QCOMPARE(login->passwordField()->edit()->echoMode(), QLineEdit::Password);
        login->revealButton()->click();
        QCOMPARE(login->passwordField()->edit()->echoMode(), QLineEdit::Normal);
        login->revealButton()->click();
        QCOMPARE(login->passwordField()->edit()->echoMode(), QLineEdit::Password);
    }

    void keyboardOnTheWelcomeAndLoginScreens()
    {
        Navigator *nav = AppHarness::window(new FirstLaunchGate);
        WelcomeScreen *welcome = nullptr;
        QTRY_VERIFY((welcome = nav->top()->findChild<WelcomeScreen *>()));
        // Qt reports no focus widget until one of the program's windows is active, so the focus
        // checks below would fail without this wait.
        QVERIFY(QTest::qWaitForWindowActive(welcome->window()));
        // The keyboard starts on "التالي": Enter alone goes on.
        QCOMPARE(QApplication::focusWidget(), welcome->mainButton());
        // The arrows page, mirrored: left goes on, right goes back; never past either end.
        QTest::keyClick(welcome->mainButton(), Qt::Key_Right);
        QCOMPARE(welcome->currentPage(), 0);
        QTest::keyClick(welcome->mainButton(), Qt::Key_Left);
        QCOMPARE(welcome->currentPage(), 1);
        QTest::keyClick(welcome->mainButton(), Qt::Key_Left);
        QCOMPARE(welcome->currentPage(), 1);
        QTest::keyClick(welcome->mainButton(), Qt::Key_Right);
        QCOMPARE(welcome->currentPage(), 0);
        // Enter presses the focused button.
        welcome->mainButton()->setFocus();
        QTest::keyClick(welcome->mainButton(), Qt::Key_Return);
        QCOMPARE(welcome->currentPage(), 1);
        QTRY_COMPARE(welcome->pages()->position(), 1.0);
        welcome->mainButton()->setFocus();
        QTest::keyClick(welcome->mainButton(), Qt::Key_Return);
        // No session was saved in this test, so accepting leads to the login and not to the home
        // screen.
        QTRY_VERIFY(topAs<LoginScreen>(nav));

        // Login: Tab goes user name, password, the eye, then "دخول".
        LoginScreen *login = topAs<LoginScreen>(nav);
        login->userField()->edit()->setFocus();
        // The list starts with the user name. Three Tabs add the password, the eye and the button,
        // and a fourth comes back to the start, which makes five entries with the first and last
        // equal.
        QList<QWidget *> visited = {QApplication::focusWidget()};
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.append(QApplication::focusWidget());
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.append(QApplication::focusWidget()); // round again to the user name
        // The expected list stands in parentheses because the preprocessor would otherwise split
        // the macro's arguments at the commas between the braces.
        QCOMPARE(visited,
            (QList<QWidget *> {login->userField()->edit(), login->passwordField()->edit(),
                login->revealButton(), login->findChild<QPushButton *>(u"loginButton"_s),
                login->userField()->edit()}));
        QTest::keyClick(login->revealButton(), Qt::Key_Space);
        QVERIFY(!login->isPasswordHidden());
        AppHarness::shot(login, u"login-focus-ring"_s);
    }

    // ---- the home screen ------------------------------------------------------------------

    void itemsOfEachRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("labels"); // as the role allows, in order
        // The test only asks whether a label is in a role's list. The order it expects is taken
        // from Pages::all(), so reordering the labels here changes nothing.
        const QStringList all = {u"الرئيسية"_s, u"المتابعة"_s, u"الوارد"_s, u"الصادر"_s,
            u"الموظفون"_s, u"أرشفة الوثائق"_s, u"صندوق المسح الضوئي"_s, u"البحث الشامل"_s,
            u"التقارير والطباعة"_s, u"المستخدمون"_s, u"سجل العمليات"_s, u"النسخ الاحتياطي"_s,
            u"إعدادات المتابعة"_s, u"قاعدة البيانات"_s, u"معلومات التطبيق"_s};
        QTest::newRow("admin") << u"admin"_s << all;
        QTest::newRow("hr") << u"hr"_s
                            << QStringList {u"الرئيسية"_s, u"المتابعة"_s, u"الموظفون"_s,
                                   u"أرشفة الوثائق"_s, u"صندوق المسح الضوئي"_s, u"البحث الشامل"_s,
                                   u"التقارير والطباعة"_s, u"النسخ الاحتياطي"_s,
                                   u"معلومات التطبيق"_s};
        QTest::newRow("correspondence")
            << u"correspondence"_s
            << QStringList {u"الرئيسية"_s, u"المتابعة"_s, u"الوارد"_s, u"الصادر"_s,
                   u"أرشفة الوثائق"_s, u"صندوق المسح الضوئي"_s, u"البحث الشامل"_s,
                   u"التقارير والطباعة"_s, u"معلومات التطبيق"_s};
        QTest::newRow("viewer") << u"viewer"_s
                                << QStringList {u"الرئيسية"_s, u"البحث الشامل"_s,
                                       u"التقارير والطباعة"_s, u"معلومات التطبيق"_s};
        // Roles are matched with their case: "Admin" is no known role and gets no pages, which
        // leads the test into its branch for the message.
        QTest::newRow("unknown role") << u"Admin"_s << QStringList();
    }
    void itemsOfEachRole()
    {
        QFETCH(QString, role);
        QFETCH(QStringList, labels);
        // The fixed order of all fifteen entries.
        QStringList allLabels;
        for (const PageEntry &item : Pages::all())
            allLabels.append(item.label);
        // A new page changes this number. Its label must also be added to the list of each role
        // that may open it, or the entries shown will differ from those expected.
        QCOMPARE(allLabels.size(), 15);

        // Entries whose pages the program has are offered, in the table's order.
        QStringList expected;
        // An entry without a create function has no page yet and is left out even if the role
        // allows it. A viewer with four allowed labels, one of them lacking create, would be
        // expected to see three.
        for (const PageEntry &item : Pages::all())
            if (item.create && labels.contains(item.label)) expected.append(item.label);
        // The login has to come before the home screen is made, because the entries offered depend
        // on the role of the user in the session.
        AppHarness::login(AppHarness::addUser(u"u"_s, u"pw"_s, role));
        auto *home = new HomeScreen;
        AppHarness::window(home);
        QStringList shown;
        for (const PageEntry &item : home->items())
            shown.append(item.label);
        QCOMPARE(shown, expected);
        // If no entry had a page, both lists would be empty and the comparison above would pass
        // without testing anything. This line makes that fail for the admin, while other roles may
        // end up with no entries.
        QVERIFY(!expected.isEmpty() || role != u"admin"_s);
        if (expected.isEmpty()) {
            // A damaged role: a clear message, not an empty frame.
            QVERIFY(findVisible<QLabel>(home, u"noPagesMessage"_s));
            // Logging out must remain possible here, as it is the user's way to another account.
            QVERIFY(findVisible<QToolButton>(home, u"logoutButton"_s));
        } else {
            QCOMPARE(home->findChild<QLabel *>(u"homeTitle"_s)->text(), u"الرئيسية"_s);
            QCOMPARE(home->findChild<QLabel *>(u"homeUser"_s)->text(), u"الموظف u"_s);
        }
    }

    // Enter on a focused rail entry opens its page, as Space does; F6 goes from the rail to the
    // page and back, so the keyboard need not walk every entry.
    void enterAndF6OnTheHomeScreen()
    {
        AppHarness::login(AppHarness::addUser(u"boss"_s, u"pw"_s, u"admin"_s));
        auto *home = new HomeScreen;
        AppHarness::window(home);
        auto *entry = home->findChild<QToolButton *>(u"nav_employees"_s);
        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_Return);
        // The page is recognised by its navKey property, which carries the same key as the entry's
        // object name after "nav_".
        QCOMPARE(home->currentPage()->property("navKey").toString(), u"employees"_s);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QWidget *onPage = QApplication::focusWidget();
        // The null check comes first, because focusWidget() gives null when nothing has the focus.
        QVERIFY(onPage && home->currentPage()->isAncestorOf(onPage));
        QTest::keyClick(onPage, Qt::Key_F6);
        // F6 returns to the entry that was left, not to the first one in the rail. The cast is
        // there because QCOMPARE wants both sides to have the same type.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(entry));
    }

    // A 1366 × 768 laptop at 125 % with its taskbar leaves about 1000 × 560: the window goes
    // that small, and every page is laid out in it whole, scrolling where it must.
    void everyPageFitsASmallScreen()
    {
        // An admin is allowed all the pages, so the loop below covers every page that the program
        // can show.
        AppHarness::login(AppHarness::addUser(u"boss"_s, u"pw"_s, u"admin"_s));
        auto *home = new HomeScreen;
        AppHarness::window(home, 1000, 560);
        QWidget *window = home->window();
        QApplication::processEvents();
        // Events are processed first so that the layouts are up to date. A least size above 1000 ×
        // 560 would mean that the window cannot be made as small as the screen needs.
        const QSize least = window->minimumSizeHint();
        QVERIFY2(least.width() <= 1000 && least.height() <= 560,
            qPrintable(u"%1 × %2"_s.arg(least.width()).arg(least.height())));
        QCOMPARE(window->size(), QSize(1000, 560));
        for (int i = 0; i < home->items().size(); ++i) {
            home->select(i);
            QApplication::processEvents();
            QWidget *page = home->currentPage();
            // A page whose least size exceeds the room it was given would be cut off or squeezed.
            // Pages with long content pass by scrolling it, which keeps their own least size
            // small.
            const QSize need = page->minimumSizeHint();
            QVERIFY2(need.width() <= page->width() && need.height() <= page->height(),
                qPrintable(u"%1 needs %2 × %3 in %4 × %5"_s.arg(home->items()[i].key)
                               .arg(need.width())
                               .arg(need.height())
                               .arg(page->width())
                               .arg(page->height())));
            AppHarness::shot(home, u"small-screen-"_s + home->items()[i].key);
        }
        // And the screens before: the welcome pages and the login.
        auto *welcome = new WelcomeScreen([]() -> QCoro::Task<> { co_return; });
        // The coroutine passed to the screen does nothing, since this test never accepts the
        // welcome and only measures it.
        AppHarness::window(welcome, 1000, 560);
        QVERIFY(welcome->window()->minimumSizeHint().height() <= 560);
        AppHarness::shot(welcome, u"small-screen-welcome"_s);
        auto *login = HomeScreen::loginScreen();
        AppHarness::window(login, 1000, 560);
        QVERIFY(login->window()->minimumSizeHint().height() <= 560);
        AppHarness::shot(login, u"small-screen-login"_s);
    }

    // 899 and 900 stand on either side of the change from drawer to icons. 1180 is a width that
    // already has labels, while 1000 still has icons alone.
    void navigationFollowsTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("mode");
        QTest::newRow("800: drawer") << 800 << int(HomeScreen::NavigationMode::Drawer);
        QTest::newRow("899: drawer") << 899 << int(HomeScreen::NavigationMode::Drawer);
        QTest::newRow("900: icons") << 900 << int(HomeScreen::NavigationMode::RailIcons);
        QTest::newRow("1000: icons") << 1000 << int(HomeScreen::NavigationMode::RailIcons);
        QTest::newRow("1180: labels") << 1180 << int(HomeScreen::NavigationMode::RailLabels);
        QTest::newRow("1200: labels") << 1200 << int(HomeScreen::NavigationMode::RailLabels);
    }
    void navigationFollowsTheWidth()
    {
        QFETCH(int, width);
        QFETCH(int, mode);
        AppHarness::login(admin());
        auto *home = new HomeScreen;
        AppHarness::window(home, width, 720);
        // The window may reach its size a little later, and the mode follows the width, so the
        // mode is read only once the width is right.
        QTRY_COMPARE(home->width(), width);
        QCOMPARE(int(home->navigationMode()), mode);
        auto *rail = home->findChild<QWidget *>(u"navigationRail"_s);
        auto *menu = home->findChild<QToolButton *>(u"menuButton"_s);
        // Searched for inside the rail, because the drawer gives its own entries the same kind of
        // "nav_" names.
        auto *dashboardButton = rail->findChild<QToolButton *>(u"nav_dashboard"_s);
        switch (HomeScreen::NavigationMode(mode)) {
        case HomeScreen::NavigationMode::Drawer: {
            QVERIFY(!rail->isVisible());
            QVERIFY(menu->isVisible());
            auto done = std::make_shared<bool>(false);
            // openDrawer() finishes only when the drawer closes, so it is awaited in a coroutine
            // of its own while the test goes on. A QCoro task starts running at once, so the
            // drawer is open by the next statement. The pointers are parameters and not captures:
            // parameters are copied into the coroutine, whereas captures would vanish with the
            // temporary lambda.
            [](HomeScreen *h, std::shared_ptr<bool> flag) -> QCoro::Task<> {
                co_await h->openDrawer();
                *flag = true;
            }(home, done);
            auto *drawer = ModalOverlay::current(home->window())->panel();
            QCOMPARE(drawer->objectName(), u"navigationDrawer"_s);
            if (width == 800) AppHarness::shot(home, u"home-800-drawer"_s);
            QVERIFY(drawer->findChild<QLabel *>(u"drawerUser"_s)->text() == u"مدير النظام"_s);
            // Choosing an entry selects its page and closes the drawer.
            drawer->findChild<QToolButton *>(u"nav_about"_s)->click();
            // The flag is set after openDrawer() has returned, so this waits for the drawer to
            // close and not merely for the page to change.
            QTRY_VERIFY(*done);
            QCOMPARE(home->findChild<QLabel *>(u"homeTitle"_s)->text(), u"معلومات التطبيق"_s);
            QCOMPARE(home->currentPage(), home->page(u"about"_s));
            break;
        }
        case HomeScreen::NavigationMode::RailIcons:
            QVERIFY(rail->isVisible());
            QVERIFY(!menu->isVisible());
            QCOMPARE(dashboardButton->toolButtonStyle(), Qt::ToolButtonIconOnly);
            break;
        case HomeScreen::NavigationMode::RailLabels:
            QVERIFY(rail->isVisible());
            QVERIFY(rail->width() >= 215);
            QCOMPARE(dashboardButton->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
            if (width == 1200) AppHarness::shot(home, u"home-1200"_s);
            break;
        }
    }

    // Through the accessibility interface, as a screen reader sees the program: every control
    // has a name, and a navigation entry's one action opens its page.
    void everyControlIsNamedAndEntriesOpenPages()
    {
        AppHarness::login(admin());
        auto *home = new HomeScreen;
        AppHarness::window(home, 1400, 800);
        // Collects the visible buttons that have no accessible name, each as object name and
        // tooltip, so that a failed comparison with the empty list says which ones they are.
        // Hidden buttons are passed over, as they cannot be reached.
        const auto unnamed = [](QWidget *root) {
            QStringList out;
            for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
                if (!button->isVisible()) continue;
                QAccessibleInterface *a = QAccessible::queryAccessibleInterface(button);
                if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
                    out.append(button->objectName() + u"/"_s + button->toolTip());
            }
            return out;
        };
        for (const QString &key : {u"employees"_s, u"archive"_s, u"incoming"_s, u"search"_s,
                 u"reports"_s, u"users"_s, u"audit"_s}) {
            QToolButton *entry = home->findChild<QToolButton *>(u"nav_"_s + key);
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(entry);
            QVERIFY(a->actionInterface());
            const QStringList actions = a->actionInterface()->actionNames();
            // An entry opens a page and is not a switch, so it must not offer to be toggled. On
            // failure the text lists the actions it does offer.
            QVERIFY2(!actions.contains(QAccessibleActionInterface::toggleAction()),
                qPrintable(actions.join(u","_s)));
            a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            QTRY_COMPARE(home->currentPage(), home->page(key));
            QVERIFY(a->text(QAccessible::Description) == u"الصفحة المعروضة"_s);
            // Repeated on each page, because the buttons of a page are only visible, and so only
            // checked, while that page is shown.
            QCOMPARE(unnamed(home), QStringList());
        }
        // The eye on the login screen, named by its tooltip as that changes.
        auto *login = HomeScreen::loginScreen();
        AppHarness::window(login);
        QAccessibleInterface *eye = QAccessible::queryAccessibleInterface(login->revealButton());
        QCOMPARE(eye->text(QAccessible::Name), login->revealButton()->toolTip());
        login->revealButton()->click();
        QCOMPARE(eye->text(QAccessible::Name), login->revealButton()->toolTip());
        QCOMPARE(unnamed(login), QStringList());
    }

    void pagesKeepTheirStateWhenSwitching()
    {
        AppHarness::login(admin());
        auto *home = new HomeScreen;
        AppHarness::window(home);
        auto *dashboard = qobject_cast<DashboardPage *>(home->page(u"dashboard"_s));
        // The counts are loaded after the page is made, so the text below is read only once they
        // have arrived.
        QTRY_VERIFY(dashboard->hasCounts());
        QCOMPARE(dashboard->countText(u"users"_s), u"1"_s);

        // A change elsewhere, then a round trip through another page: the same page object
        // with the counts it had, because pages are not made again.
        AppHarness::addUser(u"second"_s, u"pw"_s, u"viewer"_s);
        home->findChild<QToolButton *>(u"nav_about"_s)->click();
        QCOMPARE(home->currentPage(), home->page(u"about"_s));
        home->findChild<QToolButton *>(u"nav_dashboard"_s)->click();
        QCOMPARE(home->currentPage(), dashboard);
        // A reload started by showing the page would have been answered before this one.
        await(AppDatabase::instance().count(Table::Users));
        // The table holds two users by now, so a reload would have changed this text to 2.
        QCOMPARE(dashboard->countText(u"users"_s), u"1"_s);
    }

    void logoutRecordsAndReturnsToLogin()
    {
        // A user other than the admin, so that the checks below can tell the person who logged out
        // from the name the login screen fills in by itself.
        const Row clerk = AppHarness::addUser(u"clerk"_s, u"pw"_s, u"hr"_s);
        AppHarness::login(clerk);
        // Saved here so that there is a file for the logout to delete; otherwise the check that it
        // is gone could pass without proving anything.
        await(SessionStore::save(clerk));
        auto *home = new HomeScreen;
        Navigator *nav = AppHarness::window(home);
        home->findChild<QToolButton *>(u"logoutButton"_s)->click();
        QTRY_VERIFY(topAs<LoginScreen>(nav));
        QCOMPARE(nav->depth(), 1);
        // The field shows its preset name and not that of the clerk who has just left.
        QCOMPARE(topAs<LoginScreen>(nav)->userField()->text(), u"admin"_s);
        QVERIFY(!Session::user());
        QVERIFY(!QFile::exists(AppHarness::archiveFile(SessionStore::fileName())));
        const Rows log = auditLog();
        // AppHarness::login() writes no record of its own, so the logout accounts for the only
        // one.
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].text(u"action"_s), u"تسجيل خروج"_s);
        // The record names the clerk although the session is empty by now, so the logout must take
        // the user's name and id before it clears the session.
        QCOMPARE(log[0].text(u"userName"_s), u"الموظف clerk"_s);
        QCOMPARE(log[0].integer(u"userId"_s), clerk.integer(u"id"_s));
        QCOMPARE(log[0].integer(u"entityId"_s), clerk.integer(u"id"_s));
        QCOMPARE(log[0].text(u"details"_s), u"تسجيل خروج"_s);
    }
};

QTEST_MAIN(AccessTest)
#include "tst_access.moc"
