#include "app_database.h"
#include "app_files.h"
#include "hostile_pdf.h"
#include "letter_store.h"
#include "reading/reader_process.h"
#include "reading/reading_queue.h"
#include "reading/text_reader.h"
#include "session.h"
#include "test_home.h"
#include "test_scans.h"
#include "text_store.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QPdfDocument>
#include <QProcess>
#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

QString write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(bytes);
    return path;
}

// Short enough for a test, long enough for a machine running the suite on every core.
TextReader::Limits tight()
{
    return {.pageMs = 4000, .fileMs = 10'000, .memoryBytes = qint64(1) << 30};
}

// Whether a reading process of ours is running now: the window's process never decodes an
// untrusted file itself.
bool readerRunning()
{
#ifdef Q_OS_LINUX
    const QDir tasks(u"/proc/self/task"_s);
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + u"/children"_s));
        if (!children.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray &pid : children.readAll().split(' ')) {
            QFile comm(u"/proc/"_s + QString::fromLatin1(pid.trimmed()) + u"/comm"_s);
            if (!pid.trimmed().isEmpty() && comm.open(QIODevice::ReadOnly)
                && comm.readAll().trimmed() == "mizfar-reader")
                return true;
        }
    }
#endif
    return false;
}

} // namespace

// Untrusted files are decoded by the reading process, under limits: a file that loops or swells
// is recorded as failed in the time a page may take, the files after it are read, and the
// window's process stays free of it (it can open a PDF of its own meanwhile).
class ReaderProcessTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> _home;
    std::unique_ptr<AppDatabase> _db;

    AppDatabase &db() { return *_db; }

    void openArchive()
    {
        _home = std::make_unique<TestHome>();
        const QString folder = QDir(_home->path()).filePath(u"data"_s);
        _db = std::make_unique<AppDatabase>([folder] { return folder; });
        await(db().init());
        await(AppFiles::init());
        Session::setUser(
            Row {{u"id"_s, qint64(1)}, {u"fullName"_s, u"مدير النظام"_s}, {u"role"_s, u"admin"_s}});
    }
    void letterWithScan(const QString &number, const QString &stored, const QByteArray &bytes)
    {
        write(QDir(AppFiles::root()).filePath(stored), bytes);
        await(db().letters(true).add(Row {{u"bookNo"_s, number},
            {u"bookDate"_s, u"2024-05-01T00:00:00.000"_s}, {u"subject"_s, u"كتاب"_s},
            {u"attachmentPath"_s, stored}, {u"createdAt"_s, u"2024-05-0"_s + number}}));
    }

private slots:
    void init() { QVERIFY2(!ReaderProcess::program().isEmpty(), "mizfar-reader not built"); }
    void cleanup()
    {
        _db.reset();
        _home.reset();
        Session::setUser(std::nullopt);
    }

    void aHostileFileEndsFailedWithinTheLimits_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Whether the file is beyond reading (else it is read, within the limits: a picture
        // that inflates is drawn scaled down, a huge page at the pixels' limit).
        QTest::addColumn<bool>("fails");
        QTest::newRow("page tree of itself") << HostilePdf::selfTree() << true;
        QTest::newRow("forms 4x16 deep") << HostilePdf::nestedForms(16) << true;
        QTest::newRow("3 million rectangles") << HostilePdf::rectangles(3'000'000) << true;
        QTest::newRow("stream inflating to 2 GiB")
            << HostilePdf::inflating(qint64(2) << 30) << false;
        QTest::newRow("page of 14,400 points") << HostilePdf::hugePage(14'400) << false;
    }
    void aHostileFileEndsFailedWithinTheLimits()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, fails);
        TestHome home;
        const QString file = write(QDir(home.path()).filePath(u"hostile.pdf"_s), bytes);
        ReaderProcess::Partial partial;
        QElapsedTimer timer;
        timer.start();
        const std::optional<ReadText> text = ReaderProcess::read(file, tight(), nullptr, partial);
        const qint64 took = timer.elapsed();
        QVERIFY(text);
        if (fails) {
            QCOMPARE(text->state, ReadText::State::Failed);
            QVERIFY2(
                text->reason.startsWith(u"الملف معقّد أكثر مما يُقرأ…"_s), qPrintable(text->reason));
        } else {
            QVERIFY2(text->state == ReadText::State::Done
                    || text->reason.startsWith(u"الملف معقّد أكثر مما يُقرأ…"_s),
                qPrintable(text->reason));
        }
