#include "app_harness.h"
#include "core/async.h"
#include "core/field_frame.h"
#include "core/modal_overlay.h"
#include "core/read_text.h"
#include "data/app_database.h"
#include "data/app_files.h"
#include "data/letter_store.h"
#include "data/text_store.h"
#include "reading/reading_queue.h"
#include "reading/text_reader.h"
#include "test_scans.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

void letterWith(const QString &stored)
{
    await(AppDatabase::instance().letters(true).add(Row {{u"bookNo"_s, u"9"_s},
        {u"subject"_s, u"طلب"_s}, {u"attachmentPath"_s, stored}, {u"createdAt"_s, u"2024"_s}}));
}

} // namespace

// What the clerk sees of the reading: the line under an attachment, the text behind it, and
// the header's progress with its pause.
class ReadTextTest : public QObject
{
    Q_OBJECT

    QWidget *page = nullptr;
    std::unique_ptr<ReadingQueue> queue;

private slots:
    void initTestCase() { AppHarness::start(); }
    void init()
    {
        AppHarness::reset();
        queue = std::make_unique<ReadingQueue>(AppDatabase::instance());
        ReadingQueue::setCurrent(queue.get());
        page = new QWidget;
        new QVBoxLayout(page);
        AppHarness::window(page);
    }
    void cleanup() { queue.reset(); }

