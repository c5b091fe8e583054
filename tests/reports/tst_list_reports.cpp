/*
 * Builds reports from rows made in memory or stored in the test database, then reads the finished
 * PDFs back as text and as rendered pixels. The first tests call the report builders directly. The
 * later ones drive the on-screen pages through their buttons and collect the print job from a
 * capturing print service that the whole class shares. That printer and the harness are reset
 * before each test, so job counts start at zero. Loading and printing finish through the event
 * loop, so the page tests wait for a state before they read it.
 */
#include "app_harness.h"
#include "core/card_list.h"
#include "core/field_frame.h"
#include "core/message_bar.h"
#include "core/navigator.h"
#include "data/app_database.h"
#include "data/date_text.h"
#include "data/letter_store.h"
#include "pdf_text.h"
#include "reports/letter_year_page.h"
#include "reports/print_service.h"
#include "reports/report_service.h"
#include "reports/reports_page.h"
#include "shell/pages.h"

#include <QBuffer>
#include <QComboBox>
#include <QLabel>
#include <QPdfDocument>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Numbers run downwards, so letters(3, true) gives rows 0, 1 and 2 the book numbers 1003, 1002 and
// 1001. Tests that change a row by index rely on this order. Only the entity column of the chosen
// direction is set.
Rows letters(int count, bool incoming)
{
    Rows rows;
    for (int i = count; i >= 1; --i) {
        Row row {{u"id"_s, qint64(i)}, {u"bookNo"_s, QString::number(1000 + i)},
            {u"subject"_s, u"طلب رقم %1"_s.arg(i)}, {u"bookDate"_s, u"2025-03-04T00:00:00.000"_s},
            {u"status"_s, u"جديد"_s}};
        row.set(incoming ? u"fromEntity"_s : u"toEntity"_s, u"وزارة المالية"_s);
        rows.append(row);
    }
    return rows;
}

// How many times the text occurs in the PDF's text.
int occurrences(const PdfText &pdf, const QString &text)
{
    return int(pdf.text.count(text));
}

// Keeps the name of each successful job but only the bytes of the latest one.
class CapturingPrinter : public PrintService
{
public:
    QStringList jobs;
    QByteArray pdf;
    bool fail = false;
    QCoro::Task<> present(QWidget *, QString name, QByteArray bytes) override
    {
        // This is a coroutine, so the exception is stored in the task and surfaces where the
        // caller awaits it, not at the call itself. It comes before the recording, so a failed job
        // leaves both jobs and pdf untouched.
        if (fail) throw std::runtime_error("printer unavailable");
        // Name and bytes are stored without suspending in between, so a test that sees the new job
        // name can read the matching bytes at once.
        jobs.append(name);
        pdf = bytes;
        co_return;
    }
};

// The insert is awaited, so a page that starts loading afterwards counts this employee. Gender is
// a QVariant, which lets a caller pass NULL as well as text.
qint64 addEmployee(const QString &name, const QVariant &gender)
{
    return await(AppDatabase::instance().insert(Table::Employees,
        Row {{u"fullName"_s, name}, {u"gender"_s, gender}, {u"createdAt"_s, u"2024"_s},
            {u"updatedAt"_s, u"2024"_s}}));
}

} // namespace

class ListReportsTest : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturingPrinter> printer = std::make_shared<CapturingPrinter>();