#ifdef Q_OS_LINUX
        // The reader's memory stayed within its bound (the largest of this test's readers).
        rusage usage {};
        QCOMPARE(getrusage(RUSAGE_CHILDREN, &usage), 0);
        QVERIFY2(qint64(usage.ru_maxrss) * 1024 <= tight().memoryBytes,
            qPrintable(QString::number(usage.ru_maxrss)));
#endif
        // Told apart by its content, so that it is not read again at the next start.
        QCOMPARE(text->sha256.size(), 64);
        QVERIFY2(took < tight().fileMs + 3000, qPrintable(QString::number(took)));
    }

    // Sound scans past the decoders' usual bound are read, never called damaged nor left
    // waiting: a colour A4 page at 600 dpi (143 MB decoded) is read; an A3 one in grey (69.6
    // million pixels) is read or, where the reader's memory does not hold it, said to be too
    // large, at once.
    void aLargeSoundScanIsRead_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QImage::Format>("format");
        QTest::newRow("A4 colour, 600 dpi") << QSize(5100, 7020) << QImage::Format_RGB32;
        QTest::newRow("A3 grey, 600 dpi") << QSize(7016, 9920) << QImage::Format_Grayscale8;
    }
    void aLargeSoundScanIsRead()
    {
        QFETCH(QSize, size);
        QFETCH(QImage::Format, format);
        TestHome home;
        QImage scan(size, format);
        scan.fill(Qt::white);
        QByteArray bytes;
        {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(scan.save(&buffer, "JPEG", 80));
        }
        scan = QImage();
        const QString file = write(QDir(home.path()).filePath(u"scan.jpg"_s), bytes);
        ReaderProcess::Partial partial;
        TextReader::Limits limits;
        limits.pageMs = 30'000; // a reader left waiting is ended well before the usual bound
        const std::optional<ReadText> text = ReaderProcess::read(file, limits, nullptr, partial);
        QVERIFY(text);
        if (size.width() * size.height() > TextReader::Limits {}.pixels
            && text->state == ReadText::State::Failed) {
            QCOMPARE(text->reason, u"الصورة أكبر مما يُقرأ."_s);
            return;
        }
        QVERIFY2(text->state == ReadText::State::Done, qPrintable(text->reason));
        QCOMPARE(text->pages, 1);
    }

    // A letter of twenty typed pages (40 lines each) is read whole, each page in its order and
    // each line as typed, through the reader.
    void aLongTextPdfIsReadWhole()
    {
        TestHome home;
        QList<QStringList> pages;
        QStringList expected;
        for (int page = 1; page <= 20; ++page) {
            QStringList lines;
            for (int line = 1; line <= 40; ++line)
                lines.append(
                    u"الصفحة %1 السطر %2 من كتاب المديرية العامة للتربية والتعليم"_s.arg(page).arg(
                        line));
            pages.append(lines);
            expected.append(lines.join(u'\n'));
        }
        const QString file
            = write(QDir(home.path()).filePath(u"long.pdf"_s), TestScans::pdfWithTextPages(pages));
        ReaderProcess::Partial partial;
        const std::optional<ReadText> text
            = ReaderProcess::read(file, TextReader::Limits {}, nullptr, partial);
        QVERIFY(text);
        QCOMPARE(text->state, ReadText::State::Done);
        QCOMPARE(text->pages, 20);
        QCOMPARE(text->content, expected.join(u"\n\f\n"_s));
    }

    // A link where the file was, or a pipe, is never followed nor waited on.
    void onlyARegularFileIsOpened()
    {
        TestHome home;
        const QString outside = write(QDir(home.path()).filePath(u"outside.png"_s),
            TestScans::png(TestScans::page({u"سري"_s})));
        const QString link = QDir(home.path()).filePath(u"link.png"_s);
        QVERIFY(QFile::link(outside, link));
        ReaderProcess::Partial partial;
        const std::optional<ReadText> linked = ReaderProcess::read(link, tight(), nullptr, partial);
        QVERIFY(linked);
        QCOMPARE(linked->state, ReadText::State::Failed);
        QCOMPARE(linked->reason, u"الملف رابط إلى ملف آخر، فلا يُقرأ."_s);
        QVERIFY(ReaderProcess::draw(link, 0, {100, 100}).image.isNull());
#ifdef Q_OS_UNIX
        const QString pipe = QDir(home.path()).filePath(u"pipe.pdf"_s);
        QCOMPARE(QProcess::execute(u"mkfifo"_s, {pipe}), 0);
        partial = {};
        const std::optional<ReadText> piped = ReaderProcess::read(pipe, tight(), nullptr, partial);
        QVERIFY(piped);
        QCOMPARE(piped->reason, u"ليس ملفاً عادياً، فلا يُقرأ."_s);
#endif
    }

    // A picture for a card or the viewer: drawn by the reader, or a problem said in Arabic.
    void aPageIsDrawnOrItsProblemSaid()
    {
        TestHome home;
        const QString scan = write(QDir(home.path()).filePath(u"scan.pdf"_s),
            TestScans::pdfOfPictures({TestScans::page({u"الصفحة الأولى"_s})}));
        const ReaderProcess::Drawing page = ReaderProcess::draw(scan, 0, {200, 300});
        QVERIFY2(page.problem.isEmpty(), qPrintable(page.problem));
        QCOMPARE(page.pages, 1);
        QVERIFY(!page.image.isNull());
        QVERIFY(page.image.width() <= 200 && page.image.height() <= 300);

        const QString hostile
            = write(QDir(home.path()).filePath(u"forms.pdf"_s), HostilePdf::nestedForms(16));
        QElapsedTimer timer;
        timer.start();
        const ReaderProcess::Drawing killed = ReaderProcess::draw(hostile, 0, {200, 300}, tight());
        QVERIFY(killed.image.isNull());
        QCOMPARE(killed.problem, u"تعذّر عرض الملف: إنه أعقد أو أكبر مما يُعرض."_s);
        QVERIFY(timer.elapsed() < tight().pageMs + 3000);

        // A sound picture too large for the reader's bound is said to be too large, not
        // damaged: 6000 × 6000 in colour is 144 MB decoded, over the 128 MB a reader of 512 MB
        // lets a picture take.
        QImage large(6000, 6000, QImage::Format_ARGB32);
        large.fill(QColor(200, 30, 30, 128));
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(large.save(&buffer, "PNG"));
        }
        const QString picture = write(QDir(home.path()).filePath(u"large.png"_s), png);
        TextReader::Limits small = tight();
        small.memoryBytes = qint64(512) << 20;
        const ReaderProcess::Drawing tooLarge = ReaderProcess::draw(picture, 0, {200, 300}, small);
        QVERIFY(tooLarge.image.isNull());
        QCOMPARE(tooLarge.problem, u"الصورة أكبر من أن تُعرض (6000×6000 نقطة)."_s);
    }

