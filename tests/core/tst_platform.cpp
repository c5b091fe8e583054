// The platform services through their real implementations: Qt's own file dialogs (which the
// offscreen platform shows like any window), and the desktop services with a URL handler
// standing where the browser or the file's application would start.
#include "app_harness.h"
#include "core/async.h"
#include "core/dialogs.h"
#include "core/message_bar.h"
#include "core/platform.h"
#include "data/app_files.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMutex>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

// Takes the URLs that the desktop services would hand to the system. The services call it on
// whatever thread opened the URL.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Gives a copy made under the lock, so the test can compare it while another thread may still
    // be appending.
    QList<QUrl> urls() const
    {
        QMutexLocker lock(&_mutex);
        return _urls;
    }

public slots:
    // Must stay a slot taking one QUrl: setUrlHandler finds it by the name "take", so renaming it
    // breaks the tests at run time, not at compile time.
    void take(const QUrl &url)
    {
        QMutexLocker lock(&_mutex);
        _urls.append(url);
        // Sticky: one call on the UI thread leaves the flag true, whatever threads later calls
        // come from.
        _onUiThread |= QThread::currentThread() == qApp->thread();
    }

public:
    bool sawUiThread() const
    {
        QMutexLocker lock(&_mutex);
        return _onUiThread;
    }

private:
    mutable QMutex _mutex;
    QList<QUrl> _urls;
    bool _onUiThread = false;
};

// Where a test watches a coroutine it doesn't await. When T is itself an optional, the outer one
// tells whether the task has answered and the inner one what it answered: a cancelled dialog
// leaves `result` set, holding an empty optional.
template<typename T> struct Pending
{
    std::optional<T> result;
    bool done = false;
};

// Runs as far as the first suspension and returns, which leaves the test free to work the dialog.
// Both parameters are taken by value so that the coroutine keeps them alive after the caller's
// expression ends.
template<typename T> QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Pending<T>> pending)
{
    pending->result = co_await std::move(task);
    // Set last, so a test that has seen `done` may dereference `result`. A task that throws never
    // gets here, and the wait on `done` times out.
    pending->done = true;
}

QString writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    // A short write counts as a failure too; qFatal ends the whole run, since later checks would
    // mean nothing.
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

class PlatformTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AppHarness::start();
        // Qt's own dialog, whatever the desktop offers, so the test can answer it.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        Platform::registerServices();
    }
    void init() { AppHarness::reset(); }

    void pickedFileIsImportedAndCancelImportsNothing()
    {
        const QString source = writeFile(
            QDir(AppHarness::home().path()).filePath(u"صورة الموظف.png"_s), "\x89PNG image");

        auto picked = std::make_shared<Pending<std::optional<StoredFile>>>();
        capture(AppFiles::pickAndImport(u"photos"_s, FileType::Images), picked);
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openFileDialog()));
        QCOMPARE(dialog->windowTitle(), u"Select File"_s);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(
            dialog->nameFilters(), QStringList {u"صور (*.bmp *.gif *.jpeg *.jpg *.png *.webp)"_s});
        dialog->selectFile(source);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object;
        // reject() below is public.
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_VERIFY(picked->done);
        QVERIFY(picked->result->has_value());
        // Only the ending is checked, because the import puts a prefix before the original name.
        QVERIFY(picked->result->value().path.endsWith(u"_صورة الموظف.png"_s));
        QFile copy(*AppFiles::resolve(picked->result->value().path));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("\x89PNG image"));

        auto cancelled = std::make_shared<Pending<std::optional<StoredFile>>>();
        capture(AppFiles::pickAndImport(u"documents"_s), cancelled);
        QTRY_VERIFY((dialog = openFileDialog()));
        QCOMPARE(dialog->nameFilters().size(), 1);
        QVERIFY(dialog->nameFilters().first().endsWith(u"(*)"_s)); // all files, in Arabic
        dialog->reject();
        QTRY_VERIFY(cancelled->done);
        QVERIFY(!cancelled->result->has_value());
        // Cancelling doesn't even leave an empty category folder behind.
        QVERIFY(!QDir(AppFiles::root()).exists(u"documents"_s));
    }

    void saveDialogGivesTheChosenPath()
    {
        auto *page = new QWidget;
        AppHarness::window(page);
        // Chosen without an extension, so that the check below shows "pdf" being added: "تقرير"
        // comes back as "تقرير.pdf".
        const QString target = QDir(AppHarness::home().path()).filePath(u"تقرير"_s);
        auto chosen = std::make_shared<Pending<std::optional<QString>>>();
        capture(Platform::saveDialog()->chooseSavePath(page, u"حفظ PDF"_s,
                    QDir(AppHarness::home().path()).filePath(u"employee.pdf"_s), u"PDF (*.pdf)"_s,
                    u"pdf"_s),
            chosen);
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openFileDialog()));
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        dialog->selectFile(target);
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_VERIFY(chosen->done);
        QCOMPARE(*chosen->result, std::optional<QString>(target + u".pdf"_s));

        // The page going away while the dialog is open ends the wait with nothing.
        auto abandoned = std::make_shared<Pending<std::optional<QString>>>();
        capture(Platform::saveDialog()->chooseSavePath(
                    page, u"حفظ PDF"_s, target, u"PDF (*.pdf)"_s, u"pdf"_s),
            abandoned);
        QTRY_VERIFY(openFileDialog());
        // Takes the page with it, so `page` must not be used after this line.
        delete page->window();
        QTRY_VERIFY(abandoned->done);
        QVERIFY(!abandoned->result->has_value());
    }

    void urlLauncherHandsTheLinkToTheDesktop()
    {
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(u"https"_s, &catcher, "take");
        const QUrl link(u"https://wa.me/9647700000000"_s);
        QVERIFY(await(Platform::urlLauncher()->openUrl(link)));
        // URL handlers are global to the process; this one goes before its catcher does.
        QDesktopServices::unsetUrlHandler(u"https"_s);
        QCOMPARE(catcher.urls(), QList<QUrl> {link});
    }

    void storedFileReachesTheSystemOpener()
    {
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(u"file"_s, &catcher, "take");
        auto *page = new QWidget;
        AppHarness::window(page);
        // QFile creates no folders, so this one has to exist before the two files are written.
        QDir(AppFiles::root()).mkpath(u"documents"_s);
        writeFile(AppHarness::archiveFile(u"documents/1715000000123_كتاب.pdf"_s), "%PDF");
        writeFile(AppHarness::archiveFile(u"documents/1715000000124_setup.exe"_s), "MZ");

        // Recorded with a backslash, yet it must reach the same file as the forward-slash path
        // expected below.
        await(openStoredFile(page, u"documents\\1715000000123_كتاب.pdf"_s));
        await(openStoredFile(page, u"documents/1715000000124_setup.exe"_s));
        QDesktopServices::unsetUrlHandler(u"file"_s);
        // Exactly one URL: the PDF was handed over and the .exe was not, which is also what leaves
        // the error in the message bar.
        QCOMPARE(catcher.urls(),
            QList<QUrl> {QUrl::fromLocalFile(
                AppHarness::archiveFile(u"documents/1715000000123_كتاب.pdf"_s))});
        QVERIFY(MessageBar::of(page)->showing()->error);
        QVERIFY(!catcher.sawUiThread()); // the system's opener may take its time
    }
};

QTEST_MAIN(PlatformTest)
#include "tst_platform.moc"
