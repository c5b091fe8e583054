// Timings of the registers, the follow-up, the register printout and the global search on a
// large archive: 100,000 employees, 200,000 incoming and 200,000 outgoing letters (a fifth of
// the incoming ones awaiting a reply) and 100,000 documents (three in ten with an expiry).
// Prints medians; not a test, run it with scripts/bench.
#include "bench_support.h"
#include "core/card_list.h"
#include "core/field_frame.h"
#include "core/theme.h"
#include "correspondence/books_page.h"
#include "data/app_database.h"
#include "data/app_files.h"
#include "data/date_text.h"
#include "data/follow_up.h"
#include "data/letter_store.h"
#include "data/search_keeper.h"
#include "data/session.h"
#include "followup/follow_up_page.h"
#include "reports/report_service.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

using Bench::median;
using Bench::medianOf;
using Bench::seed;
using Bench::seedFollowUp;
using Bench::sqliteFloor;
using Bench::timeLoad;
using Bench::timeSearch;

// The incoming register's 500 newest letters each with a scan of its own (a one-page PDF),
// scrolled from top to bottom in 300 frames: while the first pages are still being drawn in
// the background, and once they all are.
void scrollWithScans(const QString &path, int letters)
{
    // The rows below store the path relative to AppFiles::root(), as "incoming/" and the file's
    // name, so the scans must lie in this folder.
    const QString folder = QDir(AppFiles::root()).filePath(u"incoming"_s);
    QDir().mkpath(folder);
    {
        // A named connection of its own. The block ends the life of db and q before
        // removeDatabase(), which would otherwise warn that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"scans"_s);
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        // One transaction for all 500 updates, so SQLite commits once instead of after each row.
        q.exec(u"BEGIN"_s);
        q.prepare(u"UPDATE incoming_books SET attachmentPath = ? WHERE id = ?"_s);
        for (int i = 0; i < 500; ++i) {
            // The counter is padded with zeros to five digits, which keeps the names distinct and
            // of equal length: i = 7 gives 1700000000007_scan.pdf.
            const QString name = u"17000000%1_scan.pdf"_s.arg(i, 5, 10, QChar(u'0'));
            QPdfWriter writer(QDir(folder).filePath(name));
            // Set before the painter begins, so that it holds for the first page, the only one.
            writer.setPageSize(QPageSize(QPageSize::A4));
            QPainter painter(&writer);
            painter.setFont(QFont(Theme::reportFontFamily(), 14));
            // Counts down from the highest id: with 200,000 letters, i = 0 is letter 200000 and i
            // = 499 is letter 199501. The same number is bound as the row's id below.
            painter.drawText(QRect(0, 0, writer.width(), 600), Qt::AlignCenter,
                u"كتاب رقم %1"_s.arg(letters - i));
            // Forty rules 220 units apart, from 900 down to 900 + 39 × 220 = 9480, give each page
            // something to draw.
            for (int line = 0; line < 40; ++line)
                painter.drawLine(600, 900 + line * 220, writer.width() - 600, 900 + line * 220);
            // Finishes the PDF before its row is pointed at it.
            painter.end();
            // Values bind by position: the path first, then the id.
            q.addBindValue(u"incoming/"_s + name);
            q.addBindValue(letters - i);
            q.exec();
        }
        // Must come before the page loads, or its query would not see the new paths.
        q.exec(u"COMMIT"_s);
    }
    QSqlDatabase::removeDatabase(u"scans"_s);

    auto *page = new BooksPage(true);
    AppHarness::window(page, 1280, 720);
    if (!QTest::qWaitForWindowExposed(page->window())) return;
    await(page->load());
    CardListView *list = page->list();
    QScrollBar *bar = list->verticalScrollBar();
    // One pass from top to bottom, returning each frame's milliseconds. It runs twice, so it sets
    // the bar's position from the start each time.
    const auto scroll = [&] {
        QList<double> frames;
        for (int i = 0; i < 300; ++i) {
            // Multiplying before dividing keeps the integer steps: with a maximum of 59800, frame
            // 150 stands at 30000 and frame 299 exactly at the end.
            bar->setValue(bar->maximum() * i / 299);
            QElapsedTimer t;
            t.start();
            // repaint() paints before it returns, so the clock covers the drawing; update() would
            // only schedule it.
            list->viewport()->repaint();
            frames.append(t.nsecsElapsed() / 1e6);
            QCoreApplication::processEvents(); // the pages drawn meanwhile arrive
        }
        return frames;
    };
    // Has to run before the wait below, while pages are still missing.
    const QList<double> first = scroll();
    // Every card's first page drawn and kept.
    CardListModel *cards = list->cards();
    QElapsedTimer waited;
    waited.start();
    // qWaitFor keeps the event loop running between polls, so finished pages can arrive. Each poll
    // stops at the first row whose page is still null.
    const bool all = QTest::qWaitFor(
        [&] {
            for (int row = 0; row < cards->rowCount(); ++row)
                if (cards->data(cards->index(row), CardListModel::PageRole).isNull()) return false;
            return true;
        },
        60000);
    const double drawnAll = waited.nsecsElapsed() / 1e6;
    // A timeout does not end the run: the second scroll is still measured, with some pages
    // missing.
    if (!all) std::printf("not every first page was drawn within a minute\n");
    const QList<double> again = scroll();
    std::printf("\n%-60s %10s %10s\n", "incoming page, 500 letters with scans", "ms", "budget");
    std::printf("%-60s %10.2f %10s\n", "repaint per scrolled frame, pages still being drawn",
        median(first), "4");
    std::printf("%-60s %10.2f %10s\n", "slowest frame, pages still being drawn",
        *std::max_element(first.begin(), first.end()), "-");
    std::printf(
        "%-60s %10.2f %10s\n", "repaint per scrolled frame, every page drawn", median(again), "4");
    std::printf("%-60s %10.2f %10s\n", "wait for the remaining pages after the first scroll",
        drawnAll, "-");
}

} // namespace