#ifdef Q_OS_LINUX
    // What the reader writes to its error output (Qt's warnings, "terminate called…") goes to
    // the program's log, never raw to the console the window was started from. Qt in the
    // reader writes which plugin folders it looks in when its logging rules say so.
    void theReadersErrorsGoToTheLog()
    {
        TestHome home;
        QImage picture(40, 40, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(picture.save(&buffer, "PNG"));
        }
        const QString scan = write(QDir(home.path()).filePath(u"scan.png"_s), png);
        static QStringList logged;
        logged.clear();
        // Read by a process as it starts: the reader's, not this one's.
        qputenv("QT_LOGGING_RULES", "qt.core.plugin.factoryloader.debug=true");
        QLoggingCategory::setFilterRules(u"mizfar.reader.debug=true"_s);
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &at, const QString &text) {
                if (qstrcmp(at.category, "mizfar.reader") == 0) logged.append(text);
            });
        QTemporaryFile console;
        QVERIFY(console.open());
        std::fflush(stderr);
        const int saved = ::dup(2);
        ::dup2(console.handle(), 2);
        const ReaderProcess::Drawing page = ReaderProcess::draw(scan, 0, {100, 100});
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules({});
        qunsetenv("QT_LOGGING_RULES");
        QVERIFY2(page.problem.isEmpty(), qPrintable(page.problem));
        // Read afresh: the reader's writes moved the offset this handle shares.
        QFile written(console.fileName());
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray());
        QVERIFY(!logged.isEmpty());
    }
