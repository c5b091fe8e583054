// The list page's options and its keyboard, on a small page whose rows the test hands over
// when it chooses, so every state between a load's start and its end can be looked at.
#include "app_harness.h"
#include "core/async.h"
#include "core/card_list.h"
#include "core/field_frame.h"
#include "core/record_list_page.h"
#include "data/app_database.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPromise>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

class HeldPage : public RecordListPage
{
public:
    explicit HeldPage(Options options)
        : RecordListPage(std::move(options), nullptr)
    {
        start();
    }
    // A load still waiting gets an empty answer, as the database would give one.
    ~HeldPage() override
    {
        if (pending) answer(0);
    }

    using RecordListPage::start;

    // Answers the load that is waiting.
    void answer(int count)
    {
        Rows rows;
        for (int i = count; i > 0; --i)
            rows.append(Row {{u"id"_s, qint64(i)}, {u"name"_s, u"سجل %1"_s.arg(i)}});
        auto promise = std::move(pending);
        promise->addResult(rows);
        promise->finish();
    }

    std::shared_ptr<QPromise<Rows>> pending;
    QStringList searches;
    QList<std::pair<qint64, QString>> acted;

protected:
    QFuture<Rows> fetch(const QString &search) override
    {
        searches.append(search);
        pending = std::make_shared<QPromise<Rows>>();
        pending->start();
        return pending->future();
    }
    Card cardOf(const Row &row) const override
    {
        Card card;
        card.title = row.text(u"name"_s);
        card.icon = u"description"_s;
        card.actions
            = {{u"open"_s, u"open_in_new"_s, u"فتح"_s}, {u"delete"_s, u"delete"_s, u"حذف"_s, true}};
        return card;
    }
    void add() override { }
    void act(const Row &row, const QString &action) override
    {
        acted.append({*row.integer(u"id"_s), action});
    }
};

QWidget *shownBody(RecordListPage *page)
{
    return page->findChild<QStackedWidget *>()->currentWidget();
}

bool showsList(RecordListPage *page)
{
    return shownBody(page)->isAncestorOf(page->list());
}

} // namespace

class RecordListTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AppHarness::start(); }
    void init() { AppHarness::reset(); }

    void reloadShowsTheSpinnerOrKeepsTheList_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::newRow("spinner") << false;
        QTest::newRow("keep the list") << true;
    }
    void reloadShowsTheSpinnerOrKeepsTheList()
    {
        QFETCH(bool, keep);
        auto *page = new HeldPage({.title = u"قائمة"_s,
            .emptyText = u"لا شيء"_s,
            .reload = keep ? RecordListPage::Reload::KeepList : RecordListPage::Reload::Spinner});
        AppHarness::window(page);
        // The first load has nothing to keep: the indicator shows either way.
        QVERIFY(page->isLoading());
        QVERIFY(!showsList(page));
        page->answer(3);
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(showsList(page));

        page->start();
        QVERIFY(page->isLoading()); // the rows are held back until answer()
        QCOMPARE(showsList(page), keep);
        QCOMPARE(page->list()->model()->rowCount(), 3);
        page->answer(5);
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->list()->model()->rowCount(), 5);
        QVERIFY(showsList(page));
    }

    // A page kept alive out of sight reads its rows again when it comes back after its table
    // changed, with the search text it holds; a list cut at its limit says so.
    void reloadsWhenShownAfterAChangeAndNotesTheLimit()
    {
        auto *page = new HeldPage({.title = u"قائمة"_s,
            .searchHint = u"بحث..."_s,
            .rowLimit = 3,
            .tables = {Table::Documents}});
        auto *stack = new QStackedWidget;
        auto *elsewhere = new QWidget;
        stack->addWidget(page);
        stack->addWidget(elsewhere);
        AppHarness::window(stack);
        page->answer(3);
        QTRY_VERIFY(!page->isLoading());
        auto *note = page->findChild<QLabel *>(u"limitNote"_s);
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), u"يعرض أحدث 3 سجل؛ استخدم البحث للوصول إلى غيرها"_s);
        page->searchField()->edit()->setText(u"أمر"_s);

        // Nothing changed: coming back reads nothing.
        stack->setCurrentWidget(elsewhere);
        stack->setCurrentWidget(page);
        QCOMPARE(page->searches.size(), 1);
        QVERIFY(!page->isLoading());

        // A document written elsewhere: the page reads again, with its search text.
        stack->setCurrentWidget(elsewhere);
        await(AppDatabase::instance().insert(Table::Documents,
            Row {{u"category"_s, u"أمر"_s}, {u"title"_s, u"جديد"_s}, {u"createdAt"_s, u"2024"_s}}));
        QCOMPARE(page->searches.size(), 1); // not while out of sight
        stack->setCurrentWidget(page);
        QCOMPARE(page->searches, (QStringList {QString(), u"أمر"_s}));
        page->answer(2);
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(!note->isVisible());
        QCOMPARE(page->searchField()->text(), u"أمر"_s);
        stack->setCurrentWidget(elsewhere);
        stack->setCurrentWidget(page);
        QCOMPARE(page->searches.size(), 2);
    }

    // Rows of another search start at the top, where the newest are; the same search read
    // again (after an edit) keeps the place the clerk scrolled to.
    void aNewSearchStartsAtTheTop()
    {
        auto *page = new HeldPage({.title = u"قائمة"_s, .searchHint = u"بحث..."_s});
        AppHarness::window(page, 800, 500);
        page->answer(200);
        QTRY_VERIFY(!page->isLoading());
        QScrollBar *bar = page->list()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        const int scrolled = bar->value();
        QVERIFY(scrolled > 0);

        launch(page->load(), u"reload"_s); // the same rows again
        page->answer(200);
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(bar->value(), scrolled);

        page->searchField()->edit()->setText(u"سجل"_s);
        launch(page->load(), u"search"_s);
        page->answer(150);
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(bar->value(), 0);
    }

    void headerHasOnlyWhatThePageAsks()
    {
        auto *extra = new QPushButton(u"طباعة القائمة"_s);
        auto *bare = new HeldPage({.title = u"سجل"_s, .extraActions = {extra}});
        AppHarness::window(bare);
        QVERIFY(!bare->searchField());
        QVERIFY(!bare->findChild<QPushButton *>(u"addButton"_s));
        QVERIFY(extra->isVisible());
        QCOMPARE(bare->searches, QStringList {QString()});
        bare->answer(0);
        QTRY_VERIFY(!bare->isLoading());
        QCOMPARE(shownBody(bare)->objectName(), u"emptyText"_s);

        auto *full = new HeldPage({.title = u"سجل"_s,
            .searchHint = u"بحث..."_s,
            .addText = u"إضافة"_s,
            .addIcon = u"add"_s,
            .rowLimit = 1000});
        AppHarness::window(full);
        QVERIFY(full->searchField());
        QVERIFY(full->findChild<QPushButton *>(u"addButton"_s));
        QCOMPARE(full->rowLimit(), 1000);
        full->answer(0);
        full->searchField()->edit()->setText(u"  كتاب "_s);
        QTest::keyClick(full->searchField()->edit(), Qt::Key_Return);
        QCOMPARE(full->searches, (QStringList {QString(), u"كتاب"_s}));
    }

    // A card line cut with "…" shows whole under the pointer; one that fits has no tooltip.
    void cutCardLinesShowWholeOnHover()
    {
        auto *view = new CardListView;
        const QString subject = QString(40, QChar(u'م')) + u" "_s + QString(200, QChar(u'ع'));
        view->cards()->setCards(
            {Card {.title = subject, .subtitle = {u"قصير"_s}, .icon = u"description"_s}});
        auto *page = new QWidget;
        (new QVBoxLayout(page))->addWidget(view);
        AppHarness::window(page, 1000, 560);
        const QRect card = view->visualRect(view->model()->index(0, 0));
        const auto lines = CardDelegate::textLines(
            card.adjusted(0, 0, -1, -10), view->cards()->card(0), view->layoutDirection());
        QCOMPARE(lines.size(), 2);
        const auto hover = [view](const QRect &where) {
            QHelpEvent help(
                QEvent::ToolTip, where.center(), view->viewport()->mapToGlobal(where.center()));
            QApplication::sendEvent(view->viewport(), &help);
        };
        hover(lines.at(0).rect);
        QTRY_COMPARE(QToolTip::text(), subject);
        hover(lines.at(1).rect);
        QTRY_VERIFY(!QToolTip::isVisible() || QToolTip::text() != subject);
    }

    void cardsWorkFromTheKeyboard()
    {
        auto *page = new HeldPage({.title = u"قائمة"_s});
        AppHarness::window(page);
        page->answer(3);
        QTRY_VERIFY(!page->isLoading());
        CardListView *list = page->list();
        list->setFocus();
        QCOMPARE(list->currentIndex().row(), 0); // focus lands on the first card
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), 1);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(page->acted, (QList<std::pair<qint64, QString>> {{2, u"open"_s}}));

        // Shift+F10 offers every action of the card; the destructive one is among them.
        QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = list->findChild<QMenu *>()) && menu->isVisible());
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions().at(1)->text(), u"حذف"_s);
        menu->actions().at(1)->trigger();
        QCOMPARE(page->acted.last(), (std::pair<qint64, QString> {2, u"delete"_s}));
    }
};

QTEST_MAIN(RecordListTest)
#include "tst_record_list.moc"
