// How soon the scan inbox's page lists a scan that has just been written into its folder, and
// how soon that scan may be registered (it is whole and has been still for the settling time),
// over eleven scans written at random moments; then what one reading of a folder of 10,000
// scans costs, unchanged and with one scan added, and the processor time of the page showing
// them. Not a test: run it with scripts/bench.
#include "app_harness.h"
#include "bench_support.h"
#include "data/app_database.h"
#include "data/app_files.h"
#include "data/scan_inbox.h"
#include "data/settings_store.h"
#include "inbox/inbox_page.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    AppHarness::start();
    AppHarness::login(*await(AppDatabase::instance().activeUserById(1)));
    const QString folder = QDir(AppHarness::home().path()).filePath(u"scanner"_s);
    QDir().mkpath(folder);
    await(AppDatabase::instance().settings().set({{ScanInbox::settingKey(), folder}}, u"bench"_s));
    auto *page = new InboxPage;
    AppHarness::window(page, 1280, 720);
    if (!QTest::qWaitForWindowExposed(page->window())) return 1;

    QList<double> listed, ready;
    for (int i = 0; i < 11; ++i) {
        // A moment of the page's cycle the scanner cannot know.
        QTest::qWait(QRandomGenerator::global()->bounded(1000));
        const QString name = u"scan %1.pdf"_s.arg(i);
        {
            QFile scan(QDir(folder).filePath(name));
            scan.open(QIODevice::WriteOnly);
            scan.write("%PDF-1.4\n" + QByteArray(300 * 1024, 'x')
                + "\ntrailer\n<<>>\nstartxref\n9\n%%EOF\n");
        }
        QElapsedTimer clock;
        clock.start();
        const auto state = [&]() -> const ScanInbox::File * {
            for (const ScanInbox::File &file : page->reading().files)
                if (file.name == name) return &file;
            return nullptr;
        };
        if (!QTest::qWaitFor([&] { return state() != nullptr; }, 10000))
            std::printf("%s was not listed within 10 s\n", qPrintable(name));
        listed.append(clock.nsecsElapsed() / 1e6);
        if (!QTest::qWaitFor([&] { return state() && state()->settled(); }, 10000))
            std::printf("%s was not ready within 10 s\n", qPrintable(name));
        ready.append(clock.nsecsElapsed() / 1e6);
    }
    std::sort(listed.begin(), listed.end());
    std::sort(ready.begin(), ready.end());
    std::printf("\n%-60s %10s %10s\n", "scan inbox (11 scans)", "ms", "budget");
    std::printf("%-60s %10.0f %10s\n", "written to listed, median", listed[5], "-");
    std::printf("%-60s %10.0f %10s\n", "written to listed, slowest", listed.last(), "2000");
    std::printf("%-60s %10.0f %10s\n", "written to ready to register, slowest", ready.last(), "-");

    // A folder of 10,000 scans, as an office that never empties its inbox has.
    const QString many = QDir(AppHarness::home().path()).filePath(u"many"_s);
    QDir().mkpath(many);
    const QByteArray scan = "%PDF-1.4\n" + QByteArray(2000, 'x') + "\nstartxref\n9\n%%EOF\n";
    for (int i = 0; i < 10000; ++i) {
        QFile file(QDir(many).filePath(u"scan %1.pdf"_s.arg(i, 5, 10, QChar(u'0'))));
        file.open(QIODevice::WriteOnly);
        file.write(scan);
    }
    // A folder's change time is trusted once it is a little older than the reading.
    QThread::sleep(3);
    using namespace std::chrono;
    QElapsedTimer clock;
    clock.start();
    ScanInbox::Reading reading
        = ScanInbox::read(many, {}, {AppFiles::root(), milliseconds(100000)});
    const double first = clock.nsecsElapsed() / 1e6;
    // Read again once every scan has been still for the settling time.
    const ScanInbox::Look look {AppFiles::root(), milliseconds(110000)};
    reading = ScanInbox::read(many, reading, look);
    const double unchanged
        = Bench::medianOf(21, [&] { reading = ScanInbox::read(many, reading, look); });
    QList<double> added;
    for (int i = 0; i < 5; ++i) {
        QFile file(QDir(many).filePath(u"new %1.pdf"_s.arg(i)));
        file.open(QIODevice::WriteOnly);
        file.write(scan);
        file.close();
        clock.restart();
        reading = ScanInbox::read(many, reading, look);
        added.append(clock.nsecsElapsed() / 1e6);
    }
    std::printf("\n%-60s %10s %10s\n", "scan inbox (10,000 scans)", "ms", "budget");
    std::printf("%-60s %10.1f %10s\n", "first reading (every scan opened)", first, "-");
    std::printf("%-60s %10.2f %10s\n", "one reading, folder unchanged, median", unchanged, "10");
    std::printf(
        "%-60s %10.1f %10s\n", "one reading, one scan added, median", Bench::median(added), "100");

    // The page showing them, reading every second.
    await(AppDatabase::instance().settings().set({{ScanInbox::settingKey(), many}}, u"bench"_s));
    auto *shown = new InboxPage;
    AppHarness::window(shown, 1280, 720);
    if (!QTest::qWaitFor([&] { return shown->reading().files.size() >= 10000; }, 30000))
        std::printf("the 10,000 scans were not listed within 30 s\n");
    // Once every scan is ready to register: the page as it stays while nothing is scanned.
    const bool settled = QTest::qWaitFor(
        [&] {
            const QList<ScanInbox::File> &files = shown->reading().files;
            return std::all_of(files.cbegin(), files.cend(),
                [](const ScanInbox::File &file) { return file.settled(); });
        },
        30000);
    if (!settled) std::printf("the 10,000 scans were not ready within 30 s\n");
    QTest::qWait(2000);
    const std::clock_t before = std::clock();
    clock.restart();
    QTest::qWait(10000);
    const double share
        = double(std::clock() - before) / CLOCKS_PER_SEC / (clock.nsecsElapsed() / 1e9);
    std::printf("%-60s %10.1f %10s\n", "page shown, processor time per second (% of a core)",
        share * 100, "10");
    return 0;
}
