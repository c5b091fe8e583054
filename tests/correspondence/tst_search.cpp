/*
 * Drives the search page as a user would, by typing and pressing Enter or the button, and reads
 * the outcome from the visible labels and the card model. Rows are put into the database first,
 * then the page is opened and searched; waits for an answer go by loadingChanged, whose last value
 * is false once the search is over. One test walks through the page's states and the order of its
 * results, another compares the actions each role gets on a card. For the admin, some of those
 * actions are also triggered, through dialogs and the navigator and back to the results.
 */
#include "app_harness.h"
#include "core/button.h"
#include "core/card_list.h"
#include "core/field_frame.h"
#include "core/navigator.h"
#include "correspondence/book_form_dialog.h"
#include "correspondence/search_page.h"
#include "data/app_database.h"
#include "data/date_text.h"
#include "data/document_store.h"
#include "personnel/employee_details_page.h"
#include "personnel/expiry_dialog.h"
#include "shell/pages.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

AppDatabase &db()
{
    return AppDatabase::instance();
}

void add(Table table, Row row)
{
    // The stamps are filled in here so that callers name only the fields they test. Every row is
    // given the same createdAt, so this value cannot tell which of two rows is newer.
    row.set(u"createdAt"_s, u"2024"_s);
    if (table == Table::Employees) row.set(u"updatedAt"_s, u"2024"_s);
    await(db().insert(table, row));
}

// Types the text and presses Enter; waits for the answer when a search starts.
void searchFor(SearchPage *page, const QString &text)
{
    // The spy is set up before the key press, so even a search that ends quickly is recorded.
    // Blank text starts no search, and waiting for one would run into the timeout.
    QSignalSpy loading(page, &SearchPage::loadingChanged);
    page->searchField()->setText(text);
    QTest::keyClick(page->searchField()->edit(), Qt::Key_Return);
    if (!text.trimmed().isEmpty())
        QTRY_VERIFY(!loading.isEmpty() && !loading.last().first().toBool());
}

// Gives the text of the message label that is visible, else "list", or an empty string when
// neither a label nor the list shows.
QString shownState(SearchPage *page)
{
    for (const QString &name : {u"startText"_s, u"noResults"_s})
        if (QLabel *label = findVisible<QLabel>(page, name)) return label->text();
    return page->list()->isVisible() ? u"list"_s : QString();
}

} // namespace

class SearchTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AppHarness::start();
        Pages::all(); // the role table, as the shell gathers it
    }
    void init() { AppHarness::reset(); }

    void statesAndBlocks()
    {
        add(Table::Employees, {{u"fullName"_s, u"سامي ناجي"_s}, {u"employeeNo"_s, u"E-9"_s}});
        add(Table::IncomingBooks, {{u"bookNo"_s, u"1"_s}, {u"subject"_s, u"ترشيح سامي"_s}});
        add(Table::OutgoingBooks, {{u"bookNo"_s, u"2"_s}, {u"subject"_s, u"رد على سامي"_s}});
        add(Table::Documents, {{u"category"_s, u"أمر تعيين"_s}, {u"title"_s, u"تعيين سامي"_s}});
        add(Table::Employees, {{u"fullName"_s, u"سامي الأول"_s}});

        auto *page = new SearchPage;
        AppHarness::window(page);
        QTRY_COMPARE(QApplication::focusWidget(), page->searchField()->edit());
        QCOMPARE(shownState(page), u"ابدأ بإدخال عبارة البحث."_s);
        QVERIFY(page->findChild<QWidget *>(u"searchBar"_s)->width() <= 900);
        AppHarness::shot(page, u"search-start"_s);

        // Blank text starts nothing.
        QSignalSpy loading(page, &SearchPage::loadingChanged);
        searchFor(page, u"   "_s);
        QVERIFY(loading.isEmpty());
        QCOMPARE(shownState(page), u"ابدأ بإدخال عبارة البحث."_s);

        searchFor(page, u"سامي"_s);
        QCOMPARE(shownState(page), u"list"_s);
        // This pointer is read again after each later search, which relies on the list refilling
        // the same model instead of replacing it.
        const CardListModel *cards = page->list()->cards();
        QCOMPARE(cards->rowCount(), 5);
        // Employees first (newest first), then incoming, outgoing, documents.
        QStringList lines;
        for (int i = 0; i < cards->rowCount(); ++i)
            lines.append(cards->card(i).initial + u"|"_s + cards->card(i).title + u"|"_s
                + cards->card(i).subtitle.join(u"/"_s));
        // The initial matches the kind word that opens the subtitle, not the title: سامي ناجي has
        // م as in موظف. An employee without a number leaves that place empty, hence the two spaces
        // after the bullet in the first line.
        QCOMPARE(lines,
            (QStringList {u"م|سامي الأول|موظف •  - "_s, u"م|سامي ناجي|موظف • E-9 - "_s,
                u"و|ترشيح سامي|وارد • 1 - "_s, u"ص|رد على سامي|صادر • 2 - "_s,
                u"و|تعيين سامي|وثيقة • أمر تعيين - "_s}));
        // Results are for reading: no buttons, and Enter on a card does nothing.
        for (int i = 0; i < cards->rowCount(); ++i)
            QVERIFY(cards->card(i).actions.isEmpty());
        AppHarness::shot(page, u"search-results"_s);

        // One letter searches too.
        searchFor(page, u"ر"_s);
        // The letter ر is in both letters' subjects and in the document's category أمر تعيين,
        // though not in its title; neither employee has it.
        QCOMPARE(cards->rowCount(), 3);

        // After a search, no match says so, never the starting text again.
        searchFor(page, u"لا يوجد هذا"_s);
        QCOMPARE(shownState(page), u"لا توجد نتائج مطابقة."_s);
        AppHarness::shot(page, u"search-nothing"_s);
        searchFor(page, QString());
        QCOMPARE(shownState(page), u"لا توجد نتائج مطابقة."_s);

        // The button runs the same search.
        page->searchField()->setText(u"ناجي"_s);
        // The earlier searches left a final false in the spy; without clearing it, the wait below
        // would pass before the new answer came.
        loading.clear();
        page->searchButton()->click();
        QTRY_VERIFY(!loading.isEmpty() && !loading.last().first().toBool());
        QCOMPARE(cards->rowCount(), 1);
    }

    void firstCharacterIsWhatTheEyeSees()
    {
        QCOMPARE(SearchPage::firstCharacter(u"موظف"_s), u"م"_s);
        QCOMPARE(SearchPage::firstCharacter(u"صادر"_s), u"ص"_s);
        QCOMPARE(SearchPage::firstCharacter(u"مُدير"_s), u"مُ"_s); // with its mark
        // The first QChar alone would be half of a surrogate pair here, so the cut has to follow
        // whole visible characters.
        QCOMPARE(SearchPage::firstCharacter(u"👩‍💼 x"_s),
            u"👩‍💼"_s); // one emoji of two code points
        QCOMPARE(SearchPage::firstCharacter(QString()), QString());
    }

    // A result opens its record for a role that may open its page: an employee's file, a
    // letter's dialog, a document's file and expiry; for the others it stays for reading.
    void resultsOpenTheirRecord_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("actions"); // employee, incoming, outgoing, document
        // Each entry holds one card's action ids joined by spaces, in the order the card lists
        // them; an empty string is a card without actions.
        QTest::newRow("admin") << u"admin"_s
                               << QStringList {u"employee"_s, u"incoming"_s, u"outgoing"_s,
                                      u"file expiry"_s};
        QTest::newRow("hr") << u"hr"_s
                            << QStringList {u"employee"_s, QString(), QString(), u"file expiry"_s};
        QTest::newRow("correspondence")
            << u"correspondence"_s
            << QStringList {QString(), u"incoming"_s, u"outgoing"_s, u"file expiry"_s};
        QTest::newRow("viewer") << u"viewer"_s
                                << QStringList {QString(), QString(), QString(), QString()};
    }
    void resultsOpenTheirRecord()
    {
        QFETCH(QString, role);
        QFETCH(QStringList, actions);
        add(Table::Employees, {{u"fullName"_s, u"سامي ناجي"_s}});
        add(Table::IncomingBooks, {{u"bookNo"_s, u"41"_s}, {u"subject"_s, u"ترشيح سامي"_s}});
        add(Table::OutgoingBooks, {{u"bookNo"_s, u"42"_s}, {u"subject"_s, u"رد على سامي"_s}});
        add(Table::Documents,
            {{u"category"_s, u"أمر تعيين"_s}, {u"title"_s, u"تعيين سامي"_s},
                {u"filePath"_s, u"documents/1_x.pdf"_s}});
        AppHarness::login(AppHarness::addUser(u"u"_s, u"pw"_s, role));
        auto *page = new SearchPage;
        AppHarness::window(page);
        searchFor(page, u"سامي"_s);
        QStringList shown;
        for (int i = 0; i < page->list()->cards()->rowCount(); ++i) {
            QStringList ids;
            for (const CardAction &a : page->list()->cards()->card(i).actions)
                ids.append(a.id);
            shown.append(ids.join(u' '));
        }
        QCOMPARE(shown, actions);
        // The other roles lack some of the actions used below. From here cards are addressed by
        // index, in the order just compared: 0 employee, 1 incoming, 2 outgoing, 3 document.
        if (role != u"admin"_s) return;

        // The letter's dialog, with the letter; its save runs the search again.
        page->list()->trigger(1, u"incoming"_s);
        BookFormDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = page->window()->findChild<BookFormDialog *>()));
        QCOMPARE(dialog->textField(u"bookNo"_s)->text(), u"41"_s);
        // The new subject still contains سامي, so the repeated search finds the letter again and
        // it stays card 1.
        dialog->textField(u"subject"_s)->setText(u"ترشيح سامي للدورة"_s);
        QSignalSpy loading(page, &SearchPage::loadingChanged);
        dialog->saveButton()->click();
        QTRY_VERIFY(!page->window()->findChild<BookFormDialog *>());
        QTRY_VERIFY(!loading.isEmpty() && !loading.last().first().toBool());
        QCOMPARE(page->list()->cards()->card(1).title, u"ترشيح سامي للدورة"_s);

        // The document's expiry.
        page->list()->trigger(3, u"expiry"_s);
        ExpiryDialog *expiry = nullptr;
        QTRY_VERIFY((expiry = page->window()->findChild<ExpiryDialog *>()));
        // The document was added without an expiry date, so the field has to open with no value.
        QVERIFY(expiry->dateField()->value() == std::nullopt);
        expiry->findChild<QPushButton *>(u"cancelButton"_s)->click();
        QTRY_VERIFY(!page->window()->findChild<ExpiryDialog *>());

        // The employee's file, over the search; back, the results are still there.
        Navigator *nav = Navigator::of(page);
        page->list()->trigger(0, u"employee"_s);
        QTRY_VERIFY(qobject_cast<EmployeeDetailsPage *>(nav->top()));
        AppHarness::shot(nav->top(), u"search-opens-employee"_s);
        nav->pop(nav->top());
        // Popping must bring back the same page object, not a new one, with its four cards in
        // place and no search typed again.
        QTRY_COMPARE(nav->top(), page);
        QCOMPARE(page->list()->cards()->rowCount(), 4);
    }
};

QTEST_MAIN(SearchTest)
#include "tst_search.moc"
