/*
 * Drives the follow-up page, its PDF printing and the dashboard tiles through real widgets and
 * stores. A test seeds letters and documents with dates counted from today, logs in as a role,
 * opens the page and compares the card titles, pills and tab texts with the expected ones. Records
 * go in before the page or home screen is built, so the first load already finds them. Loading,
 * dialogs and printing are asynchronous, so results are awaited with the QTRY macros. Printed
 * bytes land in a printer object that the tests share and that is emptied before each one.
 */
#include "app_harness.h"
#include "core/button.h"
#include "core/card_list.h"
#include "core/field_frame.h"
#include "core/modal_overlay.h"
#include "correspondence/book_form_dialog.h"
#include "correspondence/dashboard_page.h"
#include "data/app_database.h"
#include "data/date_text.h"
#include "data/document_store.h"
#include "data/follow_up.h"
#include "data/letter_store.h"
#include "data/settings_store.h"
#include "followup/follow_up_page.h"
#include "pdf_text.h"
#include "personnel/expiry_dialog.h"
#include "reports/print_service.h"
#include "shell/home_screen.h"
#include "shell/pages.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

AppDatabase &db()
{
    return AppDatabase::instance();
}

// Midnight of the day that lies `fromToday` days from now, as the text the stores take; negative
// is past. Reckoned from the current date, so the expected pills hold whatever day the tests run.
QString day(int fromToday)
{
    return DateText::midnight(QDate::currentDate().addDays(fromToday));
}

// Adds a letter that awaits a reply and returns its id. The letter's own date is put 20 days
// before the reply date: due at -3, it is dated -23, which the subtitle test relies on.
qint64 awaiting(const QString &number, int dueFromToday, const QString &status = u"جديد"_s)
{
    return await(db().letters(true).add(
        Row {{u"bookNo"_s, number}, {u"subject"_s, u"موضوع الكتاب "_s + number},
            {u"fromEntity"_s, u"وزارة التخطيط"_s}, {u"status"_s, status},
            {u"priority"_s, u"عاجل"_s}, {u"bookDate"_s, day(dueFromToday - 20)},
            {u"createdAt"_s, u"2024"_s}},
        {.replyDue = day(dueFromToday)}));
}

// Adds a document that expires `fromToday` days from now and returns its id. The expiry is an
// argument of its own, not a field of the row. The category matters because the lead time can be
// set per category.
qint64 expiring(const QString &title, int fromToday, const QString &category = u"وثيقة شخصية"_s)
{
    return await(db().documents().add(
        Row {{u"category"_s, category}, {u"title"_s, title}, {u"createdAt"_s, u"2024"_s}},
        day(fromToday)));
}

// Takes the place of the print service, so that a print job ends in memory, where a test can read
// it. `jobs` gathers the names of all jobs since the last init(), while `pdf` holds the bytes of
// the latest one alone.
class CapturingPrinter : public PrintService
{
public:
    QStringList jobs;
    QByteArray pdf;
    QCoro::Task<> present(QWidget *, QString name, QByteArray bytes) override
    {
        // Nothing is awaited between the two assignments, so a test that sees the new job's name
        // also finds its bytes in `pdf`.
        jobs.append(name);
        pdf = bytes;
        co_return;
    }
};

FollowUpPage *openPage()
{
    auto *page = new FollowUpPage;
    AppHarness::window(page);
    // A failure here ends the whole run: QVERIFY returns without a value, so it cannot be used in
    // a function that returns a pointer.
    if (!QTest::qWaitFor([page] { return !page->isLoading() && page->today().isValid(); }))
        qFatal("the follow-up lists never loaded");
    return page;
}

// Titles in the order of the cards, so one comparison checks both which entries are listed and how
// they are sorted.
QStringList titles(FollowUpPage *page)
{
    QStringList out;
    for (int i = 0; i < page->list()->cards()->rowCount(); ++i)
        out.append(page->list()->cards()->card(i).title);
    return out;
}

