// Reading the attachments' text: the program's pages per minute against the `tesseract`
// command line on the same pages with the same model, the program's peak memory while it
// reads, the incoming register's load while the queue reads beside it, and the search by a
// word found only in scans on 200,000 letters of which 20,000 have one to three pages of text.
// Prints medians; not a test, run it with scripts/bench.
#include "bench_support.h"
#include "core/async.h"
#include "core/card_list.h"
#include "correspondence/books_page.h"
#include "data/app_database.h"
#include "data/app_files.h"
#include "data/search_keeper.h"
#include "reading/reading_queue.h"
#include "reading/text_reader.h"
#include "test_scans.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

using Bench::median;
using Bench::timeLoad;

// Linux gives this figure in KiB, so 262144 becomes 256 MB. It is the highest value since the
// program started and never falls, and it leaves out child processes such as the tesseract runs.
double peakMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Lines of an office letter, each page with its own numbers.
QStringList letterPage(int n)
{
    // Page 0 has the number 10, the day 01 and the reference 300; the remainder keeps the days
    // within 1 to 28. The same lines are drawn as scans and also supply the words of the seeded
    // texts.
    return {u"جمهورية العراق وزارة التربية المديرية العامة للتربية"_s,
        u"الكتاب رقم ك/%1/2024 بتاريخ 2024/05/%2"_s.arg(n + 10).arg(n % 28 + 1, 2, 10, QChar(u'0')),
        u"إلى السيد مدير الموارد البشرية المحترم"_s, u"م/ طلب إجازة اعتيادية لمدة عشرة أيام"_s,
        u"نرفق لكم طيّاً قائمة بأسماء الموظفين المشمولين بالترقية لهذا العام"_s,
        u"وصل كتابكم المرقم %1 في 12/3/2023 بخصوص الإجازات الاعتيادية"_s.arg(300 + n),
        u"المبلغ 1,250,000 دينار يصرف من التخصيصات المالية للمديرية"_s,
        u"المادة (5) الفقرة 3-ب من قانون الخدمة المدنية رقم 24 لسنة 1960"_s,
        u"يرجى الاطلاع واتخاذ ما يلزم مع التقدير والاحترام"_s, u"المدير العام"_s,
        u"نسخة منه إلى: قسم الذاتية، قسم الحسابات، الأضابير الشخصية"_s};
}

// 20 pages in 40,000 ms give 20 * 60000 / 40000 = 30 a minute.
double pagesPerMinute(int pages, double ms)
{
    return pages * 60000.0 / ms;
}

