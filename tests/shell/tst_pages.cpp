// The role table, as the pages that the feature folders declare make it: each role sees
// exactly the pages it always saw, and the navigation keeps its order.
#include "data/session.h"
#include "shell/pages.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The expected keys in navigation order. initTestCase compares them as an ordered list, so adding,
// dropping or moving a page fails there; the role tests use them as the full set of keys to ask
// about.
const QStringList allKeys = {u"dashboard"_s, u"followup"_s, u"incoming"_s, u"outgoing"_s,
    u"employees"_s, u"archive"_s, u"inbox"_s, u"search"_s, u"reports"_s, u"users"_s, u"audit"_s,
    u"backup"_s, u"settings"_s, u"server"_s, u"about"_s};

} // namespace

class PagesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Collecting the pages gives the session its role table.
        QStringList keys;
        for (const PageEntry &page : Pages::all())
            keys.append(page.key);
        QCOMPARE(keys, allKeys);
    }
    // Qt Test runs this before each test function and each data row, so the user set by one row is
    // gone before the next.
    void init() { Session::setUser(std::nullopt); }

    void nobodyLoggedInSeesTheViewersPages()
    {
        // With no user the id is empty, yet role() still answers "viewer", and can() follows that
        // role.
        QVERIFY(!Session::userId());
        QCOMPARE(Session::userName(), u"غير معروف"_s);
        QCOMPARE(Session::role(), u"viewer"_s);
        QVERIFY(Session::can(u"search"_s));
        QVERIFY(!Session::can(u"employees"_s));
    }

    void pagesOfEachRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("allowed");
        QTest::newRow("admin") << u"admin"_s << allKeys;
        QTest::newRow("hr") << u"hr"_s
                            << QStringList {u"dashboard"_s, u"followup"_s, u"employees"_s,
                                   u"archive"_s, u"inbox"_s, u"search"_s, u"reports"_s, u"backup"_s,
                                   u"about"_s};
        QTest::newRow("correspondence")
            << u"correspondence"_s
            << QStringList {u"dashboard"_s, u"followup"_s, u"incoming"_s, u"outgoing"_s,
                   u"archive"_s, u"inbox"_s, u"search"_s, u"reports"_s, u"about"_s};
        QTest::newRow("viewer") << u"viewer"_s
                                << QStringList {
                                       u"dashboard"_s, u"search"_s, u"reports"_s, u"about"_s};
        // Role names match exactly, and a user whose role is unknown or empty gets no page at all;
        // the fallback to the viewer's pages is for having no user.
        QTest::newRow("case differs") << u"Admin"_s << QStringList();
        QTest::newRow("unknown role") << u"manager"_s << QStringList();
        QTest::newRow("empty role") << u""_s << QStringList();
    }
    void pagesOfEachRole()
    {
        QFETCH(QString, role);
        QFETCH(QStringList, allowed);
        Session::setUser(Row {{u"id"_s, qint64(9)}, {u"fullName"_s, u"سعاد"_s}, {u"role"_s, role}});
        QCOMPARE(Session::userId(), qint64(9));
        QCOMPARE(Session::userName(), u"سعاد"_s);
        QCOMPARE(Session::role(), role);
        // Checks both directions: for "hr", 9 of the 15 keys must be allowed and the other 6
        // refused.
        for (const QString &key : allKeys)
            QVERIFY2(Session::can(key) == allowed.contains(key), qPrintable(key));
        // An admin is allowed even a key that no page declares, while the other roles are refused
        // it.
        QCOMPARE(Session::can(u"no-such-page"_s), role == u"admin"_s);
    }
};

QTEST_MAIN(PagesTest)
#include "tst_pages.moc"
