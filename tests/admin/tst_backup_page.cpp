#include "admin/backup_page.h"
#include "admin/restore_choice.h"
#include "app_harness.h"
#include "core/async.h"
#include "core/message_bar.h"
#include "core/modal_overlay.h"
#include "core/platform.h"
#include "data/app_database.h"
#include "data/app_files.h"
#include "data/date_text.h"
#include "data/file_print.h"
#include "data/file_store.h"
#include "data/session.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

AppDatabase &db()
{
    return AppDatabase::instance();
}

class FakeFolderChooser : public FolderChooser
{
public:
    std::optional<QString> answer;
    QString startedIn;
    QCoro::Task<std::optional<QString>> chooseFolder(
        const QString &, const QString &startFolder) override
    {
        startedIn = startFolder;
        co_return answer;
    }
};

class FakePicker : public FilePicker
{
public:
    std::optional<PickedFile> answer;
    QString startedIn;
    QCoro::Task<std::optional<PickedFile>> pickFile(
        const QString &, FileType, const QString &startFolder) override
    {
        startedIn = startFolder;
        co_return answer;
    }
};

QString shownMessage(QWidget *page)
{
    const auto &showing = MessageBar::of(page)->showing();
    return showing ? showing->text : QString();
}

// The copies restores kept of this PC's archive folder as it was, beside it.
QStringList safetyCopies()
{
    const QFileInfo root(AppFiles::root());
    QStringList out;
    for (const QFileInfo &copy : QDir(root.absolutePath())
                                     .entryInfoList({root.fileName() + u".before_restore_*"_s},
                                         QDir::Dirs | QDir::NoDotAndDotDot))
        out.append(copy.absoluteFilePath());
    return out;
}

qint64 addEmployee(const QString &name)
{
    return await(db().insert(Table::Employees,
        Row {{u"fullName"_s, name}, {u"createdAt"_s, u"2024"_s}, {u"updatedAt"_s, u"2024"_s}}));
}

} // namespace

class BackupPageTest : public QObject
{
    Q_OBJECT

    QString _folder;

private slots:
    void initTestCase()
    {
        AppHarness::start();
        // Qt's own dialogs, whatever the desktop offers, so the test can answer them.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }
    void init()
    {
        AppHarness::reset();
        Platform::registerServices();
        AppHarness::login(*await(db().activeUserById(1)));
        _folder = QDir(AppHarness::home().path()).filePath(u"نسخ"_s);
        QDir(_folder).removeRecursively();
        QDir().mkpath(_folder);
    }

    // The folder chooser and the file dialog are the system's; a backup made through the
    // one is restored through the other, and the session ends.
    void backupAndRestoreThroughTheRealDialogs()
    {
        addEmployee(u"أحمد"_s);
        auto *page = new BackupPage;
        AppHarness::window(page);
        AppHarness::shot(page, u"backup-page"_s);
        QSignalSpy steps(page, &BackupPage::progressed);

        page->backupButton()->click();
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openFileDialog()));
        QCOMPARE(dialog->windowTitle(), u"اختر مجلد حفظ النسخة الاحتياطية"_s);
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        QVERIFY(!page->isBusy()); // busy only once a folder is chosen
        // Nothing selected in it: the folder shown is the one chosen (a name selected by path
        // would wait for the dialog's listing of the folder above).
        dialog->setDirectory(_folder);
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_VERIFY(page->isBusy());
        QVERIFY(!page->backupButton()->isEnabled());
        QVERIFY(!page->restoreButton()->isEnabled());
        QTRY_VERIFY(!page->isBusy());
        const QStringList made = QDir(_folder).entryList(QDir::Files);
        QCOMPARE(made.size(), 1);
        const QString path = QDir(_folder).filePath(made.first());
        QCOMPARE(shownMessage(page), u"تم إنشاء النسخة الاحتياطية بنجاح:\n"_s + isolatedPath(path));
        QCOMPARE(page->window()->focusWidget(), page->backupButton()); // the keyboard stays
        QVERIFY(page->backupButton()->isEnabled());
        // The steps were named and counted to the end.
        QVERIFY(!steps.isEmpty());
        QCOMPARE(steps.first().at(0).toString(), u"نسخ قاعدة البيانات"_s);
        QCOMPARE(steps.last().at(1).toLongLong(), steps.last().at(2).toLongLong());
        MessageBar::of(page)->dismiss();