// Seeds the archive, reopens it to time the index, then measures pages, follow-up, chooser,
// printout and search in turn. Returns 1 when a register's or the follow-up's window is never
// exposed, since its repaints would then measure nothing.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    AppHarness::start();
    const int employees = 100000;
    const int letters = 200000;
    const int documents = 100000;
    std::printf("seeding %d employees, 2 × %d letters and %d documents...\n", employees, letters,
        documents);
    const QString path = AppDatabase::instance().path();
    seed(path, employees, letters, documents);
    seedFollowUp(path, letters, documents);
    await(AppDatabase::instance().close()); // the next call reopens with the new rows
    // Without its index file, the next open builds the index from nothing.
    QFile::remove(QFileInfo(path).dir().filePath(u"search_index.db"_s));
    // Started once and read twice, so the index time includes the opening: an open of 40 ms and an
    // index settled 900 ms later print as 40 and 940.
    QElapsedTimer opening;
    opening.start();
    await(AppDatabase::instance().init());
    const double opened = opening.nsecsElapsed() / 1e6;
    // Built in the background; the pages are usable meanwhile.
    await(AppDatabase::instance().searchIndexSettled());
    const double indexBuild = opening.nsecsElapsed() / 1e6;
    const double databaseMb = QFileInfo(path).size() / 1048576.0;
    const double indexMb
        = QFileInfo(QFileInfo(path).dir().filePath(u"search_index.db"_s)).size() / 1048576.0;

    // The order of the entries matters: the budgets are matched to them by position, and the ratio
    // at the end reads entries 13 and 14. A measure added or moved here needs both changed.
    QList<std::pair<QString, double>> results;
    for (bool incoming : {true, false}) {
        auto *page = new BooksPage(incoming);
        AppHarness::window(page, 1280, 720);
        if (!QTest::qWaitForWindowExposed(page->window())) return 1;
        QList<double> loads;
        for (int i = 0; i < 21; ++i)
            loads.append(timeLoad(page));
        results.append({incoming ? u"incoming page: load() to 500 rows on screen"_s
                                 : u"outgoing page: load() to 500 rows on screen"_s,
            median(loads)});
        // A filtered load: three letters, looked up in the index.
        page->searchField()->setText(u"ترشيح"_s);
        QList<double> filtered;
        for (int i = 0; i < 21; ++i)
            filtered.append(timeLoad(page));
        results.append({incoming ? u"incoming page: filtered load ('ترشيح')"_s
                                 : u"outgoing page: filtered load ('ترشيح')"_s,
            median(filtered)});
        page->searchField()->setText(QString());
    }

    // The follow-up: each list read by the store, the page's whole load to its first list on
    // screen, the dashboard's counts, and the reply chooser's answer to a typed text.
    FollowUpStore &followUp = AppDatabase::instance().followUp();
    // Taken once, so the store's lists and counts use the same day even if the run passes
    // midnight.
    const QDate today = QDate::currentDate();
    const Row sizes = await(followUp.counts(today));
    for (const auto &[list, label] : {std::pair {FollowUpStore::List::LateReplies, "late replies"},
             std::pair {FollowUpStore::List::RepliesDue, "replies due this week"},
             std::pair {FollowUpStore::List::Expiring, "expiring documents"}})
        results.append({u"follow-up store: %1 (500 rows)"_s.arg(QString::fromLatin1(label)),
            medianOf(21, [&, which = list] {
                // C++17 does not let a lambda capture a structured binding, hence the copy named
                // which. The limit is the page's own, so the store is timed on as many rows as the
                // page asks for.
                await(followUp.list(which, today, FollowUpPage::rowLimit));
            })});
    {
        // The administrator sees all three lists.
        Session::setUser(
            Row {{u"id"_s, qint64(1)}, {u"fullName"_s, u"مدير النظام"_s}, {u"role"_s, u"admin"_s}});
        auto *page = new FollowUpPage;
        AppHarness::window(page, 1280, 720);
        if (!QTest::qWaitForWindowExposed(page->window())) return 1;
        results.append(
            {u"follow-up page: load() of the counts and the list shown"_s, medianOf(21, [&] {
                 // The repaint that follows is part of the measure: the time runs until the list
                 // is drawn, not just until its rows have been read.
                 await(page->load());
                 page->list()->viewport()->repaint();
             })});
    }
    results.append({u"dashboard: the three follow-up counts"_s,
        medianOf(21, [&] { await(followUp.counts(today)); })});
    results.append({u"dashboard: the record counts and the follow-up counts"_s, medianOf(21, [&] {
                        // The two reads are awaited one after the other, so the figure is their
                        // sum.
                        await(AppDatabase::instance().dashboardCounts());
                        await(followUp.counts(today));
                    })});
    // One median for each typed text, from a single letter to a number with a slash; the slowest
    // is reported. Medians of 3, 5, 9, 4 and 6 ms would give 9.
    QList<double> chooser;
    for (const QString &typed : {u"ت"_s, u"ترش"_s, u"وزارة 1"_s, u"1234"_s, u"15/ق"_s})
        chooser.append(
            medianOf(11, [&] { await(AppDatabase::instance().letters(true).choices(typed, 20)); }));
    results.append({u"reply chooser: a typed text to its 20 matches (worst)"_s,
        *std::max_element(chooser.begin(), chooser.end())});

    // Called for its effect alone, so that whatever its first call prepares is not charged to the
    // first report.
    Theme::reportFontFamily();
    for (int count : {500, 1000, 2000, 5000}) {
        // Read outside the clock: only building the report and writing its PDF are timed.
        const Rows rows = await(AppDatabase::instance().letters(true).list(QString(), count));
        QList<double> times;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            const QByteArray pdf = ReportService::booksReport(true, rows).toPdf();
            times.append(t.nsecsElapsed() / 1e6);
            Q_UNUSED(pdf);
        }
        // These four become entries 11 to 14, for 500, 1000, 2000 and 5000 rows.
        results.append({u"printBooks: PDF bytes of %1 rows"_s.arg(count), median(times)});
    }

    std::printf("\n%-60s %10s %10s\n", "measure (median)", "ms", "budget");
    // One budget per entry of results, in the same order. They are only printed beside the
    // figures; nothing fails when one is exceeded.
    const QStringList budgets = {u"50"_s, u"50"_s, u"50"_s, u"50"_s, u"-"_s, u"-"_s, u"-"_s,
        u"20"_s, u"20"_s, u"20"_s, u"30"_s, u"500"_s, u"linear"_s, u"linear"_s, u"1000"_s};
    // value(i) gives an empty text past the end of the budgets, so an extra measure prints without
    // one.
    for (int i = 0; i < results.size(); ++i)
        std::printf("%-60s %10.2f %10s\n", results[i].first.toUtf8().constData(), results[i].second,
            budgets.value(i).toUtf8().constData());
    // A register's cost per row stays the same however long it is.
    std::printf("%-60s %10.2f %10s\n", "printBooks: 5,000 rows against 2,000 (ratio)",
        results[14].second / results[13].second, "2.6");
    std::printf("follow-up lists' sizes: %lld late, %lld due this week, %lld documents\n",
        sizes.integer(u"lateReplies"_s).value_or(0), sizes.integer(u"repliesDue"_s).value_or(0),
        sizes.integer(u"expiring"_s).value_or(0));

    std::printf("\nsearch index: the database open in %.0f ms, the index built in the background "
                "in %.0f ms; %.1f MB beside archive.db of %.1f MB\n",
        opened, indexBuild, indexMb, databaseMb);
    std::printf(
        "\n%-40s %12s %12s %8s\n", "searchAll (median of 11)", "program ms", "sqlite3 ms", "ratio");
    for (const auto &[label, word] : {std::pair {"a word that matches nothing", u"كلمةغيرموجودة"_s},
             std::pair {"a common word (\"طلب\")", u"طلب"_s}}) {
        // Both sides search the same word in the same archive with 11 runs each. The ratio is the
        // program's time over sqlite3's: 30 ms against 20 ms prints 1.50.
        const double program = timeSearch(word, 11);
        const double floor = sqliteFloor(path, word, 11);
        std::printf("%-40s %12.2f %12.2f %8.2f\n", label, program, floor, program / floor);
    }
    // Kept for last, because it gives 500 letters attachments and so changes the archive the
    // measures above were taken on.
    scrollWithScans(path, letters);

    if (qEnvironmentVariableIsSet("MIZFAR_BENCH_KEEP")) {
        // Closed first, so the copy is made of a database the program no longer holds open.
        await(AppDatabase::instance().close());
        // The variable's value is the copy's path. QFile::copy() does not overwrite, so a file
        // already there stays as it was.
        QFile::copy(path, qEnvironmentVariable("MIZFAR_BENCH_KEEP"));
    }
    return 0;
}
