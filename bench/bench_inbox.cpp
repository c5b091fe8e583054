// How soon the scan inbox's page lists a scan that has just been written into its folder, and
// how soon that scan may be registered (it has stopped changing), over eleven scans written at
// random moments. Not a test: run it with scripts/bench.
#include "app_harness.h"
#include "data/app_database.h"
#include "data/scan_inbox.h"
#include "data/settings_store.h"
#include "inbox/inbox_page.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <cstdio>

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
            scan.write(QByteArray(300 * 1024, 'x'));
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
        if (!QTest::qWaitFor([&] { return state() && state()->settled; }, 10000))
            std::printf("%s was not ready within 10 s\n", qPrintable(name));
        ready.append(clock.nsecsElapsed() / 1e6);
    }
    std::sort(listed.begin(), listed.end());
    std::sort(ready.begin(), ready.end());
    std::printf("\n%-60s %10s %10s\n", "scan inbox (11 scans)", "ms", "budget");
    std::printf("%-60s %10.0f %10s\n", "written to listed, median", listed[5], "-");
    std::printf("%-60s %10.0f %10s\n", "written to listed, slowest", listed.last(), "2000");
    std::printf("%-60s %10.0f %10s\n", "written to ready to register, slowest", ready.last(), "-");
    return 0;
}
