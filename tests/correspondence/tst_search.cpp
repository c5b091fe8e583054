#include "app_harness.h"
#include "core/card_list.h"
#include "core/field_frame.h"
#include "correspondence/search_page.h"
#include "data/app_database.h"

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
    row.set(u"createdAt"_s, u"2024"_s);
    if (table == Table::Employees) row.set(u"updatedAt"_s, u"2024"_s);
    await(db().insert(table, row));
}

// Types the text and presses Enter; waits for the answer when a search starts.
void searchFor(SearchPage *page, const QString &text)
{
    QSignalSpy loading(page, &SearchPage::loadingChanged);
    page->searchField()->setText(text);
    QTest::keyClick(page->searchField()->edit(), Qt::Key_Return);
    if (!text.trimmed().isEmpty())
        QTRY_VERIFY(!loading.isEmpty() && !loading.last().first().toBool());
}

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
    void initTestCase() { AppHarness::start(); }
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
        const CardListModel *cards = page->list()->cards();
        QCOMPARE(cards->rowCount(), 5);
        // Employees first (newest first), then incoming, outgoing, documents.
        QStringList lines;
        for (int i = 0; i < cards->rowCount(); ++i)
            lines.append(cards->card(i).initial + u"|"_s + cards->card(i).title + u"|"_s
                + cards->card(i).subtitle.join(u"/"_s));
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
        QCOMPARE(cards->rowCount(), 3);

        // After a search, no match says so, never the starting text again.
        searchFor(page, u"لا يوجد هذا"_s);
        QCOMPARE(shownState(page), u"لا توجد نتائج مطابقة."_s);
        AppHarness::shot(page, u"search-nothing"_s);
        searchFor(page, QString());
        QCOMPARE(shownState(page), u"لا توجد نتائج مطابقة."_s);

        // The button runs the same search.
        page->searchField()->setText(u"ناجي"_s);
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
        QCOMPARE(SearchPage::firstCharacter(u"👩‍💼 x"_s),
            u"👩‍💼"_s); // one emoji of two code points
        QCOMPARE(SearchPage::firstCharacter(QString()), QString());
    }
};

QTEST_MAIN(SearchTest)
#include "tst_search.moc"