        addEmployee(u"بعد النسخ"_s);
        QSignalSpy restored(page, &BackupPage::restored);
        page->restoreButton()->click();
        QTRY_VERIFY((dialog = openFileDialog()));
        QCOMPARE(dialog->windowTitle(), u"اختر ملف النسخة الاحتياطية الكاملة"_s);
        QCOMPARE(dialog->nameFilters(), QStringList {u"نسخ احتياطية (*.zip)"_s});
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        // It opens where the last backup went, where the clerk looks for it.
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(_folder).canonicalPath());
        // Typed as a clerk types it: the dialog's listing of the folder may not be read yet.
        dialog->findChild<QLineEdit *>(u"fileNameEdit"_s)->setText(QFileInfo(path).fileName());
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_VERIFY(ModalOverlay::current(page->window()));
        AppHarness::shot(page, u"backup-confirm"_s);
        QVERIFY(!page->isBusy());
        pressInPanel(page->window(), u"استعادة"_s);
        QTRY_COMPARE(restored.size(), 1);
        // The message says where this PC's archive was kept as it was before: the database's
        // copy, the archive folder holding no file.
        const QDir data = QFileInfo(db().path()).absoluteDir();
        const QStringList kept
            = data.entryList({QFileInfo(db().path()).fileName() + u".before_restore_*"_s});
        QCOMPARE(kept.size(), 1);
        QCOMPARE(shownMessage(page),
            u"تمت الاستعادة بنجاح. يرجى تسجيل الدخول مجدداً.\n"_s
                + keptText(QDir::toNativeSeparators(data.filePath(kept.first()))));
        QVERIFY(!Session::userId().has_value());
        QCOMPARE(await(db().count(Table::Employees)), 1);
    }

    // Each restore keeps what it replaced; only the newest of those copies stays, so that
    // restores do not fill the disk with whole archives. A later backup's folder is asked for
    // where the last one went.
    void onlyTheNewestSafetyCopyStays()
    {
        FakeFolderChooser chooser;
        FakePicker picker;
        Platform::setFolderChooser(
            std::shared_ptr<FolderChooser>(&chooser, [](FolderChooser *) {}));
        AppFiles::setPicker(&picker);
        // A file in the archive, so that the archive folder itself is kept too.
        QFile scan(QDir(AppFiles::root()).filePath(u"incoming/1_كتاب.pdf"_s));
        QVERIFY(QDir().mkpath(QFileInfo(scan).absolutePath()) && scan.open(QIODevice::WriteOnly));
        scan.write("%PDF-1.4 scan");
        scan.close();
        auto *page = new BackupPage;
        AppHarness::window(page);
        chooser.answer = _folder;
        await(page->backup());
        const QString path = QDir(_folder).filePath(QDir(_folder).entryList(QDir::Files).first());
        MessageBar::of(page)->dismiss();
        await(page->backup());
        QCOMPARE(QDir(chooser.startedIn).canonicalPath(), QDir(_folder).canonicalPath());
        MessageBar::of(page)->dismiss();
        // What an earlier restore kept, of the archive folder and of the database.
        const QString older = AppFiles::root() + u".before_restore_1700000000000"_s;
        QVERIFY(QDir().mkpath(older + u"/incoming"_s));
        const QString olderDatabase = db().path() + u".before_restore_1700000000000.bak"_s;
        QVERIFY(QFile::copy(db().path(), olderDatabase));
        picker.answer = PickedFile {path, {}, {}};
        QSignalSpy restored(page, &BackupPage::restored);
        launch(page->restore(), u"restore"_s);
        pressInPanel(page->window(), u"استعادة"_s);
        QTRY_COMPARE(restored.size(), 1);
        QCOMPARE(QDir(picker.startedIn).canonicalPath(), QDir(_folder).canonicalPath());
        const QStringList copies = safetyCopies();
        QCOMPARE(copies.size(), 1);
        QVERIFY(copies.first() != older);
        QVERIFY(QFileInfo::exists(QDir(copies.first()).filePath(u"incoming/1_كتاب.pdf"_s)));
        QVERIFY(!QFileInfo::exists(olderDatabase));
        // The database's own copy likewise.
        QCOMPARE(QDir(QFileInfo(db().path()).absolutePath())
                     .entryList({QFileInfo(db().path()).fileName() + u".before_restore_*"_s})
                     .size(),
            1);
        AppFiles::setPicker(nullptr);
    }

    // Cancelling the chooser, the dialog or the confirmation changes nothing and says nothing.
    void cancellingChangesNothing()
    {
        FakeFolderChooser chooser;
        FakePicker picker;
        Platform::setFolderChooser(
            std::shared_ptr<FolderChooser>(&chooser, [](FolderChooser *) {}));
        AppFiles::setPicker(&picker);
        auto *page = new BackupPage;
        AppHarness::window(page);
        await(page->backup());
        await(page->restore());
        QCOMPARE(QDir(_folder).entryList(QDir::Files), QStringList());
        QVERIFY(!MessageBar::of(page)->isShowing());

        chooser.answer = _folder;
        await(page->backup());
        const QString path = QDir(_folder).filePath(QDir(_folder).entryList(QDir::Files).first());
        MessageBar::of(page)->dismiss();
        addEmployee(u"بعد النسخ"_s);
        picker.answer = PickedFile {path, {}, {}};
        QSignalSpy restored(page, &BackupPage::restored);
        launch(page->restore(), u"restore"_s);
        pressInPanel(page->window(), u"إلغاء"_s);
        QTRY_VERIFY(!ModalOverlay::current(page->window()));
        QVERIFY(!page->isBusy());
        QCOMPARE(restored.size(), 0);
        QCOMPARE(await(db().count(Table::Employees)), 1);
        QVERIFY(Session::userId().has_value());
        QVERIFY(!MessageBar::of(page)->isShowing());
        AppFiles::setPicker(nullptr);
    }

    // A file changed and one cut short after they were archived: the page says, for the backup
    // and again for its restore, which two they are, in the words of the command line.
    void filesUnlikeTheirFingerprintsAreNamed()
    {
        FakeFolderChooser chooser;
        FakePicker picker;
        Platform::setFolderChooser(
            std::shared_ptr<FolderChooser>(&chooser, [](FolderChooser *) {}));
        AppFiles::setPicker(&picker);
        const QByteArray letter = QByteArray("%PDF-1.4 letter ").repeated(1000);
        for (const QString &stored : {u"incoming/1_كتاب.pdf"_s, u"documents/2_عقد.pdf"_s}) {
            const QString full = QDir(AppFiles::root()).filePath(stored);
            QDir().mkpath(QFileInfo(full).path());
            QFile file(full);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(letter);
            file.close();
            await(db().files().record(stored,
                FilePrint {
                    QString::fromLatin1(
                        QCryptographicHash::hash(letter, QCryptographicHash::Sha256).toHex()),
                    letter.size()}));
        }
        QFile changed(QDir(AppFiles::root()).filePath(u"incoming/1_كتاب.pdf"_s));
        QVERIFY(changed.open(QIODevice::ReadWrite));
        changed.write("X");
        changed.close();
        QFile cut(QDir(AppFiles::root()).filePath(u"documents/2_عقد.pdf"_s));
        QVERIFY(cut.resize(10));
        const QString words
            = BackupArchive::changedWarning({u"documents/2_عقد.pdf"_s, u"incoming/1_كتاب.pdf"_s});

        auto *page = new BackupPage;
        AppHarness::window(page);
        chooser.answer = _folder;
        await(page->backup());
        QCOMPARE(QDir(_folder).entryList(QDir::Files).size(), 1);
        const QString path = QDir(_folder).filePath(QDir(_folder).entryList(QDir::Files).first());
        QVERIFY2(shownMessage(page).endsWith(u"\n"_s + words), qPrintable(shownMessage(page)));
        MessageBar::of(page)->dismiss();

        picker.answer = PickedFile {path, {}, {}};
        QSignalSpy restored(page, &BackupPage::restored);
        launch(page->restore(), u"restore"_s);
        pressInPanel(page->window(), u"استعادة"_s);
        QTRY_COMPARE(restored.size(), 1);
        QCOMPARE(shownMessage(page),
            u"تمت الاستعادة بنجاح. يرجى تسجيل الدخول مجدداً.\n"_s
                + keptText(QDir::toNativeSeparators(safetyCopies().value(0))) + u"\n"_s + words);
        AppFiles::setPicker(nullptr);
    }

    // A damaged backup is refused with its reason; the clerk stays on the page, logged in.
    void aDamagedBackupIsRefused()
    {
        FakePicker picker;
        AppFiles::setPicker(&picker);
        const QString bad = QDir(_folder).filePath(u"تالف.zip"_s);
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("PK\x03\x04 not really a zip").repeated(50));
        f.close();
        picker.answer = PickedFile {bad, {}, {}};
        auto *page = new BackupPage;
        AppHarness::window(page);
        QSignalSpy restored(page, &BackupPage::restored);
        launch(page->restore(), u"restore"_s);
        pressInPanel(page->window(), u"استعادة"_s);
        QTRY_VERIFY(!page->isBusy() && MessageBar::of(page)->isShowing());
        QVERIFY2(
            shownMessage(page).startsWith(u"فشلت الاستعادة: Exception: ملف النسخة غير صالح: "_s),
            qPrintable(shownMessage(page)));
        AppHarness::shot(page, u"backup-refused"_s);
        QCOMPARE(restored.size(), 0);
        QVERIFY(Session::userId().has_value());
        QVERIFY(page->restoreButton()->isEnabled());
        AppFiles::setPicker(nullptr);
    }

    // "إلغاء" during a backup stops it and leaves no file. The worker is held by an earlier job,
    // so the button is pressed before the backup has begun, whatever the machine's speed.
    void aBackupCanBeCancelled()
    {
        FakeFolderChooser chooser;
        chooser.answer = _folder;
        Platform::setFolderChooser(
            std::shared_ptr<FolderChooser>(&chooser, [](FolderChooser *) {}));
        auto *page = new BackupPage;
        AppHarness::window(page);
        QSemaphore hold;
        QFuture<void> held = db().exclusive([&hold](const QString &) { hold.acquire(); });
        launch(page->backup(), u"backup"_s);
        QTRY_VERIFY(page->isBusy());
        QVERIFY(page->cancelButton()->isVisible());
        QVERIFY(page->progressBar()->isVisible());
        AppHarness::shot(page, u"backup-working"_s);
        page->cancelButton()->click();
        hold.release();
        QTRY_VERIFY(!page->isBusy());
        await(held);
        QCOMPARE(shownMessage(page), u"أُلغي النسخ الاحتياطي، ولم يُحفظ أي ملف."_s);
        QCOMPARE(QDir(_folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(!page->cancelButton()->isVisible());
    }
};

QTEST_MAIN(BackupPageTest)
#include "tst_backup_page.moc"
