// The printed reports carry their text, not only its picture: a saved report can be searched
// and copied, lam-alef included, by independent readers.
#include "app_harness.h"
#include "core/theme.h"
#include "reports/arabic_forms.h"
#include "reports/report_document.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The text a reader extracts, folded as a search would fold it.
QString extracted(const QString &program, const QStringList &arguments)
{
    QProcess reader;
    reader.start(program, arguments);
    reader.waitForFinished(30000);
    QString text = QString::fromUtf8(reader.readAllStandardOutput())
                       .normalized(QString::NormalizationForm_KC);
    // Direction marks that a reader may put around runs are not letters.
    text.remove(
        QRegularExpression(u"[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]"_s));
    return text;
}

} // namespace

class ReportTextTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AppHarness::start();
        Theme::reportFontFamily();
    }

    void wordsWithLamAlefAreWrittenInTheirForms_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("forms"); // empty: left as it is
        QTest::newRow("alef before") << u"الاسم"_s << u"\uFE8D\uFEFB\uFEB3\uFEE2"_s;
        QTest::newRow("joined lam-alef")
            << u"ملاحظات"_s << u"\uFEE3\uFEFC\uFEA3\uFEC8\uFE8E\uFE95"_s;
        QTest::newRow("hamza below")
            << u"الإدارية"_s << u"\uFE8D\uFEF9\uFEA9\uFE8D\uFEAD\uFEF3\uFE94"_s;
        QTest::newRow("hamza above") << u"الأم"_s << u"\uFE8D\uFEF7\uFEE1"_s;
        QTest::newRow("madda") << u"الآن"_s << u"\uFE8D\uFEF5\uFEE5"_s;
        QTest::newRow("alone") << u"لا"_s << u"\uFEFB"_s;
        QTest::newRow("no lam-alef") << u"الموظف"_s << QString();
        QTest::newRow("mark between") << u"لَا"_s << QString();
        QTest::newRow("latin") << u"E-1024"_s << QString();
    }
    void wordsWithLamAlefAreWrittenInTheirForms()
    {
        QFETCH(QString, word);
        QFETCH(QString, forms);
        const QString written = ArabicForms::forPrint(u"رقم "_s + word + u" (7)"_s);
        QCOMPARE(written, u"رقم "_s + (forms.isEmpty() ? word : forms) + u" (7)"_s);
        // Whatever is written folds back to the letters.
        QCOMPARE(written.normalized(QString::NormalizationForm_KC),
            (u"رقم "_s + word + u" (7)"_s).normalized(QString::NormalizationForm_KC));
    }

    void savedReportsCanBeSearched()
    {
        ReportDocument report;
        report.text(u"الإدارية العامة"_s, 18, true, Qt::AlignHCenter)
            .gap(10)
            .keyValueTable(
                {{u"الاسم الرباعي"_s, u"سلام عبد الله"_s}, {u"الملاحظات"_s, u"لا توجد"_s}})
            .table({{u"الأولى"_s, u"إجازة اعتيادية"_s}}, {1, 1}, {u"الحالة"_s, u"نوع الإجازة"_s});
        const QString file = AppHarness::home().path() + u"/report.pdf"_s;
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(report.toPdf());
        out.close();
        // Two readers that share no code: poppler and MuPDF.
        const QString poppler = extracted(u"pdftotext"_s, {file, u"-"_s});
        const QString mupdf = extracted(u"mutool"_s, {u"draw"_s, u"-F"_s, u"txt"_s, file});
        for (const QString &word : {u"الإدارية"_s, u"الاسم"_s, u"الملاحظات"_s, u"سلام"_s, u"لا"_s,
                 u"الأولى"_s, u"اعتيادية"_s, u"العامة"_s}) {
            QVERIFY2(poppler.contains(word), qPrintable(u"pdftotext: "_s + word));
            QVERIFY2(mupdf.contains(word), qPrintable(u"mutool: "_s + word));
        }
    }
};

QTEST_MAIN(ReportTextTest)
#include "tst_report_text.moc"
