// The reading process: a 20-page typed letter's text against `pdftotext`; the time and the
// reader's peak memory for each hostile PDF (the page limit set to 10 s here, 120 s in the
// program); the time the queue takes to end while a page is being read (the window closing).
// Prints medians; not a test, run it with scripts/bench.
#include "bench_support.h"
#include "data/app_database.h"
#include "data/app_files.h"
#include "data/letter_store.h"
#include "data/session.h"
#include "hostile_pdf.h"
#include "reading/reader_process.h"
#include "reading/reading_queue.h"
#include "reading/text_reader.h"
#include "test_scans.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Missing parent folders are made first and an existing file is replaced. The file is closed when
// the function returns, so its bytes are complete before another process opens it, and the path
// comes back so that a call can stand where the path is needed.
QString write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// The reading process of this one now running, if any.
qint64 readerPid()
{
    // Linux lists a child under the thread that started it, not under the process as a whole.
    // Below, the reader is started from a pool thread as well as from the main one, so the lists
    // of all threads are searched.
    const QDir tasks(u"/proc/self/task"_s);
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + u"/children"_s));
        // A thread may end between the listing and this open; it is then passed over.
        if (!children.open(QIODevice::ReadOnly)) continue;
        // The list is numbers with a space after each: "12 15 " splits into "12", "15" and an
        // empty piece, which the test for emptiness drops.
        for (const QByteArray &pid : children.readAll().split(' ')) {
            // The kernel keeps at most 15 characters of a process name here, and a line break
            // follows it. The 13 of the name compared below fit whole; a longer name would have to
            // be compared in its cut form.
            QFile comm(u"/proc/"_s + QString::fromLatin1(pid.trimmed()) + u"/comm"_s);
            if (!pid.trimmed().isEmpty() && comm.open(QIODevice::ReadOnly)
                && comm.readAll().trimmed() == "mizfar-reader")
                return pid.trimmed().toLongLong();
        }
    }
    // Zero stands for no reader, and the callers test for it as false.
    return 0;
}