QStringList pills(FollowUpPage *page)
{
    QStringList out;
    for (int i = 0; i < page->list()->cards()->rowCount(); ++i)
        out.append(page->list()->cards()->card(i).pill);
    return out;
}

} // namespace

class FollowUpTest : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturingPrinter> printer = std::make_shared<CapturingPrinter>();

private slots:
    void initTestCase()
    {
        AppHarness::start();
        // Installed once for all tests and shared with them; init() therefore empties this same
        // object and must not replace it.
        PrintService::set(printer);
        // The role table, as the shell gathers it at start.
        Pages::all();
    }
    // Qt Test runs this before each data row as well as each plain test. The exact counts in the
    // tabs and tiles, and the reuse of the user name "u", depend on it.
    void init()
    {
        AppHarness::reset();
        printer->jobs.clear();
        printer->pdf.clear();
    }

    // Each role sees the lists of what it may open: the letters' with the registers, the
    // documents' with the archive.
    void listsOfEachRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("tabs");
        // The counts follow from the two records the test adds: a reply due at -2 is late, none is
        // due in the coming week, and a document at +3 is expiring.
        const QStringList all
            = {u"ردود متأخرة (1)"_s, u"ردود مستحقة هذا الأسبوع (0)"_s, u"وثائق تنتهي (1)"_s};
        QTest::newRow("admin") << u"admin"_s << all;
        QTest::newRow("correspondence") << u"correspondence"_s << all;
        QTest::newRow("hr") << u"hr"_s << QStringList {u"وثائق تنتهي (1)"_s};
    }
    void listsOfEachRole()
    {
        QFETCH(QString, role);
        QFETCH(QStringList, tabs);
        awaiting(u"1"_s, -2);
        expiring(u"بطاقة"_s, 3);
        AppHarness::login(AppHarness::addUser(u"u"_s, u"pw"_s, role));
        FollowUpPage *page = openPage();
        QStringList shown;
        for (FollowUpPage::List list : page->lists())
            shown.append(page->tab(list)->text());
        QCOMPARE(shown, tabs);
        // The first list it sees is the one shown.
        QCOMPARE(page->current(), page->lists().first());
        QCOMPARE(page->list()->cards()->rowCount(), 1);
    }

    // The lists in order of urgency, with how late or near each entry is; a letter opened
    // from its list and answered leaves it; a document renewed from its list leaves it.
    void listsInOrderOfUrgency()
    {
        AppHarness::login(AppHarness::addUser(u"u"_s, u"pw"_s, u"admin"_s));
        // Added before the letter that is nine days late, yet expected after it, so the order
        // cannot come from the order of insertion.
        awaiting(u"5"_s, -5);
        const qint64 nine = awaiting(u"9"_s, -9);
        // At 30 days late it would head the list; its completed status alone keeps it out.
        awaiting(u"done"_s, -30, u"مكتمل"_s);
        // These three mark the bounds of the week: a reply due today and one due in 6 days are
        // listed, one due in 7 is not.
        awaiting(u"today"_s, 0);
        awaiting(u"six"_s, 6);
        awaiting(u"week"_s, 7);
        // Contracts get a lead time of 10 days, so the one expiring in 11 stays out. The identity
        // card at 12 days is of another category and is listed under that category's own lead,
        // which the passport at 31 days exceeds.
        await(db().settings().set({{FollowUp::leadKey(u"عقد"_s), u"10"_s}}, u"مهل"_s));
        expiring(u"عقد منتهٍ"_s, -3, u"عقد"_s);
        const qint64 card = expiring(u"بطاقة وطنية"_s, 12);
        expiring(u"عقد بعيد"_s, 11, u"عقد"_s);
        expiring(u"جواز بعيد"_s, 31);

        FollowUpPage *page = openPage();
        QCOMPARE(page->current(), FollowUpPage::List::LateReplies);
        QCOMPARE(titles(page), (QStringList {u"9 — موضوع الكتاب 9"_s, u"5 — موضوع الكتاب 5"_s}));
        QCOMPARE(pills(page), (QStringList {u"متأخر 9 أيام"_s, u"متأخر 5 أيام"_s}));
        QCOMPARE(page->list()->cards()->card(0).pillTone, Card::Tone::Error);
        AppHarness::shot(page, u"follow-up-late"_s);

        page->tab(FollowUpPage::List::RepliesDue)->click();
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(pills(page), (QStringList {u"يُستحق اليوم"_s, u"يُستحق بعد 6 أيام"_s}));
        // Chooses the list by its text key rather than by its tab; the tab must follow and be
        // checked.
        page->showSection(u"expiring"_s);
        QVERIFY(page->tab(FollowUpPage::List::Expiring)->isChecked());
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(titles(page), (QStringList {u"عقد منتهٍ"_s, u"بطاقة وطنية"_s}));
        QCOMPARE(pills(page), (QStringList {u"منتهي منذ 3 أيام"_s, u"ينتهي بعد 12 يوماً"_s}));
        AppHarness::shot(page, u"follow-up-expiring"_s);

        // Renewed from the list: the new expiry is far, and the document leaves it.
        page->list()->trigger(1, u"expiry"_s);
        ExpiryDialog *expiry = nullptr;
        // The macro evaluates the search again until the dialog appears, and the assignment keeps
        // what it found. The same pattern serves the letter's dialog below.
        QTRY_VERIFY((expiry = page->window()->findChild<ExpiryDialog *>()));
        expiry->dateField()->setValue(day(400));
        expiry->saveButton()->click();
        QTRY_VERIFY(!page->window()->findChild<ExpiryDialog *>());
        // Not loading is also true before the reload has begun, so the wait asks for the new
        // titles too. Only the contract that expired 3 days ago remains.
        QTRY_VERIFY(!page->isLoading() && titles(page) == QStringList {u"عقد منتهٍ"_s});
        QCOMPARE(page->tab(FollowUpPage::List::Expiring)->text(), u"وثائق تنتهي (1)"_s);
        Q_UNUSED(card);

        // Opened from the list and completed: no longer late.
        page->showList(FollowUpPage::List::LateReplies);
        QTRY_VERIFY(!page->isLoading() && titles(page).size() == 2);
        page->list()->trigger(0, u"open"_s);
        BookFormDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = page->window()->findChild<BookFormDialog *>()));
        // Row 0 is the letter nine days late; the id shows that the dialog opened that very letter
        // and not a blank form.
        QCOMPARE(dialog->savedId(), nine);
        QCOMPARE(dialog->dateField(u"replyDue"_s)->value(), day(-9));
        dialog->choiceField(u"status"_s)->setValue(u"مكتمل"_s);
        dialog->saveButton()->click();
        QTRY_VERIFY(!page->window()->findChild<BookFormDialog *>());
        QTRY_VERIFY(!page->isLoading() && titles(page).size() == 1);
        // The tab's count must fall along with the cards: of the two late letters, the one five
        // days late is left.
        QCOMPARE(page->tab(FollowUpPage::List::LateReplies)->text(), u"ردود متأخرة (1)"_s);
    }

    // A late letter's line gives its party, date and priority in the register's form; what
    // the letter lacks is left out with its separator, not shown as "—" between dots.
    void aLateLettersLineSaysWhatItHas()
    {
        AppHarness::login(AppHarness::addUser(u"u"_s, u"pw"_s, u"admin"_s));
        awaiting(u"full"_s, -3);
        // This letter has no date and no priority, and its party is a single space, which must
        // count as missing just as an absent value does.
        await(db().letters(true).add(
            Row {{u"bookNo"_s, u"bare"_s}, {u"subject"_s, u"بلا تفاصيل"_s},
                {u"fromEntity"_s, u" "_s}, {u"status"_s, u"جديد"_s}, {u"createdAt"_s, u"2024"_s}},
            {.replyDue = day(-2)}));
        FollowUpPage *page = openPage();
        QCOMPARE(
            titles(page), (QStringList {u"full — موضوع الكتاب full"_s, u"bare — بلا تفاصيل"_s}));
        const CardListModel *cards = page->list()->cards();
        // The date is 20 days before the reply date of -3, hence -23; `left(10)` keeps the date
        // and drops the time.
        QCOMPARE(cards->card(0).subtitle.first(),
            u"من: وزارة التخطيط • "_s + isolated(day(-23).left(10)) + u" • الأولوية: عاجل"_s);
        // With party, date and priority all missing, the line is empty, without a stray separator;
        // the reply date still stands on the last line.
        QCOMPARE(cards->card(1).subtitle.first(), QString());
        QCOMPARE(cards->card(1).subtitle.last(), u"موعد الرد: "_s + isolated(day(-2).left(10)));
    }

    // Each list prints as an Arabic PDF with what it shows, most urgent first.
    void eachListPrints()
    {
        AppHarness::login(AppHarness::addUser(u"u"_s, u"pw"_s, u"admin"_s));
        awaiting(u"ك/77"_s, -4);
        awaiting(u"ك/78"_s, -1);
        expiring(u"بطاقة وطنية"_s, -2);
        FollowUpPage *page = openPage();
        page->printButton()->click();
        QTRY_COMPARE(printer->jobs.size(), 1);
        QCOMPARE(printer->jobs.first(), u"المتابعة — ردود متأخرة.pdf"_s);
        PdfText::keep(printer->pdf, u"follow-up-late"_s);
        const PdfText late = PdfText::read(printer->pdf);
        QCOMPARE(late.pages, 1);
        QVERIFY(late.text.contains(u"المتابعة — ردود متأخرة"_s));
        // One day late has its own wording, without a numeral; the two days of the expired
        // document below take the Arabic dual.
        QVERIFY(late.text.contains(u"متأخر يوم واحد"_s));
        // The latest first (a reader gives the number's digits and letters in its own order).
        QVERIFY(late.text.indexOf(u"ك77"_s) >= 0);
        // The numbers are looked for without their slash, since only the order of the two letters
        // matters here.
        QVERIFY(late.text.indexOf(u"ك77"_s) < late.text.indexOf(u"ك78"_s));

        page->showList(FollowUpPage::List::Expiring);
        // The button is awaited as well as the loading, since a click on a disabled button does
        // nothing.
        QTRY_VERIFY(!page->isLoading() && page->printButton()->isEnabled());
        page->printButton()->click();
        // `jobs` still holds the first print, so the second makes two.
        QTRY_COMPARE(printer->jobs.size(), 2);
        const PdfText documents = PdfText::read(printer->pdf);
        QVERIFY(documents.text.contains(u"بطاقة وطنية"_s));
        QVERIFY(documents.text.contains(u"منتهي منذ يومين"_s));
        // Nothing listed, nothing to print.
        page->showList(FollowUpPage::List::RepliesDue);
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(page->rows(FollowUpPage::List::RepliesDue).isEmpty());
        QVERIFY(!page->printButton()->isEnabled());
    }

    // The dashboard's tiles count each list for the roles that see it, and open it.
    void dashboardTilesOpenTheirList_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("tiles");
        QTest::newRow("admin") << u"admin"_s
                               << QStringList {u"lateReplies"_s, u"repliesDue"_s, u"expiring"_s};
        QTest::newRow("hr") << u"hr"_s << QStringList {u"expiring"_s};
        QTest::newRow("viewer") << u"viewer"_s << QStringList();
    }
    void dashboardTilesOpenTheirList()
    {
        QFETCH(QString, role);
        QFETCH(QStringList, tiles);
        // Gives one late reply, two due within the week and one expiring document, the counts
        // checked below.
        awaiting(u"1"_s, -1);
        awaiting(u"2"_s, 2);
        awaiting(u"3"_s, 3);
        expiring(u"بطاقة"_s, 1);
        AppHarness::login(AppHarness::addUser(u"u"_s, u"pw"_s, role));
        auto *home = new HomeScreen;
        AppHarness::window(home, 1400, 900);
        auto *dashboard = qobject_cast<DashboardPage *>(home->page(u"dashboard"_s));
        QTRY_VERIFY(dashboard->hasCounts());
        QStringList shown;
        // Looks the tiles up by object name in a fixed order, so `shown` compares directly with
        // the role's expected list.
        for (const QString &key : {u"lateReplies"_s, u"repliesDue"_s, u"expiring"_s})
            if (dashboard->findChild<QFrame *>(u"tile_"_s + key)) shown.append(key);
        QCOMPARE(shown, tiles);
        // A role without tiles has nothing to count or open, and the later steps take the first
        // and last of `tiles`.
        if (tiles.isEmpty()) return;
        if (role == u"admin"_s) {
            QCOMPARE(dashboard->countText(u"lateReplies"_s), u"1"_s);
            QCOMPARE(dashboard->countText(u"repliesDue"_s), u"2"_s);
            AppHarness::shot(home, u"dashboard-follow-up"_s);
        }
        QCOMPARE(dashboard->countText(u"expiring"_s), u"1"_s);

        // A document renewed elsewhere: shown again, the dashboard says so.
        home->select(int(home->items().size()) - 1); // another page
        // The test added a single document, so the first row is the one to renew. The change goes
        // straight to the store, past any page.
        const qint64 id
            = await(db().documents().list(QString(), 1)).first().integer(u"id"_s).value();
        await(db().documents().setExpiry(id, u"بطاقة"_s, day(100)));
        // Coming back to the dashboard must bring the new count: 100 days away, the document is no
        // longer expiring.
        home->select(0);
        QTRY_COMPARE(dashboard->countText(u"expiring"_s), u"0"_s);

        // Reached with Tab from the page's buttons, in reading order; opened with Enter.
        auto *refresh = dashboard->findChild<QToolButton *>(u"refreshButton"_s);
        refresh->setFocus();
        QTest::keyClick(refresh, Qt::Key_Tab);
        // One Tab from the refresh button must land on the first tile the role has: late replies
        // for the administrator, expiring documents for "hr".
        QCOMPARE(QApplication::focusWidget(),
            dashboard->findChild<QFrame *>(u"tile_"_s + tiles.first()));
        // The last tile is the expiring documents' for both roles that get this far, so the checks
        // after Enter hold for either.
        QFrame *tile = dashboard->findChild<QFrame *>(u"tile_"_s + tiles.last());
        tile->setFocus();
        QTest::keyClick(tile, Qt::Key_Return);
        auto *followUp = qobject_cast<FollowUpPage *>(home->currentPage());
        QVERIFY(followUp);
        QCOMPARE(followUp->current(), FollowUpPage::List::Expiring);
        // The document was renewed: nothing expiring is left to list.
        QTRY_VERIFY(!followUp->isLoading() && followUp->list()->cards()->rowCount() == 0);
        // Only the administrator's row has the late replies' tile; for "hr" the lookup would give
        // null.
        if (role == u"admin"_s) {
            home->select(0);
            QTest::mouseClick(
                dashboard->findChild<QFrame *>(u"tile_lateReplies"_s), Qt::LeftButton);
            // The tile must lead to the same page object as before, now switched to the other
            // list, and not to a second page.
            QCOMPARE(home->currentPage(), followUp);
            QCOMPARE(followUp->current(), FollowUpPage::List::LateReplies);
        }
    }
};

// Supplies main() with an application object and runs the slots. The moc output is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(FollowUpTest)
#include "tst_follow_up.moc"
