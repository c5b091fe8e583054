/*
 * Gives page tests one shared environment, held in function-level statics: a temporary home, the
 * program's database and files, and one tracked window. start() prepares these and has to run
 * before anything that touches the database or archive folder; reset() takes them back to a known
 * state between tests, and window() puts a page on screen. Asynchronous calls go through await, so
 * each step is finished before the next begins. The two free functions at the end find dialogs by
 * looking through live widgets.
 */
#include "app_harness.h"

#include "core/archive_app.h"
#include "core/message_bar.h"
#include "core/modal_overlay.h"
#include "core/navigator.h"
#include "data/app_database.h"
#include "data/app_files.h"
#include "data/app_identity.h"
#include "data/passwords.h"
#include "data/session.h"
#include "data/session_store.h"
#include "data/user_store.h"
#include "side_connection.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Holds null until start() fills it, so home() may be called only after that.
std::unique_ptr<TestHome> &sharedHome()
{
    static std::unique_ptr<TestHome> home;
    return home;
}
// A window that closes deletes itself, and QPointer then turns null; a plain pointer would be left
// dangling and deleted again by the next reset() or window().
QPointer<QWidget> &currentWindow()
{
    static QPointer<QWidget> window;
    return window;
}
} // namespace

namespace {
QtMessageHandler previousHandler = nullptr;

// The offscreen platform says this for every top-level window; it tells nothing about the
// program.
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(u"does not support propagateSizeHints"_s)) return;
    if (previousHandler) previousHandler(type, context, message);
}
} // namespace

void AppHarness::start()
{
    // Run this once per program: a second call would store quietHandler as its own predecessor,
    // and the next forwarded message would recurse without end.
    previousHandler = qInstallMessageHandler(quietHandler);
    sharedHome() = std::make_unique<TestHome>();
    AppIdentity::apply();
    // The cast is unchecked, so the test's main must have created a QApplication, not a bare
    // QCoreApplication.
    auto &app = *static_cast<QApplication *>(QCoreApplication::instance());
    ArchiveApp::configure(app);
    ArchiveApp::configureTexts(app);
    await(AppFiles::init());
    await(AppDatabase::instance().init());
}

TestHome &AppHarness::home()
{
    return *sharedHome();
}

void AppHarness::reset()
{
    // Goes before the rows, so no page is alive while its data disappears. Deleting null does
    // nothing.
    delete currentWindow();
    AppDatabase &db = AppDatabase::instance();
    {
        // As another tool would: the program's search index notices and builds again.
        SideConnection side(db.path());
        // Table names cannot be bound as SQL parameters, hence the joined text from a fixed list.
        // The users table is left out because one of its rows must survive.
        for (const char *table :
            {"audit_log", "documents", "employees", "incoming_books", "outgoing_books", "settings"})
            side.exec(u"DELETE FROM "_s + QString::fromLatin1(table));
        side.exec(u"DELETE FROM users WHERE username <> 'admin'"_s);
        // A test may have switched the administrator off or changed its role.
        side.exec(u"UPDATE users SET role = 'admin', active = 1 WHERE username = 'admin'"_s);
    }
    Session::setUser(std::nullopt);
    QFile::remove(archiveFile(SessionStore::fileName()));
    QFile::remove(archiveFile(u".welcome_completed"_s));
}

Navigator *AppHarness::window(QWidget *first, int width, int height)
{
    delete currentWindow();
    auto *window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->resize(width, height);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *nav = new Navigator;
    // The layout hands the navigator to the window as its child, so deleting the window frees
    // both, and a navigator pointer from an earlier call is then dead.
    layout->addWidget(nav);
    nav->replaceAll(first);
    window->show();
    // Keyboard focus, and the focus-out that ends an edit, need the window to be the active
    // one; waiting for it here keeps every keyboard step of a test deterministic.
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) qWarning("the test window did not become active");
    currentWindow() = window;
    return nav;
}

Row AppHarness::addUser(
    const QString &username, const QString &password, const QString &role, bool active)
{
    AppDatabase &db = AppDatabase::instance();
    const qint64 id = await(db.insert(Table::Users,
        Row {{u"username"_s, username}, {u"fullName"_s, u"الموظف "_s + username},
            {u"passwordHash"_s, Passwords::hash(password)}, {u"role"_s, role},
            {u"active"_s, qint64(active ? 1 : 0)},
            {u"createdAt"_s, u"2024-01-01T00:00:00.000"_s}}));
    // Reading by the new id also brings columns the insert left to the database.
    return *await(db.users().get(id));
}

void AppHarness::login(const Row &user)
{
    Session::setUser(user);
}

QString AppHarness::archiveFile(const QString &name)
{
    return QDir(AppFiles::root()).filePath(name);
}

QString AppHarness::store(const QString &stored, const QByteArray &bytes)
{
    const QString full = archiveFile(stored);
    // A stored path may have folders in it: "a/b/c.pdf" needs "a/b" below the archive folder
    // before the file can be opened.
    QDir().mkpath(QFileInfo(full).path());
    QFile f(full);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(full));
    f.write(bytes);
    return stored;
}

void AppHarness::shot(QWidget *widget, const QString &name)
{
    const QByteArray folder = qgetenv("MIZFAR_SHOTS");
    if (folder.isEmpty() || !widget) return;
    // Lets pending layout and paint events run first, so the picture shows the current state.
    QApplication::processEvents();
    widget->window()->grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(name + u".png"_s));
}

QFileDialog *openFileDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible()) return d;
    return nullptr;
}

void pressInPanel(QWidget *window, const QString &text)
{
    QWidget *panel = nullptr;
    // The wait runs the event loop, so a dialog opened by a queued event can still appear. It ends
    // only once the panel is non-null, which the search below relies on.
    if (!QTest::qWaitFor([&] {
            return ModalOverlay::current(window)
                && (panel = ModalOverlay::current(window)->panel());
        }))
        qFatal("no dialog opened");
    for (QPushButton *b : panel->findChildren<QPushButton *>())
        if (b->text() == text) b->click();
}
