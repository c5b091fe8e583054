/*
 * Checks the printed employee file by building the PDF from rows made in memory and reading its
 * text and first page back. employee() and documents() supply the data, EmployeeFileReport::pdf
 * turns them into bytes, and PdfText::read gives the page count, text and image that the checks
 * look at. The last test goes through EmployeeFileReport::print instead, with a recorder standing
 * in for the print service, to see what becomes of a job whose page closes before it is ready.
 */
#include "app_harness.h"
#include "data/schema.h"
#include "pdf_text.h"
#include "personnel/employee_fields.h"
#include "personnel/employee_file_report.h"
#include "reports/print_service.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Sets all the table's columns to NULL before filling in a few, so the report meets a whole row
// with most of it missing. The mother's name is spaces alone, and the appointment date is not in
// the ISO form of the birth date.
Row employee()
{
    Row row;
    for (const QString &column : Schema::columns(Table::Employees))
        row.set(column, QVariant());
    row.set(u"id"_s, qint64(7));
    row.set(u"fullName"_s, u"علي حسن كاظم جواد"_s);
    row.set(u"motherName"_s, u"   "_s);
    row.set(u"gender"_s, u"ذكر"_s);
    row.set(u"birthDate"_s, u"1985-07-12T00:00:00.000"_s);
    row.set(u"nationalCardNo"_s, u"199012345678"_s);
    row.set(u"jobTitle"_s, u"محاسب أقدم"_s);
    row.set(u"employeeNo"_s, u"E-1024"_s);
    row.set(u"appointmentDate"_s, u"01/03/2010"_s);
    row.set(u"grade"_s, u"5"_s);
    return row;
}

// Ids and titles count down while i counts up, and the first two records lack a number in
// different ways. For count 3 the titles end in 3, 2, 1 and the numbers are NULL, empty text and
// "2/ع".
Rows documents(int count)
{
    Rows rows;
    for (int i = 0; i < count; ++i)
        rows.append(Row {{u"id"_s, qint64(count - i)}, {u"category"_s, u"أمر ترفيع"_s},
            {u"title"_s, u"مكافأة سنوية رقم %1"_s.arg(count - i)},
            {u"documentNo"_s, i == 0 ? QVariant() : QVariant(i == 1 ? u""_s : u"%1/ع"_s.arg(i))},
            {u"documentDate"_s, u"2023-01-15T00:00:00.000"_s}});
    return rows;
}

} // namespace

class EmployeeFileTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AppHarness::start(); }

    void employeeFileReadsBack()
    {
        const QByteArray pdf = EmployeeFileReport::pdf(employee(), documents(3));
        PdfText::keep(pdf, u"employee-file-short.pdf"_s);
        const PdfText doc = PdfText::read(pdf);
        QCOMPARE(doc.pages, 2); // 34 lines of information alone fill more than one A4 page
        QVERIFY(doc.text.contains(u"ملف الموظف"_s));
        QVERIFY(doc.text.contains(u"علي حسن كاظم جواد"_s));
        // Words with a lam followed by an alef are left out: the pair is drawn as one joined glyph
        // and may not come back from the PDF as the same two letters.
        for (const auto *lines : {&EmployeeFields::personalReport(), &EmployeeFields::jobReport()})
            for (const EmployeeFields::Line &line : *lines)
                // Word by word: neutral marks such as "/" may stand elsewhere in the line.
                for (const QString &word : line.label.split(u' '))
                    if (!word.contains(QRegularExpression(u"ل[اأإآ]"_s)))
                        QVERIFY2(doc.text.contains(word), qPrintable(line.label));
        QVERIFY(doc.text.contains(u"المعلومات الشخصية"_s));
        QVERIFY(doc.text.contains(u"الوثائق المؤرشفة"_s));
        QVERIFY(doc.text.contains(u"1985-07-12"_s));
        QVERIFY(doc.text.contains(u"01/03/2010"_s)); // an unparseable date prints as stored
        QVERIFY(doc.text.contains(u"E-1024"_s));
        QVERIFY(doc.text.contains(u"مكافأة سنوية رقم 3"_s));
        QVERIFY(doc.text.contains(u"أمر ترفيع"_s));
        // Blank and NULL values print as "—": most of the fields of this employee.
        QVERIFY(doc.text.count(u"—"_s) >= 20);
        QVERIFY(!doc.text.contains(u"توجد وثائق مؤرشفة."_s));
        QCOMPARE(EmployeeFileReport::jobName(employee()), u"ملف_علي حسن كاظم جواد.pdf"_s);

        // Drawn, not blank: the label column at the right edge has ink.
        const QImage page = doc.firstPage;
        QVERIFY(!page.isNull());
        int dark = 0;
        // The band is 90 pixels wide and 300 high, so 200 dark pixels out of 27000 is under one
        // percent.
        for (int y = 100; y < 400; ++y)
            for (int x = page.width() - 120; x < page.width() - 30; ++x)
                dark += qGray(page.pixel(x, y)) < 128;
        QVERIFY(dark > 200);
    }

    void noDocumentsLine()
    {
        const PdfText doc = PdfText::read(EmployeeFileReport::pdf(employee(), {}));
        QVERIFY(doc.text.contains(u"توجد وثائق مؤرشفة."_s));
    }

    void longFilesFlowOntoMorePages()
    {
        const QByteArray pdf = EmployeeFileReport::pdf(employee(), documents(60));
        PdfText::keep(pdf, u"employee-file-long.pdf"_s);
        const PdfText doc = PdfText::read(pdf);
        QVERIFY2(doc.pages >= 2, qPrintable(QString::number(doc.pages)));
        QVERIFY(doc.text.contains(u"مكافأة سنوية رقم 60"_s));
        QVERIFY(doc.text.contains(u"مكافأة سنوية رقم 1"_s));
        QVERIFY(
            PdfText::read(EmployeeFileReport::pdf(employee(), documents(120))).pages > doc.pages);
    }

    void pageClosedWhileTheFileIsLaidOutShowsNothing()
    {
        // Finishes at once and keeps just the job name, so the length of jobs tells how many files
        // got as far as being shown.
        struct Recorder : PrintService
        {
            QStringList jobs;
            QCoro::Task<> present(QWidget *, QString name, QByteArray) override
            {
                jobs.append(name);
                co_return;
            }
        };
        auto recorder = std::make_shared<Recorder>();
        PrintService::set(recorder);
        bool done = false;
        const auto print = [&](QWidget *page) {
            done = false;
            // The page and the flag are parameters, not captures: parameters are copied into the
            // coroutine's frame, while captures would go with this temporary lambda at the first
            // suspension. The flag is still a reference, so the test has to wait for it before
            // returning.
            [](QWidget *p, bool &finished) -> QCoro::Task<> {
                co_await EmployeeFileReport::print(p, employee(), documents(40));
                finished = true;
            }(page, done);
        };

        auto *kept = new QWidget;
        AppHarness::window(kept);
        print(kept);
        QTRY_VERIFY(done);
        QCOMPARE(recorder->jobs.size(), 1);

        auto *closed = new QWidget;
        AppHarness::window(closed);
        print(closed); // the layout runs on a worker for a good while
        // Deleting the top-level window takes the page with it while print() is still waiting for
        // the layout. The flag must turn true all the same, and the job count must stay at the one
        // from the page that was kept.
        delete closed->window();
        QTRY_VERIFY(done);
        QCOMPARE(recorder->jobs.size(), 1);
        PrintService::set(nullptr);
    }
};

QTEST_MAIN(EmployeeFileTest)
#include "tst_employee_file.moc"
