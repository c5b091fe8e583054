/*
 * Checks how the dashboard arranges its five tiles and when its counts change. The column rule is
 * tested first by itself, as a function of width, then through a page shown in a window, where
 * rows are worked out from the tiles' geometry. The counts are tested against the database: a
 * loaded page keeps its old figures after an insert until the refresh button is clicked. The
 * harness reset runs before each test, and the expected figures count on that starting state.
 */
#include "app_harness.h"
#include "correspondence/dashboard_page.h"
#include "data/app_database.h"

#include <QFrame>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

class DashboardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AppHarness::start(); }
    void init() { AppHarness::reset(); }

    void columnsByWidth_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        // Each breakpoint belongs to the wider layout: 1100 still gives four columns and 1099.9
        // gives two, 700 gives two and 699.9 gives one.
        QTest::newRow("1400") << 1400.0 << 4;
        QTest::newRow("1100") << 1100.0 << 4;
        QTest::newRow("1099.9") << 1099.9 << 2;
        QTest::newRow("700") << 700.0 << 2;
        QTest::newRow("699.9") << 699.9 << 1;
        QTest::newRow("320") << 320.0 << 1;
    }
    void columnsByWidth()
    {
        QFETCH(double, width);
        QFETCH(int, columns);
        QCOMPARE(ColumnGridLayout::columnsFor(width, DashboardPage::tileBreakpoints), columns);
    }

    void tilesWrapInReadingOrder_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<QList<int>>(
            "rowOfTile"); // employees, incoming, outgoing, documents, users
        // A tile's row is its index divided by the number of columns: with two columns the fifth
        // tile, index 4, lands in row 2.
        QTest::newRow("four columns") << 1400 << QList<int> {0, 0, 0, 0, 1};
        QTest::newRow("two columns") << 900 << QList<int> {0, 0, 1, 1, 2};
        QTest::newRow("one column") << 600 << QList<int> {0, 1, 2, 3, 4};
    }
    void tilesWrapInReadingOrder()
    {
        QFETCH(int, windowWidth);
        QFETCH(QList<int>, rowOfTile);
        auto *page = new DashboardPage;
        AppHarness::window(page, windowWidth, 900);
        QTRY_VERIFY(page->hasCounts());
        QTRY_VERIFY(page->findChild<QFrame *>(u"tile_users"_s)->isVisible());
        QList<QRect> rects;
        for (const char *key : {"employees", "incoming", "outgoing", "documents", "users"})
            rects.append(
                page->findChild<QFrame *>(u"tile_"_s + QString::fromLatin1(key))->geometry());
        // Distinct tops are numbered in order of first appearance, so tiles with the same top
        // share a row: tops 10, 10, 80, 80, 150 would give rows 0, 0, 1, 1, 2.
        QList<int> tops;
        for (const QRect &r : rects)
            if (!tops.contains(r.top())) tops.append(r.top());
        QList<int> rows;
        for (const QRect &r : rects)
            rows.append(int(tops.indexOf(r.top())));
        QCOMPARE(rows, rowOfTile);
        // Right to left: the first tile of a row is the rightmost.
        if (rowOfTile[1] == 0) QVERIFY(rects[0].left() > rects[1].left());
        if (rowOfTile == QList<int> {0, 1, 2, 3, 4}) {
            QWidget *body = page->findChild<QFrame *>(u"tile_users"_s)->parentWidget();
            QCOMPARE(rects[0].width(), body->width());
        }
        if (windowWidth == 1400) AppHarness::shot(page, u"dashboard-1400"_s);
    }

    void countsAndRefresh()
    {
        auto *page = new DashboardPage;
        AppHarness::window(page);
        QTRY_VERIFY(page->hasCounts());
        const QStringList keys
            = {u"employees"_s, u"incoming"_s, u"outgoing"_s, u"documents"_s, u"users"_s};
        QStringList shown;
        for (const QString &key : keys)
            shown.append(page->countText(key));
        QCOMPARE(shown, (QStringList {u"0"_s, u"0"_s, u"0"_s, u"0"_s, u"1"_s}));

        // Registering a letter changes nothing until "تحديث" is pressed.
        await(AppDatabase::instance().insert(Table::IncomingBooks,
            Row {{u"bookNo"_s, u"12"_s}, {u"subject"_s, u"طلب"_s}, {u"createdAt"_s, u"2024"_s}}));
        // Any reload the insert set off would have been answered before this round trip.
        await(AppDatabase::instance().count(Table::Users));
        QCOMPARE(page->countText(u"incoming"_s), u"0"_s);
        page->findChild<QToolButton *>(u"refreshButton"_s)->click();
        // The new count may arrive after the click has returned, so it is polled for instead of
        // compared at once.
        QTRY_COMPARE(page->countText(u"incoming"_s), u"1"_s);
        QVERIFY(page->hasCounts());
    }
};

QTEST_MAIN(DashboardTest)
#include "tst_dashboard.moc"