// The peak resident memory the kernel recorded for a process, in MB.
double peakMbOf(qint64 pid)
{
    // The line reads like "VmHWM: 204800 kB": past the six characters of its label the first word
    // is 204800, and divided by 1024 that is 200 MB.
    QFile status(u"/proc/%1/status"_s.arg(pid));
    // The process may have ended since its number was found. The zero returned then leaves the
    // caller's maximum as it was.
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    // A process that has ended but is not yet collected has no such line, and also counts as zero.
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    AppHarness::start();
    QTemporaryDir dir;

    // 1. A 20-page typed letter: the reader against pdftotext.
    QList<QStringList> pages;
    for (int page = 1; page <= 20; ++page) {
        QStringList lines;
        for (int line = 1; line <= 40; ++line)
            lines.append(u"الكتاب رقم ك/%1/2024 بتاريخ 2024/05/%2 إلى السيد مدير الموارد البشرية "
                         "المحترم، المبلغ 1,250,000 دينار"_s.arg(page * 100 + line)
                             .arg(line % 28 + 1, 2, 10, QChar(u'0')));
        pages.append(lines);
    }
    const QString letter
        = write(QDir(dir.path()).filePath(u"letter.pdf"_s), TestScans::pdfWithTextPages(pages));
    // Set again by each run and printed with the times, so that a fast reading that found little
    // text can be told from a real one.
    int letters = 0;
    const double readerMs = Bench::medianOf(5, [&] {
        ReaderProcess::Partial partial;
        letters = int(ReaderProcess::read(letter, {}, nullptr, partial)->content.size());
    });
    // A new TextReader for each run, so its setup is timed too. What the reading process takes
    // beyond this is the price of starting it and of passing the text back.
    const double inProcessMs = Bench::medianOf(5, [&] { TextReader().read(letter); });
    // The dash sends the text to standard output instead of a file. Starting the program is part
    // of the time, as it is for the reader.
    const double pdftotextMs = Bench::medianOf(5, [&] {
        QProcess p;
        p.start(u"pdftotext"_s, {letter, u"-"_s});
        p.waitForFinished(-1);
    });
    std::printf("\n%-60s %10s\n", "20-page typed letter (text layer)", "ms");
    std::printf("%-60s %10.0f\n", "reading process, started for the file", readerMs);
    std::printf("%-60s %10.0f\n", "  the same reading in this process (TextReader)", inProcessMs);
    std::printf("%-60s %10.0f\n", "pdftotext", pdftotextMs);
    std::printf(
        "%-60s %10.1f\n", "reading process against pdftotext (goal <= 10)", readerMs / pdftotextMs);
    std::printf("%-60s %10d\n", "  letters read", letters);

    // 2. Hostile PDFs through the reader, with the program's limits but for the page's time.
    TextReader::Limits limits;
    limits.pageMs = 10'000;
    const QList<std::pair<const char *, QByteArray>> hostile = {
        {"page tree of itself", HostilePdf::selfTree()},
        {"forms drawing each other 4x, 16 deep", HostilePdf::nestedForms(16)},
        {"3 million rectangles", HostilePdf::rectangles(3'000'000)},
        {"picture inflating to 2 GiB", HostilePdf::inflating(qint64(2) << 30)},
        {"page of 14,400 x 14,400 points", HostilePdf::hugePage(14'400)},
    };
    std::printf("\n%-40s %8s %8s %10s  %s\n", "hostile PDF", "bytes", "s", "peak MB", "result");
    // Each PDF overwrites the one before it under the same name, which is possible because the
    // loop below waits for its reading to end.
    for (const auto &[name, bytes] : hostile) {
        const QString file = write(QDir(dir.path()).filePath(u"hostile.pdf"_s), bytes);
        QElapsedTimer timer;
        timer.start();
        // The read blocks until it has an answer, so it runs on a pool thread and leaves this one
        // to watch the memory. The path and limits are captured by value and belong to that
        // thread's call.
        QFuture<std::optional<ReadText>> done = QtConcurrent::run([file, limits] {
            ReaderProcess::Partial partial;
            return ReaderProcess::read(file, limits, nullptr, partial);
        });
        double peak = 0;
        // The kernel's figure is a high-water mark, so a sample need not hit the peak itself; only
        // growth after the last sample is missed. A reader that lives for less than the 10 ms
        // between samples may show as 0.
        while (!done.isFinished()) {
            if (const qint64 pid = readerPid()) peak = std::max(peak, peakMbOf(pid));
            QThread::msleep(10);
        }
        const double seconds = timer.nsecsElapsed() / 1e9;
        const std::optional<ReadText> text = done.result();
        // An empty result prints as "stopped". The text made for the other case is a temporary
        // that lasts until printf returns, so it must stay inside this call.
        std::printf("%-40s %8lld %8.1f %10.0f  %s\n", name, qint64(bytes.size()), seconds, peak,
            text ? qPrintable(ReadText::stateName(text->state) + u' ' + text->reason) : "stopped");
    }

    // 3. The window closing while a page is read: the queue's end, the reader's with it.
    const QString folder = QDir(dir.path()).filePath(u"archive"_s);
    AppDatabase db([folder] { return folder; });
    await(db.init());
    await(AppFiles::init());
    Session::setUser(
        Row {{u"id"_s, qint64(1)}, {u"fullName"_s, u"مدير النظام"_s}, {u"role"_s, u"admin"_s}});
    // Four pages, so that there is still reading to do when the queue is ended. The letter added
    // next names this file by its path under the root.
    write(QDir(AppFiles::root()).filePath(u"incoming/scan.tif"_s),
        TestScans::tiff({TestScans::page({u"صفحة أولى"_s}), TestScans::page({u"صفحة ثانية"_s}),
            TestScans::page({u"صفحة ثالثة"_s}), TestScans::page({u"صفحة رابعة"_s})}));
    await(db.letters(true).add(Row {{u"bookNo"_s, u"1"_s}, {u"subject"_s, u"مسح"_s},
        {u"attachmentPath"_s, u"incoming/scan.tif"_s}, {u"createdAt"_s, u"2024-01-01"_s}}));
    QList<double> closing;
    for (int run = 0; run < 5; ++run) {
        auto queue = std::make_unique<ReadingQueue>(db);
        // The queue is passed as an argument because the coroutine keeps its arguments, while the
        // lambda, and anything it captured, is gone after this statement. The task runs at once up
        // to its first wait and goes on from the event loop.
        [](ReadingQueue &q) -> QCoro::Task<> { co_await q.runOnce(); }(*queue);
        QElapsedTimer started;
        started.start();
        // Waiting through qWait keeps the event loop turning, which the coroutine needs to go on.
        // After 10 s the run continues even if no reader has appeared.
        while (readerPid() == 0 && started.elapsed() < 10'000)
            QTest::qWait(5);
        // Into the page's recognition.
        QTest::qWait(300);
        QElapsedTimer timer;
        timer.start();
        // Destroying the queue is the whole of what is timed.
        queue.reset();
        closing.append(timer.nsecsElapsed() / 1e6);
    }
    std::printf("\n%-60s %10.0f\n", "queue ended while a TIFF page is read, ms (<= 1000)",
        Bench::median(closing));
    // Asked once after the last run; a reader left by any of the five runs would still be found
    // while it is a child of this process.
    std::printf("%-60s %10s\n", "  reader left running", readerPid() ? "yes" : "no");
    return 0;
}
