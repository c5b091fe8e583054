#include "app_harness.h"
#include "core/async.h"
#include "core/button.h"
#include "core/card_list.h"
#include "core/field_frame.h"
#include "core/message_bar.h"
#include "core/modal_overlay.h"
#include "core/platform.h"
#include "correspondence/book_form_dialog.h"
#include "data/app_database.h"
#include "data/app_files.h"
#include "data/date_text.h"
#include "data/letter_store.h"
#include "data/scan_inbox.h"
#include "data/settings_store.h"
#include "inbox/inbox_page.h"
#include "shell/pages.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <ctime>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(ScanInbox::State)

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

// A PDF as scanners write it: its header, its pages, and the trailer that ends it.
QByteArray pdf(const QByteArray &body)
{
    return "%PDF-1.4\n" + body + "\ntrailer\n<< /Root 1 0 R >>\nstartxref\n9\n%%EOF\n";
}

QByteArray picture(const char *format, QSize size = {64, 48})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return buffer.data();
}

const ScanInbox::File *named(const ScanInbox::Reading &reading, const QString &name)
{
    for (const ScanInbox::File &file : reading.files)
        if (file.name == name) return &file;
    return nullptr;
}

// Lets a reader that a FIFO holds in open() go (as a writer opening it would), so that a test
// of the old way fails instead of hanging.
struct FifoRelease
{
    QByteArray path;
    ~FifoRelease()
    {
        const int end = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
        if (end >= 0) ::close(end);
    }
};

class FakeFolderChooser : public FolderChooser
{
public:
    std::optional<QString> answer;
    QCoro::Task<std::optional<QString>> chooseFolder(const QString &, const QString &) override
    {
        co_return answer;
    }
};

// A bilevel TIFF of `count` pages of 64 × 64 dots, uncompressed, written as scanners write them:
// each page's dots, then its directory, which names the next page's.
QByteArray tiffPages(int count)
{
    QByteArray out("II*\0\0\0\0\0", 8);
    const auto put16 = [](QByteArray &b, qsizetype at, quint16 v) {
        b[at] = char(v & 0xFF);
        b[at + 1] = char(v >> 8);
    };
    const auto put32 = [](QByteArray &b, qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    qsizetype previousNext = 4;
    for (int page = 0; page < count; ++page) {
        const quint32 dots = quint32(out.size());
        out.append(QByteArray(64 * 8, char(page % 2 ? 0x55 : 0xAA)));
        const quint32 directory = quint32(out.size());
        put32(out, previousNext, directory);
        const QList<std::array<quint32, 4>> entries
            = {{256, 3, 1, 64}, {257, 3, 1, 64}, {258, 3, 1, 1}, {259, 3, 1, 1}, {262, 3, 1, 0},
                {273, 4, 1, dots}, {278, 3, 1, 64}, {279, 4, 1, 64 * 8}};
        QByteArray table(2 + entries.size() * 12 + 4, '\0');
        put16(table, 0, quint16(entries.size()));
        for (qsizetype e = 0; e < entries.size(); ++e) {
            const qsizetype at = 2 + e * 12;
            put16(table, at, quint16(entries[e][0]));
            put16(table, at + 2, quint16(entries[e][1]));
            put32(table, at + 4, entries[e][2]);
            if (entries[e][1] == 3)
                put16(table, at + 8, quint16(entries[e][3]));
            else
                put32(table, at + 8, entries[e][3]);
        }
        out.append(table);
        previousNext = directory + 2 + entries.size() * 12;
    }
    return out;
}

// Where page `page` (from 0) of tiffPages() ends, its directory included.
qsizetype tiffPageEnd(const QByteArray &, int page)
{
    return 8 + (page + 1) * (64 * 8 + 2 + 8 * 12 + 4);
}

// What in `dialog` reaches past its left or right edge (clipped there).
QStringList pastTheEdges(QWidget *dialog)
{
    QStringList out;
    const QRect card = dialog->rect();
    for (const QWidget *w : dialog->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(dialog) || w->width() <= 1) continue;
        const QRect at(w->mapTo(dialog, QPoint()), w->size());
        if (at.left() < card.left() || at.right() > card.right())
            out.append(
                u"%1 %2 (%3…%4 of %5)"_s.arg(QString::fromLatin1(w->metaObject()->className()),
                    w->objectName(), QString::number(at.left()), QString::number(at.right()),
                    QString::number(card.width())));
    }
    return out;
}

} // namespace

// The scan inbox: scans that the scanner saved into a folder, registered as letters or
// documents, moved into the archive only once their copy there is whole.

