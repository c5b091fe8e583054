#include "app_harness.h"
#include "core/async.h"
#include "core/button.h"
#include "core/card_list.h"
#include "core/field_frame.h"
#include "core/modal_overlay.h"
#include "core/platform.h"
#include "correspondence/book_form_dialog.h"
#include "data/app_database.h"
#include "data/app_files.h"
#include "data/letter_store.h"
#include "data/scan_inbox.h"
#include "data/settings_store.h"
#include "inbox/inbox_page.h"
#include "shell/pages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

AppDatabase &db()
{
    return AppDatabase::instance();
}

void write(
    const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile f(path);
    if (!f.open(mode)) qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class FakeFolderChooser : public FolderChooser
{
public:
    std::optional<QString> answer;
    QCoro::Task<std::optional<QString>> chooseFolder(const QString &) override { co_return answer; }
};

} // namespace

// The scan inbox: scans that the scanner saved into a folder, registered as letters or
// documents, moved into the archive only once their copy there is whole.
class InboxTest : public QObject
{
    Q_OBJECT

    QString _folder;

    // One reading of the folder, shown.
    static void refresh(InboxPage *page)
    {
        QSignalSpy done(page, &InboxPage::refreshed);
        launch(page->refresh(), u"inbox under test"_s);
        QTRY_VERIFY(!done.isEmpty());
    }
    InboxPage *openPage()
    {
        auto *page = new InboxPage;
        QSignalSpy done(page, &InboxPage::refreshed);
        AppHarness::window(page);
        if (!QTest::qWaitFor([&done] { return !done.isEmpty(); }))
            qFatal("the inbox was never read");
        return page;
    }

private slots:
    void initTestCase()
    {
        AppHarness::start();
        Pages::all();
        BookFormDialog::openFromLinks();
    }
    void init()
    {
        AppHarness::reset();
        AppHarness::login(*await(db().activeUserById(1)));
        _folder = QDir(AppHarness::home().path()).filePath(u"الماسح"_s);
        QDir(_folder).removeRecursively();
        QDir().mkpath(_folder);
        await(db().settings().set({{ScanInbox::settingKey(), _folder}}, u"صندوق"_s));
    }

    // A scan is listed at once, and offered for registration only once it stops changing and
    // can be read; what is not a scan stays out of sight; a folder that is gone says so.
    void theFolderIsRead()
    {
        const QString scan = QDir(_folder).filePath(u"مسح 1.pdf"_s);
        write(scan, "%PDF-1.4 part");
        write(QDir(_folder).filePath(u"notes.txt"_s), "not a scan");
        write(QDir(_folder).filePath(u".~scan.tmp.pdf"_s), "the scanner's own");
        ScanInbox::Reading first = ScanInbox::read(_folder, {});
        QVERIFY(first.available);
        QCOMPARE(first.files.size(), 1);
        QCOMPARE(first.files.first().name, u"مسح 1.pdf"_s);
        QVERIFY(!first.files.first().settled);

        // Still growing at the next reading: not yet.
        write(scan, " and more", QIODevice::Append);
        ScanInbox::Reading second = ScanInbox::read(_folder, first);
        QVERIFY(!second.files.first().settled);
        // Unchanged since: ready.
        ScanInbox::Reading third = ScanInbox::read(_folder, second);
        QVERIFY(third.files.first().settled);
        // An empty file is never taken for a finished scan.
        write(QDir(_folder).filePath(u"empty.jpg"_s), QByteArray());
        ScanInbox::Reading empty = ScanInbox::read(_folder, ScanInbox::read(_folder, third));
        for (const ScanInbox::File &file : empty.files)
            QCOMPARE(file.settled, file.name != u"empty.jpg"_s);

        QVERIFY(QDir(_folder).removeRecursively());
        QVERIFY(!ScanInbox::read(_folder, third).available);
    }

