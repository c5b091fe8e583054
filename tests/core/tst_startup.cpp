#include "core/startup.h"
#include "data/app_database.h"
#include "data/app_files.h"
#include "data/app_identity.h"
#include "test_home.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QTest>

using namespace Qt::StringLiterals;

class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    void archiveFolderFailureStopsBeforeTheDatabase()
    {
        TestHome home;
        AppIdentity::apply();
        // A file where the Documents folder should be: the archive folder cannot be made.
        QDir(home.path()).rmdir(u"Documents"_s);
        QFile blocker(QDir(home.path()).filePath(u"Documents"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        QVERIFY(!errorText([] { await(startDataLayer()); }).isEmpty());
        QVERIFY(AppDatabase::instance().path().isEmpty());
        QVERIFY(!QDir(home.dataFolder()).exists());
    }

    void firstAndLaterStarts()
    {
        TestHome home;
        AppIdentity::apply();
        await(startDataLayer());
        QCOMPARE(AppFiles::root(), home.archiveRoot());
        QVERIFY(QDir(home.archiveRoot()).exists());
        QCOMPARE(AppDatabase::instance().path(), QDir(home.dataFolder()).filePath(u"archive.db"_s));
        QVERIFY(home.dataFolder().endsWith(u"/Mizfar/Mizfar/employee_archive_system"_s));
        QCOMPARE(await(AppDatabase::instance().count(Table::Users)), 1);
        // The warm-up leaves no connection of its own behind, nor does the search index's
        // build once it has finished: only the worker's remains.
        await(AppDatabase::instance().searchIndexSettled());
        QCOMPARE(QSqlDatabase::connectionNames().size(), 1);

        // The archive folder deleted between runs comes back, empty; the database is kept.
        QVERIFY(QDir(home.archiveRoot()).removeRecursively());
        await(startDataLayer());
        QVERIFY(QDir(home.archiveRoot()).exists());
        QCOMPARE(await(AppDatabase::instance().count(Table::Users)), 1);
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "tst_startup.moc"