private slots:
    void initTestCase()
    {
        AppHarness::start();
        PrintService::set(printer);
        Pages::all(); // the role table, as the shell gathers it
    }
    // Qt Test runs this before each test function and each data row. Clearing fail matters because
    // one test leaves it set, and the waits for exactly one job need an empty list.
    void init()
    {
        AppHarness::reset();
        printer->jobs.clear();
        printer->pdf.clear();
        printer->fail = false;
    }

    void groupedReportReadsBack()
    {
        const Rows rows = {Row {{u"name"_s, u"ذكر"_s}, {u"count"_s, qint64(12)}},
            Row {{u"name"_s, QVariant()}, {u"count"_s, qint64(3)}}};
        const QByteArray bytes = ReportService::groupedReport(u"الجنس"_s, rows).toPdf();
        PdfText::keep(bytes, u"grouped-report.pdf"_s);
        const PdfText pdf = PdfText::read(bytes);
        QCOMPARE(pdf.pages, 1);
        QVERIFY(pdf.text.contains(u"تقرير الجنس"_s));
        QVERIFY(pdf.text.contains(u"العدد"_s));
        QVERIFY(pdf.text.contains(u"ذكر"_s));
        QVERIFY(pdf.text.contains(u"12"_s));
        QVERIFY(pdf.text.contains(u"غير محدد"_s)); // a NULL name
        // The rendered first page has one pixel per point, so sizes in pixels can be compared with
        // A4 in points.
        QCOMPARE(pdf.firstPage.size(), QSize(595, 842)); // upright A4
        // The grouped report's job name has an underscore where its title has a space; the
        // register's job name keeps the spaces of its title.
        QCOMPARE(ReportService::groupedJobName(u"الجنس"_s), u"تقرير_الجنس.pdf"_s);

        // No rows: the heading and the header row only.
        const PdfText empty = PdfText::read(ReportService::groupedReport(u"الدرجة"_s, {}).toPdf());
        QVERIFY(empty.text.contains(u"تقرير الدرجة"_s));
        QVERIFY(empty.text.contains(u"العدد"_s));
        // Once in the heading and once as the column header; a third occurrence would mean a row
        // was printed.
        QCOMPARE(occurrences(empty, u"الدرجة"_s), 2);
    }

    void registerReportReadsBack_data()
    {
        QTest::addColumn<bool>("incoming");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("entityHeader");
        QTest::addColumn<QString>("entityColumn");
        QTest::newRow("incoming") << true << u"تقرير الكتب الواردة"_s << u"الجهة المرسلة"_s
                                  << u"fromEntity"_s;
        QTest::newRow("outgoing") << false << u"تقرير الكتب الصادرة"_s << u"الجهة المرسل إليها"_s
                                  << u"toEntity"_s;
    }
    void registerReportReadsBack()
    {
        QFETCH(bool, incoming);
        QFETCH(QString, title);
        QFETCH(QString, entityHeader);
        QFETCH(QString, entityColumn);
        // Each of the three rows gets a different gap, so that every fallback can be told apart in
        // the text.
        Rows rows = letters(3, incoming);
        rows[0].set(entityColumn, QVariant()); // NULL: "—"
        rows[1].set(u"bookDate"_s, QVariant()); // no date: "—"
        rows[2].set(u"subject"_s, u""_s); // empty text prints as empty
        const PdfText pdf = PdfText::read(ReportService::booksReport(incoming, rows).toPdf());
        QCOMPARE(pdf.pages, 1);
        QCOMPARE(pdf.firstPage.size(), QSize(842, 595)); // A4 sideways
        QVERIFY(pdf.text.contains(title));
        QCOMPARE(pdf.title, title); // what a viewer's title bar and a saved file show
        QVERIFY(pdf.text.contains(entityHeader));
        QVERIFY(pdf.text.contains(u"رقم الكتاب"_s));
        QVERIFY(pdf.text.contains(u"1003"_s));
        QVERIFY(pdf.text.contains(u"طلب رقم 2"_s));
        // Only the row numbered 1001 had this subject, and it was emptied above. With three rows
        // there is no number such as 10 whose subject would contain the same text.
        QVERIFY(!pdf.text.contains(u"طلب رقم 1"_s));
        QVERIFY(pdf.text.contains(u"2025-03-04"_s));
        // One dash for the missing entity of 1003 and one for the missing date of 1002. The empty
        // subject of 1001 must not add a third.
        QCOMPARE(occurrences(pdf, u"—"_s), 2);
        QCOMPARE(ReportService::booksJobName(incoming), title + u".pdf"_s);
    }

    void registerFlowsOverPagesWithOneHeader()
    {
        const QByteArray bytes = ReportService::booksReport(true, letters(500, true)).toPdf();
        PdfText::keep(bytes, u"incoming-500.pdf"_s);
        const PdfText pdf = PdfText::read(bytes);
        // A loose lower bound, so small changes to row height do not break the test.
        QVERIFY2(pdf.pages > 10, qPrintable(QString::number(pdf.pages)));
        QCOMPARE(occurrences(pdf, u"تقرير الكتب الواردة"_s), 1); // the title on page 1 only
        QCOMPARE(occurrences(pdf, u"رقم الكتاب"_s), 1); // the header row once
        // 1500 is the first row and 1001 the last, so both ends of the table must have reached the
        // PDF.
        QVERIFY(pdf.text.contains(u"1500"_s));
        QVERIFY(pdf.text.contains(u"1001"_s));
        // Twice the rows must take more pages, which fails if the output stops growing at some
        // fixed length.
        QVERIFY(PdfText::read(ReportService::booksReport(true, letters(1000, true)).toPdf()).pages
            > pdf.pages);

        // The book number's column is the rightmost one: ink near the right edge of page 1.
        const QImage page = pdf.firstPage;
        // On a page 842 pixels wide the scan covers x from 762 to 813 and y from 120 to 399. Each
        // comparison adds 0 or 1, so dark is a count of pixels.
        int dark = 0;
        for (int y = 120; y < 400; ++y)
            for (int x = page.width() - 80; x < page.width() - 28; ++x)
                dark += qGray(page.pixel(x, y)) < 128;
        QVERIFY(dark > 100);
    }

    // Cells of several lines flow over page breaks: every page opens with a line above its
    // first text, so a row carried over is never left open.
    void continuedPagesOpenWithALine()
    {
        // The long subject makes the cells wrap. At least three pages are required below, so the
        // loop checks two or more continued pages.
        Rows rows = letters(40, true);
        for (Row &row : rows)
            row.set(u"subject"_s, u"طلب تمديد إجازة الموظف وإرسال الحسابات الختامية للسنة"_s);
        const QByteArray bytes = ReportService::booksReport(true, rows).toPdf();
        PdfText::keep(bytes, u"incoming-long-subjects.pdf"_s);
        // The document reads from the buffer while it renders, so the buffer is declared first and
        // is destroyed last. Its data has to be set before it is opened.
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        QVERIFY(document.pageCount() >= 3);
        // Starts at the second page, because only continued pages are under test.
        for (int p = 1; p < document.pageCount(); ++p) {
            // Twice the size in pixels: one pixel is half a point.
            const QImage page = document.render(p, QSize(842 * 2, 595 * 2));
            // Leaves out 24 points on each side: x runs from 48 to 1635 of 1684 pixels, 1588 in
            // all.
            const int from = 24 * 2;
            const int to = page.width() - 24 * 2;
            int firstLine = -1;
            int firstInk = -1;
            for (int y = 0; y < page.height() && firstLine < 0; ++y) {
                int dark = 0;
                for (int x = from; x < to; ++x)
                    dark += qGray(page.pixel(x, y)) < 160;
                if (dark > 0 && firstInk < 0) firstInk = y;
                // A pixel row counts as a line when more than nine tenths of it is dark, here at
                // least 1430 of 1588 pixels, which text does not reach. The scan stops there, so
                // firstInk is the topmost ink at or above that line.
                if (dark > (to - from) * 9 / 10) firstLine = y;
            }
            QVERIFY2(firstLine >= 0, qPrintable(u"page %1 has no line"_s.arg(p + 1)));
            // One pixel of slack allows for a line whose edge is blurred over two pixel rows. With
            // the line at 60, ink at 59 passes and ink at 58 fails.
            QVERIFY2(firstInk >= firstLine - 1,
                qPrintable(
                    u"page %1: ink at %2 above the first line at %3"_s.arg(p + 1).arg(firstInk).arg(
                        firstLine)));
        }
    }

    void reportsPageReloadsOnEveryChoiceAndPrintsWhatItShows()
    {
        addEmployee(u"أ"_s, u"ذكر"_s);
        addEmployee(u"ب"_s, u"ذكر"_s);
        // A gender of blanks only is counted as unset, so it lands under the same label as a NULL.
        addEmployee(u"ج"_s, u"  "_s);
        auto *page = new ReportsPage;
        AppHarness::window(page);
        QCOMPARE(page->selectedKey(), u"gender"_s);
        QTRY_VERIFY(!page->isLoading());
        QComboBox *combo = page->fieldChoice()->combo();
        QCOMPARE(combo->count(), 6);
        QCOMPARE(combo->itemText(0), u"الجنس"_s);
        QCOMPARE(combo->itemText(5), u"العنوان الوظيفي"_s);
        QCOMPARE(page->fieldChoice()->width(), 240);
        QCOMPARE(page->list()->cards()->rowCount(), 2);
        QCOMPARE(page->list()->cards()->card(0).title, u"ذكر"_s);
        QCOMPARE(page->list()->cards()->card(0).pill, u"2"_s);
        QCOMPARE(page->list()->cards()->card(1).title, u"غير محدد"_s);
        QCOMPARE(page->list()->cards()->card(1).pill, u"1"_s);
        AppHarness::shot(page, u"reports-gender"_s);

        // Choosing the same field again reads again: a new employee shows up.
        addEmployee(u"د"_s, u"أنثى"_s);
        int loads = 0;
        // Connected after the first load has ended, and only the change to true adds one, so loads
        // counts the reloads started by the choices below.
        connect(page, &ReportsPage::loadingChanged, page, [&](bool on) { loads += on; });
        // Emitted by hand because choosing the current entry again does not change the index. The
        // wait also checks loads, since isLoading alone is false before the reload begins.
        emit combo->activated(0);
        QTRY_VERIFY(loads == 1 && !page->isLoading());
        QCOMPARE(page->rows().size(), 3);

        // Another field: nobody has a grade, so the empty text shows.
        emit combo->activated(2);
        QTRY_VERIFY(loads == 2 && !page->isLoading());
        QCOMPARE(page->selectedKey(), u"grade"_s);
        QCOMPARE(page->rows().size(), 1); // all four under "غير محدد"
        AppHarness::shot(page, u"reports-grade"_s);

        page->printButton()->click();
        QTRY_COMPARE(printer->jobs.size(), 1);
        QCOMPARE(printer->jobs.first(), u"تقرير_الدرجة.pdf"_s);
        const PdfText pdf = PdfText::read(printer->pdf);
        QVERIFY(pdf.text.contains(u"تقرير الدرجة"_s));
        QVERIFY(pdf.text.contains(u"غير محدد"_s));
        QVERIFY(pdf.text.contains(u"4"_s));

        printer->fail = true;
        page->printButton()->click();
        // The bar shows a fixed prefix followed by the text of the exception thrown by the
        // printer.
        QTRY_VERIFY(MessageBar::of(page)->isShowing());
        QCOMPARE(MessageBar::of(page)->showing()->text, u"تعذرت الطباعة: printer unavailable"_s);
    }

    // Kept alive out of sight, the page counts again when it comes back after employees
    // changed, so a printout never carries numbers that no longer hold.
    void reportsPageCountsAgainWhenShownAfterAChange()
    {
        addEmployee(u"أ"_s, u"ذكر"_s);
        auto *page = new ReportsPage;
        auto *stack = new QStackedWidget;
        auto *elsewhere = new QWidget;
        stack->addWidget(page);
        stack->addWidget(elsewhere);
        AppHarness::window(stack);
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->rows().first().integer(u"count"_s), 1);
        stack->setCurrentWidget(elsewhere);
        addEmployee(u"ب"_s, u"ذكر"_s);
        stack->setCurrentWidget(page);
        // The page has to be loading already when setCurrentWidget returns; otherwise this wait
        // ends at once and the old count of 1 is compared.
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->rows().first().integer(u"count"_s), 2);
    }

    void reportsPageWithoutEmployees()
    {
        auto *page = new ReportsPage;
        AppHarness::window(page);
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(findVisible<QLabel>(page, u"emptyText"_s));
        QCOMPARE(findVisible<QLabel>(page, u"emptyText"_s)->text(),
            u"لا توجد بيانات كافية لهذا التقرير."_s);
        // An empty report can still be printed, and gives the heading and the header row.
        QVERIFY(page->printButton()->isEnabled());
        page->printButton()->click();
        QTRY_COMPARE(printer->jobs.size(), 1);
        const PdfText pdf = PdfText::read(printer->pdf);
        QVERIFY(pdf.text.contains(u"تقرير الجنس"_s));
        QVERIFY(pdf.text.contains(u"العدد"_s));
    }

    // The registers' year, opened from the reports page: the months with the unreadable
    // dates apart, the reply speed and the late letters on screen, then the same as a PDF.
    void aYearOfTheRegistersOnScreenAndPrinted()
    {
        AppDatabase &db = AppDatabase::instance();
        const int year = QDate::currentDate().year();
        const auto day
            = [year](int month, int d) { return DateText::midnight(QDate(year, month, d)); };
        // Received on 10 January, due on the 12th and answered below on the 15th: the reply took 5
        // days and was 3 days late. These figures do not depend on the day the test runs.
        const qint64 asked = await(
            db.letters(true).add(Row {{u"bookNo"_s, u"ك/77"_s}, {u"subject"_s, u"طلب بيانات"_s},
                                     {u"receivedDate"_s, day(1, 10)}, {u"createdAt"_s, u"2024"_s}},
                {.replyDue = day(1, 12)}));
        // The date is text that cannot be parsed, so this letter must be counted in the undated
        // row and in no month.
        await(db.letters(true).add(Row {{u"bookNo"_s, u"9"_s}, {u"subject"_s, u"قديم"_s},
            {u"bookDate"_s, u"غير معروف"_s}, {u"createdAt"_s, u"2024"_s}}));
        await(db.letters(false).add(Row {{u"bookNo"_s, u"ص/3"_s}, {u"subject"_s, u"الرد"_s},
                                        {u"bookDate"_s, day(1, 15)}, {u"createdAt"_s, u"2024"_s}},
            {.answers = asked}));
        AppHarness::login(AppHarness::addUser(u"u"_s, u"pw"_s, u"correspondence"_s));
        auto *reports = new ReportsPage;
        Navigator *nav = AppHarness::window(reports);
        reports->findChild<QPushButton *>(u"letterYearButton"_s)->click();
        LetterYearPage *page = nullptr;
        // Until the year page is on top the cast gives null and the wait tries again; shown is
        // asked only once page is set.
        QTRY_VERIFY((page = qobject_cast<LetterYearPage *>(nav->top())) && page->shown());
        QCOMPARE(page->cell(0, 0), u"الشهر"_s);
        QCOMPARE(
            (QStringList {page->cell(1, 0), page->cell(1, 1), page->cell(1, 2), page->cell(1, 3)}),
            (QStringList {u"كانون الثاني"_s, u"1"_s, u"1"_s, u"1"_s}));
        // Row 0 holds the headers and rows 1 to 12 the months, so 13 is the undated row and 14 the
        // year's total.
        QCOMPARE((QStringList {page->cell(13, 0), page->cell(13, 1)}),
            (QStringList {u"بلا تاريخ"_s, u"1"_s}));
        QCOMPARE(page->cell(14, 0), u"مجموع السنة"_s);
        // With a single answered letter the average and the longest time are both 5 days. Only the
        // start is compared, so further text may follow.
        QVERIFY(page->findChild<QLabel *>(u"replySpeed"_s)
                    ->text()
                    .startsWith(
                        u"متوسط مدة الرد: 5 أيام، على 1 من الكتب المجاب عنها. أطول مدة: 5 أيام"_s));
        QCOMPARE(page->lateList()->cards()->rowCount(), 1);
        QCOMPARE(page->lateList()->cards()->card(0).pill, u"متأخر 3 أيام"_s);
        AppHarness::shot(page, u"letter-year"_s);

        page->printButton()->click();
        QTRY_COMPARE(printer->jobs.size(), 1);
        QCOMPARE(printer->jobs.first(), u"تقرير الكتب لسنة %1.pdf"_s.arg(year));
        PdfText::keep(printer->pdf, u"letter-year"_s);
        const PdfText pdf = PdfText::read(printer->pdf);
        QCOMPARE(pdf.pages, 1);
        // The last text is the late letter's subject, which shows that the list of late letters is
        // printed along with the monthly table.
        for (const QString &text : {u"الكتب في كل شهر"_s, u"كانون الثاني"_s, u"بلا تاريخ"_s,
                 u"مجموع السنة"_s, u"الكتب التي تأخر الرد عليها"_s, u"طلب بيانات"_s})
            QVERIFY2(pdf.text.contains(text), qPrintable(text));
    }
};

QTEST_MAIN(ListReportsTest)
#include "tst_list_reports.moc"
