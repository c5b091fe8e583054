#include "app_database.h"
#include "app_files.h"
#include "document_store.h"
#include "file_store.h"
#include "letter_store.h"
#include "reading/reading_order.h"
#include "reading/reading_queue.h"
#include "reading/text_reader.h"
#include "search_keeper.h"
#include "session.h"
#include "test_home.h"
#include "test_scans.h"
#include "text_store.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A letter as a clerk would write it, with numbers and a Latin name among the Arabic.
const QStringList letterLines = {
    u"جمهورية العراق وزارة التربية المديرية العامة"_s,
    u"الكتاب رقم ك/٧٧/2024 بتاريخ 2024/05/01"_s,
    u"إلى السيد مدير الموارد البشرية المحترم"_s,
    u"م/ طلب إجازة اعتيادية لمدة عشرة أيام"_s,
    u"المبلغ 1,250,000 دينار عن شركة Alpha"_s,
    u"وصل كتابكم المرقم 345 في 12/3/2023 بخصوص الإجازات"_s,
    u"المادة (5) الفقرة 3-ب من قانون الخدمة المدنية"_s,
    u"يرجى الاطلاع واتخاذ ما يلزم مع التقدير"_s,
};

QString write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(bytes);
    return path;
}

ReadingOrder::Word word(const QString &text, int left, int right)
{
    return {text, QRect(QPoint(left, 10), QPoint(right, 40))};
}

} // namespace

// Reading the attachments: the order of the words, what each kind of file gives, what a bad
// file leaves, and the queue that keeps the texts and the search that finds them.
class ReadingTest : public QObject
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
    // A scan put into the archive folder and attached to a new letter.
    qint64 letterWithScan(const QString &number, const QString &subject, const QString &stored,
        const QByteArray &bytes, bool incoming = true)
    {
        write(QDir(AppFiles::root()).filePath(stored), bytes);
        return await(db().letters(incoming).add(Row {{u"bookNo"_s, number},
            {u"bookDate"_s, u"2024-05-01T00:00:00.000"_s}, {u"subject"_s, subject},
            {u"attachmentPath"_s, stored}, {u"createdAt"_s, u"2024-05-0"_s + number}}));
    }
    int readAll(ReadingQueue &queue) { return await(queue.runOnce()); }