class InboxTest : public QObject
{
    Q_OBJECT

    QString _folder;
    std::chrono::milliseconds _now {1000000};

    ScanInbox::Look look() const { return {AppFiles::root(), _now}; }
    // The next reading of the folder after `wait`.
    ScanInbox::Reading next(const ScanInbox::Reading &previous, std::chrono::milliseconds wait)
    {
        _now += wait;
        return ScanInbox::read(_folder, previous, look());
    }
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
        page->setClock([this] { return _now; });
        QSignalSpy done(page, &InboxPage::refreshed);
        AppHarness::window(page);
        if (!QTest::qWaitFor([&done] { return !done.isEmpty(); }))
            qFatal("the inbox was never read");
        return page;
    }
    // The page once its scans have been still long enough.
    InboxPage *openSettled()
    {
        InboxPage *page = openPage();
        _now += ScanInbox::settleTime;
        refresh(page);
        return page;
    }
    static QStringList archived(const QString &subfolder)
    {
        return QDir(QDir(AppFiles::root()).filePath(subfolder)).entryList(QDir::Files);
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

    // A scan is listed at once and offered for registration only once it has been still for
    // the settling time; what is not a scan stays out of sight; a folder that is gone says so.
    void theFolderIsRead()
    {
        const QString scan = QDir(_folder).filePath(u"مسح 1.pdf"_s);
        write(scan, pdf("a page"));
        write(QDir(_folder).filePath(u"notes.txt"_s), "not a scan");
        write(QDir(_folder).filePath(u".~scan.tmp.pdf"_s), pdf("the scanner's own"));
        const ScanInbox::Reading first = ScanInbox::read(_folder, {}, look());
        QVERIFY(first.available);
        QCOMPARE(first.files.size(), 1);
        QCOMPARE(first.files.first().name, u"مسح 1.pdf"_s);
        QVERIFY(!first.files.first().settled());
        // One still second is not enough; the settling time is.
        const ScanInbox::Reading second = next(first, 1s);
        QCOMPARE(second.files.first().state, ScanInbox::State::Writing);
        const ScanInbox::Reading third = next(second, ScanInbox::settleTime - 1s);
        QCOMPARE(third.files.first().state, ScanInbox::State::Ready);
        // A scan added to a folder already read is seen at the next reading.
        write(QDir(_folder).filePath(u"مسح 2.pdf"_s), pdf("another"));
        const ScanInbox::Reading fourth = next(third, 1s);
        QCOMPARE(fourth.files.size(), 2);
        QVERIFY(named(fourth, u"مسح 2.pdf"_s));

        QVERIFY(QDir(_folder).removeRecursively());
        QVERIFY(!next(fourth, 1s).available);
    }

    // A scanner writing a scan in pieces, seconds apart: the scan is never offered between two
    // pieces, however long the pause, and is offered once the last piece is in and it has been
    // still for the settling time.
    void aSlowWriterIsWaitedFor()
    {
        const QString scan = QDir(_folder).filePath(u"scan.pdf"_s);
        const QByteArray whole = pdf(QByteArray(30000, 'p'));
        const QList<QByteArray> pieces
            = {whole.left(10000), whole.mid(10000, 10000), whole.mid(20000)};
        write(scan, pieces[0]);
        ScanInbox::Reading reading = ScanInbox::read(_folder, {}, look());
        for (qsizetype piece = 1; piece < pieces.size(); ++piece) {
            // Six seconds between pieces, a reading each second.
            for (int second = 0; second < 6; ++second) {
                reading = next(reading, 1s);
                QCOMPARE(reading.files.first().state, ScanInbox::State::Writing);
            }
            write(scan, pieces[piece], QIODevice::Append);
        }
        reading = next(reading, 1s);
        QCOMPARE(reading.files.first().state, ScanInbox::State::Writing);
        reading = next(reading, ScanInbox::settleTime);
        QCOMPARE(reading.files.first().state, ScanInbox::State::Ready);
        QCOMPARE(reading.files.first().size, whole.size());
    }

    // A folder whose own change time says nothing changed is not listed again, yet a scan
    // still being written is followed, a scan added is seen, and the whole folder is listed
    // again now and then.
    void anUnchangedFolderIsReadByItsChanges()
    {
        const QString growing = QDir(_folder).filePath(u"growing.pdf"_s);
        write(growing, QByteArray("%PDF-1.4\n"));
        write(QDir(_folder).filePath(u"ready.pdf"_s), pdf("ready"));
        // Changed long ago, as a folder nobody scans into.
        const auto age = [this] {
            const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(_folder).constData(), times, 0) == 0);
        };
        age();
        ScanInbox::Reading reading = ScanInbox::read(_folder, {}, look());
        QVERIFY(reading.changeTrusted);
        reading = next(reading, ScanInbox::settleTime);
        QCOMPARE(named(reading, u"ready.pdf"_s)->state, ScanInbox::State::Ready);
        // Written to: the folder's change time stays as it was.
        write(growing, QByteArray("1 0 obj\nstartxref\n9\n%%EOF\n"), QIODevice::Append);
        reading = next(reading, 1s);
        QCOMPARE(named(reading, u"growing.pdf"_s)->size, 35);
        reading = next(reading, ScanInbox::settleTime);
        QCOMPARE(named(reading, u"growing.pdf"_s)->state, ScanInbox::State::Ready);
        // A scan added changes the folder.
        write(QDir(_folder).filePath(u"new.pdf"_s), pdf("new"));
        reading = next(reading, 1s);
        QVERIFY(named(reading, u"new.pdf"_s));
        // One that came without the folder's time telling is seen at the next whole listing.
        age();
        reading = next(reading, 1s);
        reading = next(reading, 1s);
        QVERIFY(reading.changeTrusted);
        write(QDir(_folder).filePath(u"quiet.pdf"_s), pdf("quiet"));
        age();
        reading = next(reading, 1s);
        QVERIFY(!named(reading, u"quiet.pdf"_s));
        reading = next(reading, ScanInbox::relistTime);
        QVERIFY(named(reading, u"quiet.pdf"_s));
    }

    // Whole for its type: a PDF ends with its trailer, a JPEG with its end marker, a PNG with
    // its last chunk, a picture's header reads. A file that stays cut may be deleted once it
    // has been still for the settling time, is said to be incomplete after a while, and is
    // never registered; an empty one is said empty.
    void aScanMustBeWhole_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<ScanInbox::State>("state");
        const QByteArray jpeg = picture("JPEG");
        const QByteArray png = picture("PNG");
        const QByteArray whole = pdf("a page");
        QTest::newRow("pdf") << u"a.pdf"_s << whole << ScanInbox::State::Ready;
        QTest::newRow("pdf without its end")
            << u"a.pdf"_s << whole.left(whole.indexOf("%%EOF")) << ScanInbox::State::Incomplete;
        QTest::newRow("pdf end without trailer")
            << u"a.pdf"_s << QByteArray("%PDF-1.4\n1 0 obj\n%%EOF\n")
            << ScanInbox::State::Incomplete;
        QTest::newRow("pdf end, not a pdf")
            << u"a.pdf"_s << QByteArray("startxref\n0\n%%EOF\n") << ScanInbox::State::Incomplete;
        QTest::newRow("jpeg") << u"a.jpg"_s << jpeg << ScanInbox::State::Ready;
        QTest::newRow("jpeg cut") << u"a.jpg"_s << jpeg.left(jpeg.size() - 40)
                                  << ScanInbox::State::Incomplete;
        QTest::newRow("png") << u"a.png"_s << png << ScanInbox::State::Ready;
        QTest::newRow("png cut") << u"a.png"_s << png.left(png.size() - 12)
                                 << ScanInbox::State::Incomplete;
        QTest::newRow("not a picture")
            << u"a.png"_s << QByteArray("PNG") << ScanInbox::State::Incomplete;
        // A TIFF has no end mark: its directories and pages must all be in the file.
        const QByteArray tiff = tiffPages(3);
        QTest::newRow("tiff of 3 pages") << u"a.tif"_s << tiff << ScanInbox::State::Ready;
        QTest::newRow("tiff cut in its last page")
            << u"a.tif"_s << tiff.left(tiff.size() - 20) << ScanInbox::State::Incomplete;
        QTest::newRow("tiff cut before its next page")
            << u"a.tif"_s << tiff.left(tiffPageEnd(tiff, 1)) << ScanInbox::State::Incomplete;
        // BMP and WebP have no end mark either: their headers' lengths must all be there.
        for (const char *format : {"BMP", "WEBP"}) {
            const QByteArray bytes = picture(format);
            const QString name = u"a."_s + QString::fromLatin1(format).toLower();
            QTest::newRow(format) << name << bytes << ScanInbox::State::Ready;
            QTest::newRow(QByteArray(format).append(" cut").constData())
                << name << bytes.left(bytes.size() - 10) << ScanInbox::State::Incomplete;
        }
        QTest::newRow("empty") << u"empty.pdf"_s << QByteArray() << ScanInbox::State::Empty;
    }
    void aScanMustBeWhole()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(ScanInbox::State, state);
        write(QDir(_folder).filePath(name), bytes);
        ScanInbox::Reading reading = ScanInbox::read(_folder, {}, look());
        reading = next(reading, ScanInbox::settleTime);
        const ScanInbox::File file = reading.files.first();
        if (state == ScanInbox::State::Incomplete) {
            // Still called being written, yet the clerk may delete it already.
            QCOMPARE(file.state, ScanInbox::State::Writing);
            QVERIFY(file.deletable());
            QVERIFY(!file.settled());
            reading = next(reading, ScanInbox::givenUpTime);
        }
        QCOMPARE(reading.files.first().state, state);
        QCOMPARE(reading.files.first().deletable(), true);
        QCOMPARE(reading.files.first().settled(), state == ScanInbox::State::Ready);
    }

    // A file another program still holds open for writing waits, however still it is.
    void aFileHeldForWritingWaits()
    {
        QFile writer(QDir(_folder).filePath(u"scan.pdf"_s));
        QVERIFY(writer.open(QIODevice::WriteOnly));
        writer.write(pdf("a page"));
        writer.flush();
        ScanInbox::Reading reading = ScanInbox::read(_folder, {}, look());
        reading = next(reading, ScanInbox::settleTime * 2);
        QCOMPARE(reading.files.first().state, ScanInbox::State::Writing);
        QCOMPARE(reading.files.first().note, u"مفتوح للكتابة في برنامج آخر"_s);
        writer.close();
        reading = next(reading, 1s);
        QCOMPARE(reading.files.first().state, ScanInbox::State::Ready);
    }

    // A folder the program may not read is said to be so, not taken for an empty one. Tests
    // run as root, whom permissions do not stop: the reading then runs on this thread with the
    // file-system identity of an ordinary user, as the clerk's would.
    void anUnreadableFolderIsSaid()
    {
        write(QDir(_folder).filePath(u"scan.pdf"_s), pdf("a page"));
        QVERIFY(::chmod(QFile::encodeName(_folder).constData(), 0) == 0);
        const bool root = ::geteuid() == 0;
        if (root) ::setfsuid(65534);
        const ScanInbox::Reading reading = ScanInbox::read(_folder, {}, look());
        if (root) ::setfsuid(0);
        ::chmod(QFile::encodeName(_folder).constData(), 0755);
        QVERIFY(reading.available);
        QVERIFY(reading.unreadable);
        QVERIFY(reading.files.isEmpty());
    }

    // The inbox copy goes only when the archive's copy has its very content, and only when the
    // inbox still holds the very file that was copied.
    void aScanLeavesTheInboxOnlyWhenItsCopyIsWhole()
    {
        const QString scan = QDir(_folder).filePath(u"scan.pdf"_s);
        const QString copy = QDir(AppHarness::home().path()).filePath(u"copy.pdf"_s);
        write(scan, pdf("the scan"));
        write(copy, pdf("the scan, cut"));
        const ScanInbox::File file
            = next(ScanInbox::read(_folder, {}, look()), ScanInbox::settleTime).files.first();
        QVERIFY(file.settled());
        const auto refused = [&](const QString &archived, const QString &why) {
            try {
                ScanInbox::removeRegistered(file, archived, AppFiles::root());
                QTest::qFail("a scan left the inbox that should have stayed", __FILE__, __LINE__);
            } catch (const AppError &e) {
                QCOMPARE(e.text(), why);
            }
            QVERIFY(QFile::exists(scan));
        };
        refused(copy, u"تغيّر الملف في صندوق المسح بعد تسجيله، فبقي فيه"_s);
        refused(copy + u".gone"_s, u"لم تُعثر على نسخته في الأرشيف، فبقي في صندوق المسح"_s);
        // Replaced, between the copy and its removal, by another file of the same content:
        // not the file that was copied.
        write(copy, pdf("the scan"));
        QVERIFY(QFile::remove(scan));
        write(scan, pdf("the scan"));
        refused(copy, u"تغيّر الملف في صندوق المسح بعد تسجيله، فبقي فيه"_s);

        const ScanInbox::File again
            = next(ScanInbox::read(_folder, {}, look()), ScanInbox::settleTime).files.first();
        ScanInbox::removeRegistered(again, copy, AppFiles::root());
        QVERIFY(!QFile::exists(scan));
    }

    // From the page: a scan registered as an incoming letter opens the letter's dialog with the
    // scan attached; once saved, the letter has it and the inbox no longer does.
    void aScanBecomesAnIncomingLetter()
    {
        const QString scan = QDir(_folder).filePath(u"كتاب من الوزارة.pdf"_s);
        write(scan, pdf("a letter from the ministry"));
        InboxPage *page = openSettled();
        QCOMPARE(page->reading().files.size(), 1);
        QVERIFY(page->reading().files.first().settled());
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
        QCOMPARE(contentOf(*AppFiles::resolve(stored)), pdf("a letter from the ministry"));
        const Rows letters = await(db().letters(true).list(u"501"_s, 5));
        QCOMPARE(letters.size(), 1);
        QCOMPARE(letters.first().text(u"attachmentPath"_s), stored);
        QTRY_COMPARE(page->stateText()->text(), u"لا توجد ملفات جديدة في صندوق المسح."_s);
    }

    // Cancelled, nothing moves: the scan stays in the inbox and no copy stays in the archive.
    void aCancelledRegistrationLeavesTheScan()
    {
        const QString scan = QDir(_folder).filePath(u"scan.pdf"_s);
        write(scan, pdf("scan"));
        InboxPage *page = openSettled();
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
    // question when nothing was typed in it, and the scan stays in the inbox.
    void aScanAlreadyArchivedIsAskedAbout()
    {
        const QString first = QDir(_folder).filePath(u"بالبريد.pdf"_s);
        const QString second = QDir(_folder).filePath(u"بالفاكس.pdf"_s);
        write(first, pdf("the same letter"));
        write(second, pdf("the same letter"));
        InboxPage *page = openSettled();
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

        // Typed into before the answer: only the attaching is cancelled, and the letter is
        // saved as typed, without the scan, which stays in the inbox.
        while (MessageBar::of(page)->isShowing())
            MessageBar::of(page)->dismiss();
        page->list()->trigger(0, u"outgoing"_s);
        QTRY_VERIFY((dialog = page->window()->findChild<BookFormDialog *>()));
        QPointer<BookFormDialog> typed(dialog);
        dialog->textField(u"bookNo"_s)->setText(u"78"_s);
        dialog->textField(u"subject"_s)->setText(u"كُتب في أثناء النسخ"_s);
        QTRY_VERIFY((question = page->window()->findChild<QWidget *>(u"attachedTwice"_s)));
        ModalOverlay::finish(question, DialogResult::Cancelled);
        QTRY_COMPARE(MessageBar::of(page)->text(), u"لم يُرفق الملف، وبقي ما كتبته في النموذج."_s);
        QVERIFY(typed);
        QCOMPARE(typed->textField(u"subject"_s)->text(), u"كُتب في أثناء النسخ"_s);
        AppHarness::shot(page->window(), u"typed-kept"_s);
        typed->saveButton()->click();
        QTRY_COMPARE(await(db().count(Table::OutgoingBooks)), 1);
        QVERIFY(QFile::exists(second));
    }

    // "حذف" asks first; an administrator chooses the folder, never one inside the archive; a
    // folder gone offline is said.
    void deletingAndTheFolder()
    {
        const QString scan = QDir(_folder).filePath(u"scan.png"_s);
        write(scan, picture("PNG"));
        InboxPage *page = openSettled();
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

    // A scan replaced after it was listed, by a link to a file elsewhere or by a FIFO: the
    // registration is refused at once with the reason, nothing is archived, and the window
    // goes on.
    void aFileSwappedAfterListingIsRefused_data()
    {
        QTest::addColumn<QString>("swap");
        QTest::addColumn<QString>("reason");
        QTest::newRow("link to a file outside")
            << u"link"_s << u"الملف اختصار (رابط) إلى ملف في مكان آخر، فلا يؤخذ"_s;
        QTest::newRow("fifo") << u"fifo"_s << u"ليس ملفاً عادياً، فلا يؤخذ"_s;
    }
    void aFileSwappedAfterListingIsRefused()
    {
        QFETCH(QString, swap);
        QFETCH(QString, reason);
        const QString scan = QDir(_folder).filePath(u"scan.pdf"_s);
        write(scan, pdf("the scan"));
        const QString secret = QDir(AppHarness::home().path()).filePath(u"secret.pdf"_s);
        write(secret, pdf("the clerk's own file"));
        InboxPage *page = openSettled();
        QVERIFY(page->reading().files.first().settled());
        const QStringList before = archived(u"incoming"_s);

        QVERIFY(QFile::remove(scan));
        const FifoRelease release {QFile::encodeName(scan)};
        if (swap == u"link"_s)
            QVERIFY(QFile::link(secret, scan));
        else
            QVERIFY(::mkfifo(release.path.constData(), 0600) == 0);
        page->list()->trigger(0, u"incoming"_s);
        QTRY_VERIFY(MessageBar::of(page)->isShowing());
        QCOMPARE(MessageBar::of(page)->showing()->text, u"تعذر إرفاق الملف: "_s + reason);
        QTRY_VERIFY(!page->window()->findChild<BookFormDialog *>());
        QTRY_COMPARE(archived(u"incoming"_s), before);
        QCOMPARE(await(db().count(Table::IncomingBooks)), 0);
        QCOMPARE(contentOf(secret), pdf("the clerk's own file"));
    }

    // An inbox setting that leads into the archive folder (through a link, as a restored backup
    // or the server may bring it), or a folder that holds the archive: refused at every
    // reading, and neither "حذف" nor "تسجيل" touches what is there.
    void theInboxNeverReachesIntoTheArchive_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("a link into the archive") << u"link"_s;
        QTest::newRow("a folder holding the archive") << u"holding"_s;
        // No path text shows it: only what the folder is tells.
        QTest::newRow("the archive's folder mounted elsewhere") << u"mount"_s;
    }
    void theInboxNeverReachesIntoTheArchive()
    {
        QFETCH(QString, way);
        const QString stored
            = AppHarness::store(u"incoming/1734267000123_letter.pdf"_s, pdf("an archived letter"));
        const QString kept = *AppFiles::resolve(stored);
        const QStringList before = archived(u"incoming"_s);
        const QString incoming = QDir(AppFiles::root()).filePath(u"incoming"_s);
        QString link = QDir(AppHarness::home().path()).filePath(u"share"_s);
        QFile::remove(link);
        std::function<void()> unmount;
        const auto undo = qScopeGuard([&unmount] {
            if (unmount) unmount();
        });
        if (way == u"mount"_s) {
            link = QDir(AppHarness::home().path()).filePath(u"mounted share"_s);
            QVERIFY(QDir().mkpath(link));
            if (QProcess::execute(u"mount"_s, {u"--bind"_s, incoming, link}) != 0)
                QSKIP("mounting a folder needs the system administrator's rights on this machine");
            unmount = [link] { QProcess::execute(u"umount"_s, {link}); };
        } else {
            QVERIFY(QFile::link(incoming, link));
        }
        const QString folder
            = way == u"holding"_s ? QFileInfo(AppFiles::root()).absolutePath() : link;
        await(db().settings().set({{ScanInbox::settingKey(), folder}}, u"صندوق"_s));
        InboxPage *page = openSettled();
        QVERIFY(page->reading().files.isEmpty());
        QVERIFY2(page->stateText()->text().contains(u"فلا يُقرأ ولا يُحذف منه شيء"_s),
            qPrintable(page->stateText()->text()));

        // Listed before the setting changed, as a page already open had it.
        ScanInbox::File file;
        file.path = QDir(link).filePath(u"1734267000123_letter.pdf"_s);
        file.name = u"1734267000123_letter.pdf"_s;
        file.nativePath = QFile::encodeName(file.path);
        file.state = ScanInbox::State::Ready;
        file.identity = FileIdentity {};
        await(page->act(file, u"incoming"_s));
        QVERIFY(!page->window()->findChild<BookFormDialog *>());
        launch(page->act(file, u"delete"_s), u"delete under test"_s);
        QWidget *question = nullptr;
        QTRY_VERIFY((question = page->window()->findChild<QWidget *>(u"confirmDelete"_s)));
        ModalOverlay::finish(question, DialogResult::Accepted);
        QTRY_VERIFY(MessageBar::of(page)->isShowing());
        QCOMPARE(contentOf(kept), pdf("an archived letter"));
        QCOMPARE(archived(u"incoming"_s), before);
    }

    // Long names, as the clerk gave them, are registered: the archive's name is shortened to
    // fit, keeping the start of the name and its ending.
    void aLongNameIsRegistered_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("245 bytes") << QString(241, u'a') + u".pdf"_s;
        QTest::newRow("120 Arabic letters") << QString(120, u'ب') + u".pdf"_s;
    }
    void aLongNameIsRegistered()
    {
        QFETCH(QString, name);
        const QString scan = QDir(_folder).filePath(name);
        write(scan, pdf("a long name"));
        InboxPage *page = openSettled();
        // Nor is the document's dialog.
        page->list()->trigger(0, u"document"_s);
        QWidget *document = nullptr;
        QTRY_VERIFY((document = page->window()->findChild<QWidget *>(u"documentFormDialog"_s)));
        QTRY_VERIFY(document->findChild<QPushButton *>(u"fileButton"_s)
                        ->text()
                        .endsWith(u".pdf"_s + QChar(0x2069)));
        QTRY_VERIFY2(
            pastTheEdges(document).isEmpty(), qPrintable(pastTheEdges(document).join(u", "_s)));
        AppHarness::shot(page->window(), u"long-name-document"_s);
        ModalOverlay::finish(document, DialogResult::Cancelled);
        QTRY_VERIFY(!page->window()->findChild<QWidget *>(u"documentFormDialog"_s));

        page->list()->trigger(0, u"incoming"_s);
        BookFormDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = page->window()->findChild<BookFormDialog *>()));
        QTRY_VERIFY(dialog->attachmentPath().has_value());
        // The dialog is as wide as its card: nothing in it takes the name's width.
        QTRY_VERIFY2(
            pastTheEdges(dialog).isEmpty(), qPrintable(pastTheEdges(dialog).join(u", "_s)));
        AppHarness::shot(page->window(), u"long-name-letter"_s);
        const QString stored = *dialog->attachmentPath();
        const QString storedName = QFileInfo(*AppFiles::resolve(stored)).fileName();
        QVERIFY2(storedName.toUtf8().size() <= 255, qPrintable(storedName));
        QVERIFY(storedName.endsWith(u".pdf"_s));
        QVERIFY(AppFiles::originalName(storedName).startsWith(name.left(100)));
        dialog->textField(u"bookNo"_s)->setText(u"245"_s);
        dialog->textField(u"subject"_s)->setText(u"اسم طويل"_s);
        dialog->saveButton()->click();
        QTRY_VERIFY(!QFile::exists(scan));
        QCOMPARE(contentOf(*AppFiles::resolve(stored)), pdf("a long name"));
        QCOMPARE(
            await(db().letters(true).list(u"245"_s, 5)).first().text(u"attachmentPath"_s), stored);
    }

    // A name that turns its letters round (U+202E) or holds control characters is shown with
    // them made harmless, on its card, in the delete question and in the letter's dialog; the
    // file keeps its name, and the archive the name as it was given.
    void aHostileNameIsShownHarmless_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("right-to-left override") << u"rtl\u202Efdp.EXE.pdf"_s << u"rtlfdp.EXE.pdf"_s;
        QTest::newRow("isolates and marks") << u"\u2067كتاب\u2069\u200F.pdf"_s << u"كتاب.pdf"_s;
        QTest::newRow("control characters")
            << u"scan\u0007\u001B[2J\nb.pdf"_s << u"scan\uFFFD\uFFFD[2J\uFFFDb.pdf"_s;
    }
    void aHostileNameIsShownHarmless()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        const QString scan = QDir(_folder).filePath(name);
        write(scan, pdf("a hostile name"));
        InboxPage *page = openSettled();
        QCOMPARE(page->reading().files.size(), 1);
        QCOMPARE(page->list()->cards()->card(0).title, isolated(shown));
        AppHarness::shot(page->window(), u"hostile-name"_s);

        page->list()->trigger(0, u"delete"_s);
        QWidget *question = nullptr;
        QTRY_VERIFY((question = page->window()->findChild<QWidget *>(u"confirmDelete"_s)));
        QStringList said;
        for (const QLabel *label : question->findChildren<QLabel *>())
            said.append(label->text());
        QVERIFY2(said.join(u'\n').contains(isolated(shown)), qPrintable(said.join(u'\n')));
        ModalOverlay::finish(question, DialogResult::Cancelled);
        QTRY_VERIFY(!page->window()->findChild<QWidget *>(u"confirmDelete"_s));
        QVERIFY(QFile::exists(scan));

        page->list()->trigger(0, u"incoming"_s);
        BookFormDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = page->window()->findChild<BookFormDialog *>()));
        QTRY_VERIFY(dialog->attachmentPath().has_value());
        QCOMPARE(AppFiles::originalName(*dialog->attachmentPath()), name);
        QCOMPARE(dialog->fileButton()->text(), u"تم إرفاق: "_s + isolated(shown));
        QCOMPARE(dialog->fileButton()->toolTip(), shown);
        ModalOverlay::finish(dialog, DialogResult::Cancelled);
        QTRY_VERIFY(!page->window()->findChild<BookFormDialog *>());
        QVERIFY(QFile::exists(scan));
    }

    // A name written in code page 1256 (an Arabic Windows without Unicode) is shown in Arabic
    // and opened by its real bytes.
    void aCodePageNameIsListedAndRegistered()
    {
        // "كتاب.pdf" in code page 1256.
        const QByteArray name = QByteArray("\xDF\xCA\xC7\xC8") + ".pdf";
        {
            QFile file;
            const int handle = ::open((QFile::encodeName(_folder) + '/' + name).constData(),
                O_WRONLY | O_CREAT | O_EXCL, 0644);
            QVERIFY(handle >= 0);
            QVERIFY(file.open(handle, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
            file.write(pdf("an old name"));
        }
        InboxPage *page = openSettled();
        QCOMPARE(page->reading().files.size(), 1);
        QCOMPARE(page->reading().files.first().name, u"كتاب.pdf"_s);
        QVERIFY(page->reading().files.first().settled());
        page->list()->trigger(0, u"incoming"_s);
        BookFormDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = page->window()->findChild<BookFormDialog *>()));
        QTRY_VERIFY(dialog->attachmentPath().has_value());
        QCOMPARE(AppFiles::originalName(*dialog->attachmentPath()), u"كتاب.pdf"_s);
        dialog->textField(u"bookNo"_s)->setText(u"12"_s);
        dialog->textField(u"subject"_s)->setText(u"اسم قديم"_s);
        const QString stored = *dialog->attachmentPath();
        dialog->saveButton()->click();
        const QByteArray raw = QFile::encodeName(_folder) + '/' + name;
        QTRY_VERIFY2(::access(raw.constData(), F_OK) != 0,
            qPrintable(MessageBar::of(page)->isShowing() ? MessageBar::of(page)->showing()->text
                                                         : QString()));
        QCOMPARE(contentOf(*AppFiles::resolve(stored)), pdf("an old name"));
    }

    // A picture left half-written is still said to be being written, and offers "حذف" alone
    // once it has been still for the settling time.
    void aStalledScanOffersOnlyDelete()
    {
        const QByteArray jpeg = picture("JPEG");
        write(QDir(_folder).filePath(u"cut.jpg"_s), jpeg.left(jpeg.size() / 2));
        InboxPage *page = openSettled();
        const Card card = page->list()->cards()->card(0);
        QCOMPARE(card.pill, u"قيد الكتابة…"_s);
        QCOMPARE(card.actions.size(), 1);
        QCOMPARE(card.actions.first().id, u"delete"_s);
        AppHarness::shot(page->window(), u"stalled-scan"_s);
    }

    // An empty file is said to be empty and may be deleted; it is never registered.
    void anEmptyFileIsDeletable()
    {
        const QString scan = QDir(_folder).filePath(u"empty.pdf"_s);
        write(scan, QByteArray());
        InboxPage *page = openSettled();
        const Card card = page->list()->cards()->card(0);
        QCOMPARE(card.pill, u"فارغ"_s);
        QCOMPARE(card.actions.size(), 1);
        QCOMPARE(card.actions.first().id, u"delete"_s);
        page->list()->trigger(0, u"delete"_s);
        QWidget *question = nullptr;
        QTRY_VERIFY((question = page->window()->findChild<QWidget *>(u"confirmDelete"_s)));
        ModalOverlay::finish(question, DialogResult::Accepted);
        QTRY_VERIFY(!QFile::exists(scan));
    }

    // A whole picture larger than the program draws is said to be too large, and registered
    // without a picture of it.
    void aTooLargePictureIsSaidToBe()
    {
        const int limit = QImageReader::allocationLimit();
        QImageReader::setAllocationLimit(1); // megabytes: a picture of 1000 × 1000 exceeds it
        const auto restore = qScopeGuard([limit] { QImageReader::setAllocationLimit(limit); });
        write(QDir(_folder).filePath(u"big.png"_s), picture("PNG", {1000, 1000}));
        InboxPage *page = openSettled();
        const ScanInbox::File file = page->reading().files.first();
        QCOMPARE(file.state, ScanInbox::State::TooLarge);
        QVERIFY(file.settled());
        const Card card = page->list()->cards()->card(0);
        QVERIFY(card.pagePath.isEmpty());
        QVERIFY2(card.subtitle.last().startsWith(u"الصورة أكبر من أن تُعرض (1000×1000 نقطة)"_s),
            qPrintable(card.subtitle.last()));
        QCOMPARE(card.actions.first().id, u"incoming"_s);
    }
};

QTEST_MAIN(InboxTest)
#include "tst_inbox.moc"