#endif

    // The queue keeps the hostile file as failed and reads the next; at the next start the
    // failed file counts as read. While it is read, the UI thread opens a PDF of its own.
    void theQueueMovesOnAndTheWindowStaysFree()
    {
        openArchive();
        letterWithScan(
            u"1"_s, u"incoming/good.png"_s, TestScans::png(TestScans::page({u"كتاب سليم"_s})));
        letterWithScan(u"2"_s, u"incoming/forms.pdf"_s, HostilePdf::nestedForms(16));
        const QString engine = TextReader::engine();
        // Time enough for the good scan's recognition on a busy machine.
        ReadingQueue queue(
            db(), {.pageMs = 15'000, .fileMs = 30'000, .memoryBytes = qint64(1) << 30});
        bool ended = false;
        int kept = 0;
        [](ReadingQueue &q, bool &done, int &count) -> QCoro::Task<> {
            count = co_await q.runOnce();
            done = true;
        }(queue, ended, kept);
        QTRY_VERIFY_WITH_TIMEOUT(readerRunning(), 10'000);

        // The print preview's own document, on the UI thread, while the hostile one is read.
        QTemporaryDir dir;
        const QString own = write(
            QDir(dir.path()).filePath(u"report.pdf"_s), TestScans::pdfWithText({u"تقرير"_s}));
        QPdfDocument report;
        QCOMPARE(report.load(own), QPdfDocument::Error::None);
        QVERIFY(!report.render(0, {100, 140}).isNull());
        QCOMPARE(queue.done(), 0);
        QVERIFY(!ended);

        QTRY_VERIFY_WITH_TIMEOUT(ended, 60'000);
        QCOMPARE(kept, 2);
        const auto hostile = await(db().texts().of(u"incoming/forms.pdf"_s));
        QVERIFY(hostile);
        QCOMPARE(hostile->text(u"state"_s), u"failed"_s);
        QVERIFY(hostile->text(u"reason"_s).startsWith(u"الملف معقّد أكثر مما يُقرأ…"_s));
        QVERIFY(await(db().texts().of(u"incoming/good.png"_s))
                    ->text(u"content"_s)
                    .contains(u"كتاب سليم"_s));
        QCOMPARE(await(db().texts().unreadCount(engine)), 0);
    }

    // Paused after a page of a scan, the reader is ended at once and nothing is kept; resumed,
    // the reading goes on from the next page, and the file's text has every page.
    void aPausedFileResumesAtTheNextPage()
    {
        openArchive();
        QList<QImage> pages;
        for (const QString &words : {u"الصفحة الأولى"_s, u"الصفحة الثانية"_s, u"الصفحة الثالثة"_s})
            pages.append(TestScans::page({words + u" من الكتاب"_s}));
        letterWithScan(u"1"_s, u"incoming/three.pdf"_s, TestScans::pdfOfPictures(pages));
        ReadingQueue queue(db());
        QList<int> read;
        connect(&queue, &ReadingQueue::pageRead, &queue, [&](const QString &, int page) {
            read.append(page);
            if (page == 0) queue.setPaused(true);
        });
        bool ended = false;
        [](ReadingQueue &q, bool &done) -> QCoro::Task<> {
            co_await q.runOnce();
            done = true;
        }(queue, ended);
        QTRY_VERIFY_WITH_TIMEOUT(queue.paused(), 60'000);
        QTRY_VERIFY_WITH_TIMEOUT(!readerRunning(), 1000);
        QVERIFY(!await(db().texts().of(u"incoming/three.pdf"_s)));

        queue.setPaused(false);
        QTRY_VERIFY_WITH_TIMEOUT(ended, 60'000);
        // Each page once: the first is not read again.
        QCOMPARE(read.count(0), 1);
        QVERIFY(read.contains(2));
        const auto text = await(db().texts().of(u"incoming/three.pdf"_s));
        QVERIFY(text);
        QCOMPARE(text->integer(u"pages"_s), 3);
        const QString content = text->text(u"content"_s);
        QVERIFY2(content.indexOf(u"الأولى"_s) >= 0
                && content.indexOf(u"الأولى"_s) < content.indexOf(u"الثانية"_s)
                && content.indexOf(u"الثانية"_s) < content.indexOf(u"الثالثة"_s),
            qPrintable(content));
    }

    // Closed after the first page of a scan was read (the window closed, the program ended),
    // the next start reads the file from its second page.
    void aClosedFileResumesAtTheNextStart()
    {
        openArchive();
        QList<QImage> pages;
        for (const QString &words : {u"الصفحة الأولى"_s, u"الصفحة الثانية"_s, u"الصفحة الثالثة"_s})
            pages.append(TestScans::page({words + u" من الكتاب"_s}));
        letterWithScan(u"1"_s, u"incoming/three.pdf"_s, TestScans::pdfOfPictures(pages));
        {
            ReadingQueue first(db());
            bool firstPage = false;
            connect(&first, &ReadingQueue::pageRead, &first,
                [&firstPage](const QString &, int page) { firstPage = firstPage || page == 0; });
            [](ReadingQueue &q) -> QCoro::Task<> { co_await q.runOnce(); }(first);
            QTRY_VERIFY_WITH_TIMEOUT(firstPage, 60'000);
        }
        QVERIFY(!await(db().texts().of(u"incoming/three.pdf"_s)));

        ReadingQueue second(db());
        QList<int> read;
        connect(&second, &ReadingQueue::pageRead, &second,
            [&read](const QString &, int page) { read.append(page); });
        QCOMPARE(await(second.runOnce()), 1);
        QVERIFY(!read.contains(0));
        const auto text = await(db().texts().of(u"incoming/three.pdf"_s));
        QVERIFY(text);
        QCOMPARE(text->integer(u"pages"_s), 3);
        const QString content = text->text(u"content"_s);
        QVERIFY2(content.indexOf(u"الأولى"_s) >= 0
                && content.indexOf(u"الأولى"_s) < content.indexOf(u"الثانية"_s)
                && content.indexOf(u"الثانية"_s) < content.indexOf(u"الثالثة"_s),
            qPrintable(content));
    }

    // Closing the window while a page is read: the queue ends at once, the reader with it.
    void stoppingEndsTheReaderAtOnce()
    {
        openArchive();
        letterWithScan(u"1"_s, u"incoming/forms.pdf"_s, HostilePdf::nestedForms(16));
        auto queue = std::make_unique<ReadingQueue>(
            db(), TextReader::Limits {.pageMs = 600'000, .fileMs = 600'000});
        bool ended = false;
        [](ReadingQueue &q, bool &done) -> QCoro::Task<> {
            co_await q.runOnce();
            done = true;
        }(*queue, ended);
        QTRY_VERIFY_WITH_TIMEOUT(readerRunning(), 10'000);
        QElapsedTimer timer;
        timer.start();
        queue.reset();
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!readerRunning());
        // Nothing kept: the file is read at the next start.
        QTRY_VERIFY(ended);
        QVERIFY(!await(db().texts().of(u"incoming/forms.pdf"_s)));
    }
};

QTEST_MAIN(ReaderProcessTest)
#include "tst_reader_process.moc"