private slots:
    void cleanup()
    {
        _db.reset();
        _home.reset();
        Session::setUser(std::nullopt);
    }

    // The engine gives a line's words in the order it judged the line to run; the page's
    // places give the clerk's order whatever it judged.
    void wordsTakeTheOrderOfThePage_data()
    {
        QTest::addColumn<QList<ReadingOrder::Word>>("words");
        QTest::addColumn<QString>("expected");
        // Places on the page, left to right as printed: "2024/05/01 في 77 العدد".
        QTest::newRow("arabic line with numbers, given backwards") << QList<ReadingOrder::Word> {
            word(u"2024/05/01"_s, 0, 200), word(u"في"_s, 220, 260), word(u"77"_s, 280, 320),
            word(u"العدد"_s, 340, 440)} << u"العدد 77 في 2024/05/01"_s;
        QTest::newRow("the same given in its order") << QList<ReadingOrder::Word> {
            word(u"العدد"_s, 340, 440), word(u"77"_s, 280, 320), word(u"في"_s, 220, 260),
            word(u"2024/05/01"_s, 0, 200)} << u"العدد 77 في 2024/05/01"_s;
        // Printed "Alpha Trading Co شركة": the Latin run reads from the left.
        QTest::newRow("latin run inside arabic") << QList<ReadingOrder::Word> {
            word(u"Co"_s, 260, 300), word(u"شركة"_s, 320, 400), word(u"Alpha"_s, 0, 100),
            word(u"Trading"_s, 120, 240)} << u"شركة Alpha Trading Co"_s;
        // Numbers apart keep the line's order: "0770 123 4567" is printed "4567 123 0770".
        QTest::newRow("separate numbers in arabic") << QList<ReadingOrder::Word> {
            word(u"4567"_s, 0, 80), word(u"123"_s, 100, 160), word(u"0770"_s, 180, 260),
            word(u"هاتف"_s, 280, 360)} << u"هاتف 0770 123 4567"_s;
        // A number between Latin words belongs to their run.
        QTest::newRow("number inside a latin run") << QList<ReadingOrder::Word> {
            word(u"Windows"_s, 0, 100), word(u"10"_s, 120, 150), word(u"Pro"_s, 170, 220),
            word(u"نظام"_s, 240, 320)} << u"نظام Windows 10 Pro"_s;
        // A date and a word a PDF drew in touching pieces: each one word, the date as printed
        // (from the left), the word as its line.
        QTest::newRow("touching pieces") << QList<ReadingOrder::Word> {word(u"يوم"_s, 170, 210),
            word(u"حت"_s, 125, 150), word(u"ى"_s, 110, 125), word(u"2026"_s, 0, 40),
            word(u"-"_s, 40, 46), word(u"12"_s, 46, 66), word(u"-"_s, 66, 72),
            word(u"15"_s, 72, 92)} << u"يوم حتى 2026-12-15"_s;
        QTest::newRow("latin line")
            << QList<ReadingOrder::Word> {word(u"Ltd"_s, 130, 170), word(u"Alpha"_s, 0, 100)}
            << u"Alpha Ltd"_s;
        QTest::newRow("empty words left out")
            << QList<ReadingOrder::Word> {word(u" "_s, 0, 10), word(u"نص"_s, 20, 60)} << u"نص"_s;
    }
    void wordsTakeTheOrderOfThePage()
    {
        QFETCH(QList<ReadingOrder::Word>, words);
        QFETCH(QString, expected);
        QCOMPARE(ReadingOrder::line(words), expected);
    }

    // A line the engine read right to left keeps its words and their order, however their
    // boxes touch or overlap; one it read left to right, holding Arabic, is laid by the page.
    void theEnginesOrderIsKept_data()
    {
        QTest::addColumn<QList<ReadingOrder::Word>>("words");
        QTest::addColumn<bool>("leftToRight");
        QTest::addColumn<QString>("expected");
        // Two words a few dots apart, as a tight font prints them: not one word.
        QTest::newRow("close words")
            << QList<ReadingOrder::Word> {word(u"نود"_s, 330, 400), word(u"إعلامكم"_s, 200, 327)}
            << false << u"نود إعلامكم"_s;
        // A word's box that reaches past its neighbour's (a long tail): not moved before it.
        QTest::newRow("overlapping boxes")
            << QList<ReadingOrder::Word> {word(u"المستلزمات"_s, 500, 700),
                   word(u"الطبية"_s, 300, 498), word(u"المتحدة"_s, 200, 640)}
            << false << u"المستلزمات الطبية المتحدة"_s;
        QTest::newRow("numbers in the engine's order") << QList<ReadingOrder::Word> {
            word(u"العدد"_s, 340, 440), word(u"77"_s, 280, 320), word(u"في"_s, 220, 260),
            word(u"2024/05/01"_s, 0, 200)} << false << u"العدد 77 في 2024/05/01"_s;
        // The engine's own order for a line it took as left to right: backwards.
        QTest::newRow("read left to right")
            << QList<ReadingOrder::Word> {word(u"2024/05/01"_s, 0, 200), word(u"في"_s, 220, 260),
                   word(u"77"_s, 280, 320), word(u"العدد"_s, 340, 440)}
            << true << u"العدد 77 في 2024/05/01"_s;
        QTest::newRow("latin run read left to right") << QList<ReadingOrder::Word> {
            word(u"Alpha"_s, 0, 100), word(u"Trading"_s, 120, 240),
            word(u"شركة"_s, 320, 400)} << true << u"شركة Alpha Trading"_s;
        QTest::newRow("latin line")
            << QList<ReadingOrder::Word> {word(u"Alpha"_s, 0, 100), word(u"Ltd"_s, 100, 170)}
            << true << u"Alpha Ltd"_s;
    }
    void theEnginesOrderIsKept()
    {
        QFETCH(QList<ReadingOrder::Word>, words);
        QFETCH(bool, leftToRight);
        QFETCH(QString, expected);
        QCOMPARE(ReadingOrder::recognised(words, leftToRight), expected);
    }

    // A word with digits read twice keeps the reading that is a number as printed, and of two
    // such the one the engine was surer of.
    void numbersReadTwice_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<float>("firstConfidence");
        QTest::addColumn<QString>("again");
        QTest::addColumn<float>("againConfidence");
        QTest::addColumn<QString>("kept");
        QTest::newRow("a letter for a digit")
            << u"1,25O,000"_s << 91.f << u"1,250,000"_s << 70.f << u"1,250,000"_s;
        QTest::newRow("both numbers, the first surer")
            << u"2024/05/01"_s << 95.f << u"2024/05/07"_s << 80.f << u"2024/05/01"_s;
        QTest::newRow("both numbers, the second surer")
            << u"2024/05/07"_s << 60.f << u"2024/05/01"_s << 88.f << u"2024/05/01"_s;
        QTest::newRow("the second no number")
            << u"950,000"_s << 40.f << u"950,0.00,"_s << 96.f << u"950,000"_s;
        QTest::newRow("not read again") << u"345"_s << 50.f << QString() << -1.f << u"345"_s;
        QTest::newRow("arabic-indic digits")
            << u"١٢/٣/٢٠٢٣"_s << 30.f << u"١٢/٣/٢٠٢٣"_s << 90.f << u"١٢/٣/٢٠٢٣"_s;
        QTest::newRow("neither a number") << u"7l:3"_s << 30.f << u"7:3:"_s << 90.f << u"7l:3"_s;
    }
    void numbersReadTwice()
    {
        QFETCH(QString, first);
        QFETCH(float, firstConfidence);
        QFETCH(QString, again);
        QFETCH(float, againConfidence);
        QFETCH(QString, kept);
        ReadingOrder::Word word(first, QRect(0, 0, 100, 30), firstConfidence);
        word.digits = again;
        word.digitsConfidence = againConfidence;
        QCOMPARE(ReadingOrder::chosen(word), kept);
        QCOMPARE(ReadingOrder::recognised(
                     {ReadingOrder::Word(u"المبلغ"_s, QRect(120, 0, 80, 30)), word}, false),
            u"المبلغ "_s + kept);
    }

    void whatIsANumber_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("number");
        for (const QString &yes :
            {u"1,250,000"_s, u"12.5"_s, u"2024/05/01"_s, u"45/2024"_s, u"١٢/٣/٢٠٢٣"_s, u"۱۲۳"_s,
                u"9:30"_s, u"07701234567"_s, u"2024/04/25."_s, u"(5)"_s, u"2026-12-15"_s})
            QTest::newRow(qPrintable(yes)) << yes << true;
        for (const QString &no : {u""_s, u"/"_s, u"12a"_s, u"1,25,0"_s, u"ق/45/2024"_s, u"rlslv"_s,
                 u"1//2"_s, u"3:4:5"_s})
            QTest::newRow(qPrintable(u"not "_s + no)) << no << false;
    }
    void whatIsANumber()
    {
        QFETCH(QString, word);
        QFETCH(bool, number);
        QCOMPARE(ReadingOrder::isNumber(word), number);
    }

    void theEnginesTextIsTidied_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("kept");
        QTest::newRow("direction marks") << u"\u200eAlpha Ltd\u200f شركة"_s << u"Alpha Ltd شركة"_s;
        QTest::newRow("persian forms") << u"دینار کتاب ۱۲/۳"_s << u"دينار كتاب ١٢/٣"_s;
        QTest::newRow("spaces and blank lines")
            << u"  سطر   أول \n\n\n\nسطر\tثان \n\n"_s << u"سطر أول\n\nسطر ثان"_s;
    }
    void theEnginesTextIsTidied()
    {
        QFETCH(QString, engine);
        QFETCH(QString, kept);
        QCOMPARE(ReadingOrder::tidy(engine), kept);
    }

    // A page fed a degree askew, with specks: the words come back in the order they are
    // read, numbers, dates and letter numbers as printed.
    void aScanIsReadAsPrinted()
    {
        TestHome home;
        const QString file = write(QDir(home.path()).filePath(u"scan.png"_s),
            TestScans::png(TestScans::page(letterLines, {.degrees = 1.0, .noise = true})));
        TextReader reader;
        const ReadText text = reader.read(file);
        QCOMPARE(text.state, ReadText::State::Done);
        QCOMPARE(text.pages, 1);
        QVERIFY(!text.sha256.isEmpty());
        for (const QString &expected : {u"جمهورية العراق وزارة التربية المديرية العامة"_s,
                 u"الكتاب رقم ك/٧٧/2024 بتاريخ 2024/05/01"_s, u"المبلغ 1,250,000 دينار عن شركة"_s,
                 u"وصل كتابكم المرقم 345 في 12/3/2023 بخصوص الإجازات"_s,
                 u"المادة (5) الفقرة 3-ب من قانون الخدمة المدنية"_s})
            QVERIFY2(text.content.contains(expected), qPrintable(text.content));
    }

    // A line with more numbers than Arabic words, which the engine itself gives backwards
    // ("١٢/٢/٢٠٢٢ في ٢٤١ العدد" at this size), comes out in the order it is read.
    void aLineOfNumbersKeepsItsOrder()
    {
        TestHome home;
        const QString file = write(QDir(home.path()).filePath(u"scan.png"_s),
            TestScans::png(TestScans::page(
                {u"العدد ٣٤٥ في ١٢/٣/٢٠٢٣"_s, u"٠١٢٣٤٥٦٧٨٩"_s, u"ك/٧٧/٢٠٢٤ في (مديرية) [ب]"_s},
                {.pixelSize = 50})));
        const ReadText text = TextReader().read(file);
        const QString first = text.content.section(u'\n', 0, 0);
        QVERIFY2(QRegularExpression(u"^العدد [٠-٩]+ ف[يى] [٠-٩]+/[٠-٩]+/[٠-٩]+$"_s)
                     .match(first)
                     .hasMatch(),
            qPrintable(text.content));
    }

    // Every page of a PDF of pictures and of a multi-page TIFF is read; a PDF page that
    // carries text gives that text, not what a picture of it shows (here it shows nothing:
    // the text is white).
    void everyPageIsRead()
    {
        TestHome home;
        const QImage first = TestScans::page({u"الصفحة الأولى من الكتاب"_s});
        const QImage second = TestScans::page({u"الصفحة الثانية بتاريخ 2024/05/01"_s});
        TextReader reader;

        const ReadText pdf = reader.read(write(
            QDir(home.path()).filePath(u"scan.pdf"_s), TestScans::pdfOfPictures({first, second})));
        QCOMPARE(pdf.state, ReadText::State::Done);
        QCOMPARE(pdf.pages, 2);
        QVERIFY2(pdf.content.contains(u"الصفحة الأولى من الكتاب"_s), qPrintable(pdf.content));
        QVERIFY2(
            pdf.content.contains(u"الصفحة الثانية بتاريخ 2024/05/01"_s), qPrintable(pdf.content));
        // Pages apart by a page break, in their order.
        QVERIFY(pdf.content.indexOf(u"الأولى"_s) < pdf.content.indexOf(u'\f'));
        QVERIFY(pdf.content.indexOf(u'\f') < pdf.content.indexOf(u"الثانية"_s));

        const ReadText tiff = reader.read(
            write(QDir(home.path()).filePath(u"scan.tif"_s), TestScans::tiff({first, second})));
        QCOMPARE(tiff.state, ReadText::State::Done);
        QCOMPARE(tiff.pages, 2);
        QVERIFY2(tiff.content.contains(u"الثانية"_s), qPrintable(tiff.content));

        // Lines of Arabic and numbers, which a PDF keeps in the order they were drawn. Typed
        // into an Arabic line, "2026-12-15" is printed "15-12-2026" (the numbers take the
        // line's direction), and is read as printed.
        const ReadText layer = reader.read(write(QDir(home.path()).filePath(u"text.pdf"_s),
            TestScans::pdfWithText(
                {u"نص مكتوب في ملف PDF رقم 2024"_s, u"يسري العقد حتى يوم 2026-12-15 فقط"_s},
                Qt::white)));
        QCOMPARE(layer.state, ReadText::State::Done);
        QCOMPARE(
            layer.content, u"نص مكتوب في ملف PDF رقم 2024\nيسري العقد حتى يوم 15-12-2026 فقط"_s);
    }

    // Nothing a clerk attaches stops the reading: each bad file is recorded with its reason.
    void badFilesAreRecordedNotFatal_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("reason");
        QByteArray damagedPng = TestScans::png(TestScans::page({u"نص"_s}));
        damagedPng.truncate(200);
        QTest::newRow("empty file")
            << QByteArray() << int(ReadText::State::Failed) << u"الملف فارغ."_s;
        QTest::newRow("damaged picture")
            << damagedPng << int(ReadText::State::Failed) << u"الصورة تالفة."_s;
        QTest::newRow("damaged pdf")
            << QByteArray("%PDF-1.4\nnot really a pdf") << int(ReadText::State::Failed)
            << u"ملف PDF تالف أو لا يُقرأ."_s;
        QTest::newRow("other type")
            << QByteArray("PK\x03\x04 a word processor's file") << int(ReadText::State::NotReadable)
            << u"نوع الملف لا يُقرأ نصه."_s;
    }
    void badFilesAreRecordedNotFatal()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, state);
        QFETCH(QString, reason);
        TestHome home;
        TextReader reader;
        const ReadText text
            = reader.read(write(QDir(home.path()).filePath(u"attachment"_s), bytes));
        QCOMPARE(int(text.state), state);
        QCOMPARE(text.reason, reason);
        QVERIFY(text.content.isEmpty());
    }

    void aProtectedPdfIsRecorded()
    {
        TestHome home;
        const QString plain
            = write(QDir(home.path()).filePath(u"plain.pdf"_s), TestScans::pdfWithText({u"سري"_s}));
        const QString locked = QDir(home.path()).filePath(u"locked.pdf"_s);
        QCOMPARE(QProcess::execute(u"mutool"_s,
                     {u"clean"_s, u"-E"_s, u"aes-128"_s, u"-U"_s, u"secret"_s, u"-O"_s, u"owner"_s,
                         plain, locked}),
            0);
        const ReadText text = TextReader().read(locked);
        QCOMPARE(text.state, ReadText::State::Failed);
        QCOMPARE(text.reason, u"الملف محمي بكلمة مرور."_s);
    }

    // A picture beyond the pixel budget is read scaled down; pages past the limit are noted.
    void limitsScaleAndCut()
    {
        TestHome home;
        const QImage page = TestScans::page({u"الصفحة الأولى من الكتاب"_s});
        TextReader reader({.pages = 1, .pixels = 6'000'000});
        const ReadText big
            = reader.read(write(QDir(home.path()).filePath(u"big.png"_s), TestScans::png(page)));
        QCOMPARE(big.state, ReadText::State::Done);
        QVERIFY2(big.content.contains(u"الصفحة الأولى"_s), qPrintable(big.content));
        QVERIFY(big.reason.isEmpty());

        const ReadText cut = reader.read(write(QDir(home.path()).filePath(u"long.pdf"_s),
            TestScans::pdfOfPictures({page, page, page})));
        QCOMPARE(cut.state, ReadText::State::Done);
        QCOMPARE(cut.pages, 1);
        QCOMPARE(cut.reason, u"قُرئت أول 1 صفحة من 3؛ لم تُقرأ البقية."_s);
    }

    // A letter is found by a word that only its scan holds: in the global search (which says
    // so, with the words around it), in the register's filter (not in the reply's choice of
    // letter) and, for a document, in the documents' filter.
    void aWordOnlyInTheScanFindsTheRecord()
    {
        openArchive();
        const qint64 letter = letterWithScan(u"1"_s, u"موضوع عام"_s, u"incoming/1.png"_s,
            TestScans::png(TestScans::page(letterLines)));
        const QString documentScan = u"documents/d.png"_s;
        write(QDir(AppFiles::root()).filePath(documentScan),
            TestScans::png(TestScans::page({u"شهادة تقدير للموظف المتميز"_s})));
        const qint64 document = await(db().documents().add(Row {{u"category"_s, u"أخرى"_s},
            {u"title"_s, u"وثيقة"_s}, {u"filePath"_s, documentScan}, {u"createdAt"_s, u"2024"_s}}));

        ReadingQueue queue(db());
        QCOMPARE(readAll(queue), 2);
        await(db().searchIndexSettled());
        QVERIFY(await(db().searchIndexReady()));

        // Typed with other forms of the letters than printed: "اعتياديه" for "اعتيادية".
        const Rows found = await(db().searchAll(u"اجازة اعتياديه"_s));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().integer(u"id"_s), letter);
        const QString excerpt = found.first().text(u"excerpt"_s);
        QVERIFY2(excerpt.contains(u"إجازة اعتيادية"_s), qPrintable(excerpt));
        QVERIFY(excerpt.size() < 120);

        // Found through its own columns, a letter has no excerpt.
        const Rows own = await(db().searchAll(u"موضوع عام"_s));
        QCOMPARE(own.size(), 1);
        QVERIFY(own.first().text(u"excerpt"_s).isEmpty());

        const Rows register_ = await(db().letters(true).list(u"الخدمة المدنية"_s, 50));
        QCOMPARE(register_.size(), 1);
        // The choice of the letter a reply answers goes by its number, subject and party only:
        // a letter whose scan quotes another's number is not offered for it.
        QVERIFY(await(db().letters(true).choices(u"الخدمة المدنية"_s, 50)).isEmpty());
        QCOMPARE(await(db().letters(true).choices(u"موضوع"_s, 50)).size(), 1);
        const Rows documents = await(db().documents().list(u"المتميز"_s, 50));
        QCOMPARE(documents.size(), 1);
        QCOMPARE(documents.first().integer(u"id"_s), document);
        QVERIFY(
            await(db().searchAll(u"المتميز"_s)).first().text(u"excerpt"_s).contains(u"المتميز"_s));
        // Two letters, too short for the index's trigrams, still looked for in the text.
        QCOMPARE(await(db().letters(true).list(u"ك/"_s, 50)).size(), 1);
    }

    // A queue stopped after its first file (the program closed, the power cut) leaves that
    // text kept and the rest unread; the next run reads only the rest. A file that is no
    // longer in the archive folder is passed over; one whose content changed is read again.
    void aStoppedQueueResumes()
    {
        openArchive();
        const QByteArray scan = TestScans::png(TestScans::page({u"كتاب أول"_s}));
        letterWithScan(u"1"_s, u"أ"_s, u"incoming/1.png"_s, scan);
        letterWithScan(
            u"2"_s, u"ب"_s, u"incoming/2.png"_s, TestScans::png(TestScans::page({u"كتاب ثان"_s})));
        letterWithScan(
            u"3"_s, u"ج"_s, u"incoming/3.png"_s, TestScans::png(TestScans::page({u"كتاب ثالث"_s})));
        const QString engine = TextReader::engine();
        QCOMPARE(await(db().texts().unreadCount(engine)), 3);

        {
            ReadingQueue first(db());
            connect(&first, &ReadingQueue::textRead, &first, [&first] { first.stop(); });
            QCOMPARE(readAll(first), 1);
        }
        QCOMPARE(await(db().texts().unreadCount(engine)), 2);
        // Newest first: letter 3 was read.
        const auto third = await(db().texts().of(u"incoming/3.png"_s));
        QVERIFY(third);
        const QString readAt = third->text(u"readAt"_s);

        QFile::remove(QDir(AppFiles::root()).filePath(u"incoming/2.png"_s));
        ReadingQueue second(db());
        QCOMPARE(readAll(second), 1);
        QCOMPARE(await(db().texts().of(u"incoming/3.png"_s))->text(u"readAt"_s), readAt);
        QVERIFY(await(db().texts().of(u"incoming/1.png"_s))
                    ->text(u"content"_s)
                    .contains(u"كتاب أول"_s));
        QVERIFY(!await(db().texts().of(u"incoming/2.png"_s)));

        // The first file's content changes (its fingerprint is the archive's record of it).
        const QString changed = QDir(AppFiles::root()).filePath(u"incoming/1.png"_s);
        write(changed, TestScans::png(TestScans::page({u"كتاب معدل"_s})));
        await(db().files().record(u"incoming/1.png"_s, *FilePrint::of(changed)));
        ReadingQueue third_(db());
        QCOMPARE(readAll(third_), 1);
        QVERIFY(
            await(db().texts().of(u"incoming/1.png"_s))->text(u"content"_s).contains(u"معدل"_s));

        // Its content no longer the one fingerprinted (changed behind the archive's back, as
        // the archive check reports): read once, not at every start.
        await(db().files().record(u"incoming/1.png"_s, FilePrint {QString(64, u'0'), 1}));
        for (int expected : {1, 0}) {
            ReadingQueue again(db());
            QCOMPARE(readAll(again), expected);
        }

        // Asked to read again, a file is unread until it is.
        await(db().texts().readAgain(u"incoming/3.png"_s));
        // And the missing file.
        QCOMPARE(await(db().texts().unreadCount(engine)), 2);
    }
};

QTEST_MAIN(ReadingTest)
#include "tst_reading.moc"