// One transaction spares a disk sync for each row. withText must lie between 1 and letters, since
// the spacing of the texts is the whole quotient of the two.
void seedLetters(const QString &path, int letters, int withText)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"seed"_s);
    db.setDatabaseName(path);
    db.open();
    QSqlQuery q(db);
    q.exec(u"BEGIN"_s);
    q.prepare(u"INSERT INTO incoming_books (bookNo, bookDate, fromEntity, subject, status, "
              "attachmentPath, createdAt) VALUES (?, ?, ?, ?, ?, ?, ?)"_s);
    const QStringList subjects
        = {u"طلب إجازة"_s, u"ترشيح لدورة"_s, u"تعميم إداري"_s, u"استفسار عن راتب"_s, u"نقل موظف"_s};
    // Each letter names an attachment of its own, and that path is what ties it to its text below.
    // No file is written for these paths.
    for (int i = 1; i <= letters; ++i) {
        q.addBindValue(u"%1/ق"_s.arg(i));
        q.addBindValue(u"2025-03-04T00:00:00.000"_s);
        q.addBindValue(u"وزارة %1"_s.arg(i % 40));
        q.addBindValue(subjects[i % 5] + u' ' + QString::number(i));
        q.addBindValue(u"جديد"_s);
        q.addBindValue(u"incoming/%1_scan.pdf"_s.arg(i));
        q.addBindValue(u"2024-01-01T00:00:00.000"_s);
        q.exec();
    }
    // The texts: words of office letters, one to three pages of about 1,800 letters each; a
    // rare word in one text of a thousand.
    const QStringList words = (letterPage(0) + letterPage(1)).join(u' ').split(u' ');
    // A fixed seed gives the same page counts and words on every run, so timings can be compared
    // between runs.
    QRandomGenerator random(11);
    q.prepare(u"INSERT INTO attachment_texts (path, sha256, pages, content, engine, readAt, state) "
              "VALUES (?, '', ?, ?, 'bench', '2024-01-01T00:00:00.000', 'done')"_s);
    for (int i = 1; i <= withText; ++i) {
        const int pages = 1 + int(random.bounded(3));
        QStringList text;
        for (int w = 0; w < pages * 330; ++w)
            text.append(words.at(int(random.bounded(int(words.size())))));
        // With 20,000 texts this happens 20 times, at 1000, 2000 and so on. The word is not in
        // letterPage, so no other seeded text holds it.
        if (i % 1000 == 0) text.insert(text.size() / 2, u"بالاستقطاعات"_s);
        // Spreads the texts over the whole register: with 200,000 letters and 20,000 texts the
        // step is 10, so the third text belongs to letter 30. The path must match the letter's
        // exactly.
        q.addBindValue(u"incoming/%1_scan.pdf"_s.arg(i * (letters / withText)));
        q.addBindValue(pages);
        q.addBindValue(text.join(u' '));
        q.exec();
    }
    q.exec(u"COMMIT"_s);
    // The query and then the database handle must let go of the connection before it is removed by
    // name, or Qt warns that it is still in use.
    q = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"seed"_s);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    AppHarness::start();

    // 1. Throughput and memory on 20 synthetic 300-dpi A4 letters.
    QTemporaryDir pagesDir;
    QStringList files;
    // The pages take 0, 0.5 and 1 degree in turn, so the readings are not all of perfectly
    // straight lines.
    for (int i = 0; i < 20; ++i) {
        const QString file = QDir(pagesDir.path()).filePath(u"page%1.png"_s.arg(i));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(TestScans::png(TestScans::page(letterPage(i), {.degrees = (i % 3) * 0.5})));
        files.append(file);
    }
    // Taken after the pages are drawn, because drawing them in this process has already raised the
    // mark.
    const double before = peakMb();
    double programMs = 0;
    {
        // Made before the clock starts and used for all 20 files, so making it is not timed. The
        // command line's time does include starting its process.
        TextReader reader;
        QElapsedTimer timer;
        timer.start();
        for (const QString &file : files)
            reader.read(file);
        programMs = timer.nsecsElapsed() / 1e6;
    }
    const double peak = peakMb();
    // Tesseract takes a text file of paths, one to a line, as a list of pages, so one process
    // reads all 20 and loads its model once. The block below closes the file before tesseract
    // opens it.
    const QString list = QDir(pagesDir.path()).filePath(u"pages.txt"_s);
    {
        QFile out(list);
        out.open(QIODevice::WriteOnly);
        out.write(files.join(u'\n').toUtf8() + '\n');
    }
    // The command line as it runs by default, and held to one thread like the program.
    const auto runCli = [&list](bool oneThread) {
        QElapsedTimer cli;
        cli.start();
        QProcess tesseract;
        // A copy of this program's environment, so the search path and the rest still hold; the
        // limit is added only for the second run.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (oneThread) env.insert(u"OMP_THREAD_LIMIT"_s, u"1"_s);
        tesseract.setProcessEnvironment(env);
        // The model folder is the reader's own, which keeps the comparison to the same model. The
        // recognised text goes to standard output.
        tesseract.start(u"tesseract"_s,
            {list, u"-"_s, u"-l"_s, u"Arabic"_s, u"--tessdata-dir"_s, TextReader::dataFolder()});
        tesseract.waitForFinished(-1);
        return cli.nsecsElapsed() / 1e6;
    };
    const double cliMs = runCli(false);
    const double cliOneMs = runCli(true);
    std::printf("\n%-52s %10s %10s\n", "20 A4 pages at 300 dpi", "ms", "pages/min");
    std::printf("%-52s %10.0f %10.1f\n", "program (TextReader, one after another)", programMs,
        pagesPerMinute(20, programMs));
    std::printf("%-52s %10.0f %10.1f\n", "tesseract command line, same model, one run", cliMs,
        pagesPerMinute(20, cliMs));
    std::printf("%-52s %10.0f %10.1f\n", "tesseract command line, OMP_THREAD_LIMIT=1", cliOneMs,
        pagesPerMinute(20, cliOneMs));
    // Above 1 the program is the faster: 60,000 ms for the command line against 40,000 ms gives
    // 1.5.
    std::printf("%-52s %10.2f %10s\n", "program's speed against the command line (goal >= 1)",
        cliMs / programMs, "");
    std::printf("%-52s %10.2f %10s\n", "  against the command line held to one thread",
        cliOneMs / programMs, "");
    std::printf(
        "%-52s %10.0f %10s\n", "peak memory of the program while reading, MB (<= 400)", peak, "");
    std::printf("%-52s %10.0f %10s\n", "  of which before reading, MB", before, "");

    // 2. The register's load, idle and while the queue reads beside it.
    const QString path = AppDatabase::instance().path();
    std::printf("\nseeding 200000 letters, 20000 with read text...\n");
    seedLetters(path, 200000, 20000);
    QDir().mkpath(QDir(AppFiles::root()).filePath(u"incoming"_s));
    // Letters with real pictures and no stored text, which gives the queue something to read.
    // Their creation date is later than that of every seeded letter.
    for (int i = 0; i < 20; ++i) {
        const QString stored = u"incoming/bench_%1.png"_s.arg(i);
        QFile::copy(files.at(i), QDir(AppFiles::root()).filePath(stored));
        // The connection is added and removed in each round under one name, so the handle has to
        // be dropped first. The query is a temporary and is gone by the end of its statement.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"more"_s);
        db.setDatabaseName(path);
        db.open();
        QSqlQuery(db).exec(
            u"INSERT INTO incoming_books (bookNo, subject, attachmentPath, createdAt) "
            "VALUES ('b%1', 'مسح', '%2', '2030-01-01')"_s.arg(i)
                .arg(stored));
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"more"_s);
    }
    // The database is closed before its index file is deleted, and the next init opens it with the
    // rows added from outside. Without the deletion an index already there could shorten the build
    // being timed.
    await(AppDatabase::instance().close());
    QFile::remove(QFileInfo(path).dir().filePath(u"search_index.db"_s));
    // The time covers opening the database as well as building the index, up to the moment the
    // index has settled.
    QElapsedTimer building;
    building.start();
    await(AppDatabase::instance().init());
    await(AppDatabase::instance().searchIndexSettled());
    const double buildMs = building.nsecsElapsed() / 1e6;

    auto *page = new BooksPage(true);
    AppHarness::window(page, 1280, 720);
    // Loads are timed up to the repaint, so the window has to be on screen first.
    if (!QTest::qWaitForWindowExposed(page->window())) return 1;
    // Measured before the queue exists, as the base of the ratio printed later.
    QList<double> idle;
    for (int i = 0; i < 21; ++i)
        idle.append(timeLoad(page));
    // The window's queue, as the program runs it.
    ReadingQueue queue(AppDatabase::instance());
    // The queue goes in as an argument because the coroutine outlives the lambda, so a capture
    // would be left dangling. The queue itself must stay alive for as long as the coroutine runs.
    launch([](ReadingQueue *q) -> QCoro::Task<> { co_await q->run(); }(&queue), u"reading"_s);
    QList<double> busy;
    // Ends at 20 files read or 300 loads, whichever comes first. A load counts only if the queue
    // is at work when it starts, and the short wait lets the event loop carry the queue on between
    // loads.
    while (queue.done() < 20 && busy.size() < 300) {
        if (queue.working()) busy.append(timeLoad(page));
        QTest::qWait(20);
    }
    // Told to stop before the search is timed, so that reading does not compete with it.
    queue.stop();
    std::printf("\n%-52s %10s %10s\n", "incoming register, load() to rows on screen", "ms", "");
    std::printf("%-52s %10.2f\n", "idle (median of 21)", median(idle));
    // There may be no loads to count if the queue was never found working, and an empty list has
    // no median.
    if (!busy.isEmpty())
        std::printf("%-52s %10.2f %10.2f  (goal <= 1.5, %lld loads)\n",
            "while the queue reads (median), and the ratio", median(busy),
            median(busy) / median(idle), qlonglong(busy.size()));

    // 3. Search by a word found only in scans.
    const double databaseMb = QFileInfo(path).size() / 1048576.0;
    const double indexMb
        = QFileInfo(QFileInfo(path).dir().filePath(u"search_index.db"_s)).size() / 1048576.0;
    QList<double> times;
    // Overwritten by each run; the last count is printed beside the times to show that the search
    // did find letters.
    qsizetype found = 0;
    for (int i = 0; i < 11; ++i) {
        QElapsedTimer t;
        t.start();
        found = await(AppDatabase::instance().searchAll(u"بالاستقطاعات"_s)).size();
        times.append(t.nsecsElapsed() / 1e6);
    }
    // The program lets go of the archive before the same file is timed outside it.
    await(AppDatabase::instance().close());
    // The search's statements and a LIKE over the texts.
    const double floor = Bench::sqliteFloor(path, u"بالاستقطاعات"_s, 11,
        {u"SELECT path FROM attachment_texts WHERE content LIKE %1"_s});
    std::printf("\n%-52s %10s %10s %8s\n", "searchAll, a word only in scans", "program ms",
        "sqlite3 ms", "ratio");
    // A search of 5 ms against 100 ms gives 0.05, which is within the goal.
    std::printf("%-52s %10.2f %10.2f %8.3f  (goal <= 0.1, %lld found)\n", "median of 11",
        median(times), floor, median(times) / floor, qlonglong(found));
    std::printf("%-52s %10.0f\n", "index build with the texts, ms", buildMs);
    std::printf("%-52s %10.1f %10.1f\n", "archive.db and search_index.db, MB", databaseMb, indexMb);
    return 0;
}