    // Unread, then read by the queue: the line follows by itself, and the text it opens is
    // the page's, searchable with Enter, with a way to have it read again.
    void theLineFollowsTheReadingAndOpensTheText()
    {
        const QString stored = AppHarness::store(u"incoming/1_كتاب.png"_s,
            TestScans::png(TestScans::page(
                {u"إلى السيد مدير الموارد البشرية المحترم"_s, u"م/ طلب إجازة اعتيادية"_s})));
        letterWith(stored);
        auto *line = new ReadTextLine;
        page->layout()->addWidget(line);
        QSignalSpy shown(line, &ReadTextLine::shown);
        line->setPath(stored);
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(line->stateText(), u"لم يُقرأ نص المرفق بعد."_s);
        auto *open = line->findChild<QPushButton *>(u"readTextButton"_s);
        QVERIFY(!open->isEnabled());

        QCOMPARE(await(queue->runOnce()), 1);
        QTRY_COMPARE(shown.size(), 2);
        QCOMPARE(line->stateText(), u"قُرئ نص المرفق (صفحة واحدة)."_s);
        QVERIFY(open->isEnabled());
        AppHarness::shot(page->window(), u"read-text-line"_s);

        QTest::mouseClick(open, Qt::LeftButton);
        ReadTextDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = page->window()->findChild<ReadTextDialog *>()));
        QVERIFY(dialog->textView()->toPlainText().contains(u"مدير الموارد البشرية"_s));
        QVERIFY(dialog->textView()->isReadOnly());
        auto *find = dialog->findChild<TextField *>(u"findInText"_s);
        QTRY_VERIFY(find->edit()->hasFocus());
        find->edit()->insert(u"الموارد"_s);
        QTest::keyClick(find->edit(), Qt::Key_Return);
        // Found and selected; the dialog stays open.
        QCOMPARE(dialog->textView()->textCursor().selectedText(), u"الموارد"_s);
        QVERIFY(ModalOverlay::current(page->window()));
        AppHarness::shot(page->window(), u"read-text-dialog"_s);
        find->edit()->clear();
        find->edit()->insert(u"غير موجود هنا"_s);
        QTest::keyClick(find->edit(), Qt::Key_Return);
        QCOMPARE(dialog->findChild<QLabel *>(u"findState"_s)->text(), u"غير موجود"_s);

        // Read again: unread until the queue reads it, and asked for first.
        dialog->findChild<QPushButton *>(u"readAgain"_s)->click();
        QTRY_COMPARE(queue->total(), 1);
        QCOMPARE(await(AppDatabase::instance().texts().unreadCount(TextReader::engine())), 1);
        dialog->findChild<QPushButton *>(u"closeButton"_s)->click();
        QTRY_VERIFY(!ModalOverlay::current(page->window()));
    }

    // A file that could not be read says why.
    void aFailureIsSaid()
    {
        const QString stored = AppHarness::store(
            u"incoming/2_تالف.png"_s, TestScans::png(TestScans::page({u"نص"_s})).left(300));
        letterWith(stored);
        QCOMPARE(await(queue->runOnce()), 1);
        auto *line = new ReadTextLine;
        page->layout()->addWidget(line);
        QSignalSpy shown(line, &ReadTextLine::shown);
        line->setPath(stored);
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(line->stateText(), u"تعذّرت قراءة نص المرفق: الصورة تالفة."_s);
    }

    // Paused before it starts, the queue waits and the header says so; the button resumes it.
    void theHeaderShowsAndPausesTheReading()
    {
        letterWith(AppHarness::store(
            u"incoming/3_كتاب.png"_s, TestScans::png(TestScans::page({u"كتاب للقراءة"_s}))));
        auto *indicator = new ReadingIndicator(queue.get());
        page->layout()->addWidget(indicator);
        QVERIFY(indicator->isHidden());
        queue->setPaused(true);
        QVERIFY(!indicator->isHidden());
        auto *label = indicator->findChild<QLabel *>(u"readingProgress"_s);
        QVERIFY(label->text().startsWith(u"قراءة المرفقات متوقفة"_s));
        AppHarness::shot(page->window(), u"reading-paused"_s);

        bool finished = false;
        launch(
            [](ReadingQueue *q, bool &done) -> QCoro::Task<> {
                co_await q->runOnce();
                done = true;
            }(queue.get(), finished),
            u"reading"_s);
        QTest::mouseClick(indicator->findChild<QToolButton *>(u"readingPause"_s), Qt::LeftButton);
        QVERIFY(!queue->paused());
        QTRY_VERIFY_WITH_TIMEOUT(finished, 20000);
        QCOMPARE(queue->done(), 1);
        QVERIFY(indicator->isHidden());
        QVERIFY(await(AppDatabase::instance().texts().of(u"incoming/3_كتاب.png"_s)));
    }

    // While a file of several pages is read, the header says the page being read and the
    // letter the file is attached to, page after page.
    void theHeaderSaysThePageBeingRead()
    {
        const QString stored = AppHarness::store(u"incoming/4_كتاب.tif"_s,
            TestScans::tiff({TestScans::page({u"الصفحة الأولى"_s}),
                TestScans::page({u"الصفحة الثانية"_s}), TestScans::page({u"الصفحة الثالثة"_s})}));
        await(AppDatabase::instance().letters(true).add(Row {{u"bookNo"_s, u"ق/45/2024"_s},
            {u"subject"_s, u"طلب"_s}, {u"attachmentPath"_s, stored}, {u"createdAt"_s, u"2024"_s}}));
        auto *indicator = new ReadingIndicator(queue.get());
        page->layout()->addWidget(indicator);
        auto *label = indicator->findChild<QLabel *>(u"readingProgress"_s);
        // Each text the header takes, the marks that keep numbers in their order aside.
        QStringList said;
        connect(queue.get(), &ReadingQueue::progressChanged, label, [label, &said] {
            QString text = label->text();
            text.removeIf([](QChar c) { return c.unicode() >= 0x2066 && c.unicode() <= 0x2069; });
            if (said.isEmpty() || said.last() != text) said.append(text);
        });
        QCOMPARE(await(queue->runOnce()), 1);
        for (const QString &number : {u"1"_s, u"2"_s, u"3"_s})
            QVERIFY2(
                said.contains(
                    u"قراءة المرفقات: صفحة %1 من 3 — الكتاب الوارد رقم ق/45/2024"_s.arg(number)),
                qPrintable(said.join(u'\n')));
        QVERIFY(said.indexOf(u"قراءة المرفقات: صفحة 1 من 3 — الكتاب الوارد رقم ق/45/2024"_s)
            < said.indexOf(u"قراءة المرفقات: صفحة 3 من 3 — الكتاب الوارد رقم ق/45/2024"_s));
    }
};

QTEST_MAIN(ReadTextTest)
#include "tst_read_text.moc"
