#include "reading/text_reader.h"
#include "scored_scans.h"
#include "test_home.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString percent(double share)
{
    return QString::number(share * 100, 'f', 1) + u'%';
}

} // namespace

// How well office scans the program has never seen are read: every kind of file, in fonts it
// does not ship, askew, grainy, blurred, lossy, faxed. The thresholds stand below what the
// shipped reader gives, with a margin: a change that reads worse fails here.
class ReadScansTest : public QObject
{
    Q_OBJECT

private slots:
    // The measure itself: a perfect reading scores full marks, and each kind of fault costs
    // what it should.
    void theScoreCountsEachFault_data()
    {
        QTest::addColumn<QString>("read");
        QTest::addColumn<int>("wordErrors");
        QTest::addColumn<int>("numbersExact");
        QTest::addColumn<int>("linesInOrder");
        // The truth: four lines, twelve words, three numbers.
        QTest::newRow("as printed") << u"العدد: ق/45/2024\nإلى السيد المدير\nالمبلغ 1,250,000 "
                                       "دينار\nفي ٢/٤/٢٠٢٤ مع التقدير"_s
                                    << 0 << 3 << 4;
        QTest::newRow("two words fused") << u"العدد: ق/45/2024\nإلى السيدالمدير\nالمبلغ "
                                            "1,250,000 دينار\nفي 2/4/2024 مع التقدير"_s
                                         << 2 << 3 << 3;
        QTest::newRow("a number misread")
            << u"العدد: ق/45/2024\nإلى السيد المدير\nالمبلغ 0 دينار\nفي ٢/٤/٢٠٢٤ مع التقدير"_s << 1
            << 2 << 4;
        QTest::newRow("lines out of order")
            << u"العدد: ق/45/2024\nإلى السيد المدير\nفي ٢/٤/٢٠٢٤ مع التقدير\nالمبلغ 1,250,000 "
               "دينار"_s
            << 6 << 3 << 3;
        QTest::newRow("nothing read") << QString() << 12 << 0 << 0;
        QTest::newRow("header read row by row")
            << u"إلى السيد المدير العدد: ق/45/2024\nالمبلغ 1,250,000 دينار\nفي ٢/٤/٢٠٢٤ مع "
               "التقدير"_s
            << 0 << 3 << 3;
    }
    void theScoreCountsEachFault()
    {
        QFETCH(QString, read);
        QFETCH(int, wordErrors);
        QFETCH(int, numbersExact);
        QFETCH(int, linesInOrder);
        ScoredScans::Page truth;
        truth.lines = {u"العدد: ق/45/2024"_s, u"إلى السيد المدير"_s, u"المبلغ 1,250,000 دينار"_s,
            u"في ٢/٤/٢٠٢٤ مع التقدير"_s};
        truth.rows = {u"إلى السيد المدير العدد: ق/45/2024"_s, truth.lines.at(2), truth.lines.at(3)};
        const ScoredScans::Score score = ScoredScans::score(truth, read);
        QCOMPARE(score.words, 12);
        QCOMPARE(score.wordErrors, wordErrors);
        QCOMPARE(score.numbers, 3);
        QCOMPARE(score.numbersExact, numbersExact);
        QCOMPARE(score.linesInOrder, linesInOrder);
    }

    // Every file of the scored set through the reader as the program reads attachments.
    void officeScansAreReadWell()
    {
        QStringList missing;
        const QList<ScoredScans::File> files = ScoredScans::files(0, &missing);
        QVERIFY2(missing.isEmpty(),
            qPrintable(u"fonts missing (scripts/deps installs them): "_s + missing.join(u", "_s)));
        TestHome home;
        TextReader reader;
        ScoredScans::Score total;
        for (const ScoredScans::File &file : files) {
            const QString path = QDir(home.path()).filePath(file.name);
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file.content);
            out.close();
            const ReadText text = reader.read(path);
            QCOMPARE(text.state, ReadText::State::Done);
            QCOMPARE(text.pages, int(file.pages.size()));
            const ScoredScans::Score score = ScoredScans::score(file, text.content);
            qInfo("%s (%s): words %s, numbers %s, lines in order %s", qPrintable(file.name),
                qPrintable(file.how), qPrintable(percent(score.wordsRight())),
                qPrintable(percent(score.numbersRight())), qPrintable(percent(score.linesRight())));
            // No kind of file is left unread.
            QVERIFY2(score.wordsRight() > 0.6, qPrintable(file.name + u'\n' + text.content));
            total += score;
        }
        qInfo("all: words %s, numbers %s, lines in order %s",
            qPrintable(percent(total.wordsRight())), qPrintable(percent(total.numbersRight())),
            qPrintable(percent(total.linesRight())));
        QVERIFY2(total.wordsRight() >= 0.74, qPrintable(percent(total.wordsRight())));
        QVERIFY2(total.numbersRight() >= 0.6, qPrintable(percent(total.numbersRight())));
        QVERIFY2(total.linesRight() >= 0.9, qPrintable(percent(total.linesRight())));
    }
};

QTEST_MAIN(ReadScansTest)
#include "tst_read_scans.moc"