    // The inbox copy goes only when the archive's copy has its very content.
    void aScanLeavesTheInboxOnlyWhenItsCopyIsWhole()
    {
        const QString scan = QDir(_folder).filePath(u"scan.pdf"_s);
        const QString copy = QDir(AppHarness::home().path()).filePath(u"copy.pdf"_s);
        write(scan, "the scan");
        write(copy, "the scan, cut");
        try {
            ScanInbox::removeRegistered(scan, copy);
            QFAIL("a scan left the inbox for a copy that differs");
        } catch (const AppError &e) {
            QCOMPARE(e.text(), u"تغيّر الملف في صندوق المسح بعد تسجيله، فبقي فيه"_s);
        }
        QVERIFY(QFile::exists(scan));
        try {
            ScanInbox::removeRegistered(scan, copy + u".gone"_s);
            QFAIL("a scan left the inbox without a copy");
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::NotFound);
        }
        QVERIFY(QFile::exists(scan));
        write(copy, "the scan");
        ScanInbox::removeRegistered(scan, copy);
        QVERIFY(!QFile::exists(scan));
    }

    // From the page: a scan registered as an incoming letter opens the letter's dialog with the
    // scan attached; once saved, the letter has it and the inbox no longer does.
    void aScanBecomesAnIncomingLetter()
    {
        const QString scan = QDir(_folder).filePath(u"كتاب من الوزارة.pdf"_s);
        write(scan, "%PDF-1.4 a letter from the ministry");
        InboxPage *page = openPage();
        refresh(page); // unchanged since the first reading: ready
        QCOMPARE(page->reading().files.size(), 1);
        QVERIFY(page->reading().files.first().settled);
        AppHarness::shot(page->window(), u"inbox"_s);

        page->list()->trigger(0, u"incoming"_s);
        BookFormDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = page->window()->findChild<BookFormDialog *>()));
        QTRY_VERIFY(dialog->attachmentPath().has_value());
        QCOMPARE(AppFiles::originalName(*dialog->attachmentPath()), u"كتاب من الوزارة.pdf"_s);
        // The keyboard is in the dialog, on its first field, not on the list behind it.
        QCOMPARE(QApplication::focusWidget(), dialog->textField(u"bookNo"_s)->edit());
        // Still in the inbox until the letter is saved.
        QVERIFY(QFile::exists(scan));
        dialog->textField(u"bookNo"_s)->setText(u"501"_s);
        dialog->textField(u"subject"_s)->setText(u"كتاب ممسوح"_s);
        const QString stored = *dialog->attachmentPath();
        dialog->saveButton()->click();
        QTRY_VERIFY(!QFile::exists(scan));
        QCOMPARE(contentOf(*AppFiles::resolve(stored)),
            QByteArray("%PDF-1.4 a letter from the ministry"));
        const Rows letters = await(db().letters(true).list(u"501"_s, 5));
        QCOMPARE(letters.size(), 1);
        QCOMPARE(letters.first().text(u"attachmentPath"_s), stored);
        QTRY_COMPARE(page->stateText()->text(), u"لا توجد ملفات جديدة في صندوق المسح."_s);
    }

    // Cancelled, nothing moves: the scan stays in the inbox and no copy stays in the archive.
    void aCancelledRegistrationLeavesTheScan()
    {
        const QString scan = QDir(_folder).filePath(u"scan.pdf"_s);
        write(scan, "%PDF-1.4 scan");
        InboxPage *page = openPage();
        refresh(page);
        page->list()->trigger(0, u"document"_s);
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = page->window()->findChild<QWidget *>(u"documentFormDialog"_s)));
        QTRY_VERIFY(
            QDir(QDir(AppFiles::root()).filePath(u"documents"_s)).entryList(QDir::Files).size()
            == 1);
        ModalOverlay::finish(dialog, DialogResult::Cancelled);
        QTRY_VERIFY(!page->window()->findChild<QWidget *>(u"documentFormDialog"_s));
        QTRY_COMPARE(
            QDir(QDir(AppFiles::root()).filePath(u"documents"_s)).entryList(QDir::Files).size(), 0);
        QVERIFY(QFile::exists(scan));
    }

    // A scan whose content a letter already has: answered "إلغاء", the dialog goes with the
    // question, and the scan stays in the inbox.
    void aScanAlreadyArchivedIsAskedAbout()
    {
        const QString first = QDir(_folder).filePath(u"بالبريد.pdf"_s);
        const QString second = QDir(_folder).filePath(u"بالفاكس.pdf"_s);
        write(first, "%PDF-1.4 the same letter");
        write(second, "%PDF-1.4 the same letter");
        InboxPage *page = openPage();
        refresh(page);
        const int row = page->reading().files.first().path == first ? 0 : 1;
        page->list()->trigger(row, u"incoming"_s);
        BookFormDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = page->window()->findChild<BookFormDialog *>()));
        QTRY_VERIFY(dialog->attachmentPath().has_value());
        dialog->textField(u"bookNo"_s)->setText(u"77"_s);
        dialog->textField(u"subject"_s)->setText(u"وصل بالبريد"_s);
        dialog->saveButton()->click();
        QTRY_VERIFY(!QFile::exists(first));
        refresh(page);

        page->list()->trigger(0, u"outgoing"_s);
        QWidget *question = nullptr;
        QTRY_VERIFY((question = page->window()->findChild<QWidget *>(u"attachedTwice"_s)));
        ModalOverlay::finish(question, DialogResult::Cancelled);
        QTRY_VERIFY(!page->window()->findChild<BookFormDialog *>());
        QVERIFY(QFile::exists(second));
        QCOMPARE(await(db().count(Table::OutgoingBooks)), 0);
    }

    // "حذف" asks first; an administrator chooses the folder, never one inside the archive; a
    // folder gone offline is said.
    void deletingAndTheFolder()
    {
        const QString scan = QDir(_folder).filePath(u"scan.png"_s);
        write(scan, "PNG");
        InboxPage *page = openPage();
        refresh(page);
        page->list()->trigger(0, u"delete"_s);
        QWidget *question = nullptr;
        QTRY_VERIFY((question = page->window()->findChild<QWidget *>(u"confirmDelete"_s)));
        ModalOverlay::finish(question, DialogResult::Accepted);
        QTRY_VERIFY(!QFile::exists(scan));

        QVERIFY(page->folderButton()->isVisibleTo(page));
        FakeFolderChooser chooser;
        Platform::setFolderChooser(
            std::shared_ptr<FolderChooser>(&chooser, [](FolderChooser *) {}));
        chooser.answer = QDir(AppFiles::root()).filePath(u"incoming"_s);
        await(page->chooseFolder());
        QCOMPARE(page->folder(), _folder);
        const QString other = QDir(AppHarness::home().path()).filePath(u"share"_s);
        chooser.answer = other;
        await(page->chooseFolder());
        QCOMPARE(page->folder(), other);
        QCOMPARE(await(db().settings().all()).value(ScanInbox::settingKey()), other);
        // Said once its reading ends, which may follow one of the earlier folder's.
        QTRY_VERIFY(page->stateText()->text().startsWith(u"مجلد صندوق المسح غير متاح الآن"_s));
        QVERIFY(page->stateText()->isVisible());
    }
};

QTEST_MAIN(InboxTest)
#include "tst_inbox.moc"
