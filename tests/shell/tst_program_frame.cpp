#include "access/login_screen.h"
#include "admin/recovery_page.h"
#include "app_harness.h"
#include "core/async.h"
#include "core/message_bar.h"
#include "data/app_database.h"
#include "data/app_files.h"
#include "data/backup_places.h"
#include "shell/program_frame.h"
#include "side_connection.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

AppDatabase &db()
{
    return AppDatabase::instance();
}

class FakePicker : public FilePicker
{
public:
    std::optional<PickedFile> answer;
    QCoro::Task<std::optional<PickedFile>> pickFile(
        const QString &, FileType, const QString &) override
    {
        co_return answer;
    }
};

// The program's window: the frame alone, started as the program starts it.
ProgramFrame *startProgram()
{
    auto *frame = new ProgramFrame;
    AppHarness::window(frame);
    launch(frame->start(), u"start-up"_s);
    return frame;
}

RecoveryPage *recoveryOf(ProgramFrame *frame)
{
    return qobject_cast<RecoveryPage *>(frame->current());
}

// The program started on a database file that is no database at all.
ProgramFrame *startOnJunk()
{
    await(db().close());
    {
        QFile junk(db().path());
        if (!junk.open(QIODevice::WriteOnly | QIODevice::Truncate)) return nullptr;
        junk.write(QByteArray("not a database\n").repeated(300));
    }
    return startProgram();
}

void overwrite(const QString &path, qint64 offset, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    f.seek(offset);
    f.write(bytes);
}

} // namespace

class ProgramFrameTest : public QObject
{
    Q_OBJECT

    FakePicker _picker;
    QString _backups;

private slots:
    void initTestCase()
    {
        AppHarness::start();
        AppFiles::setPicker(&_picker);
        _backups = QDir(AppHarness::home().path()).filePath(u"نسخ"_s);
        QDir().mkpath(_backups);
    }
    void init()
    {
        AppHarness::reset();
        // Past the welcome pages: the gate leads to the login screen.
        QFile marker(AppHarness::archiveFile(u".welcome_completed"_s));
        QVERIFY(marker.open(QIODevice::WriteOnly));
    }

    void aSoundArchiveStartsTheProgram()
    {
        ProgramFrame *frame = startProgram();
        QTRY_VERIFY(frame->findChild<LoginScreen *>());
        QVERIFY(!recoveryOf(frame));
    }

    // A database that does not open at all: no login is possible, so the window offers the
    // restore, which takes the backup without opening the damaged file, and the program then
    // starts from the restored archive.
    void aDatabaseThatDoesNotOpenIsRestoredFromTheWindow()
    {
        const QString good = await(db().backupDatabase(_backups, AppFiles::root()));
        ProgramFrame *frame = startOnJunk();
        QVERIFY(frame);
        QTRY_VERIFY(recoveryOf(frame));
        RecoveryPage *page = recoveryOf(frame);
        QCOMPARE(page->reasonLabel()->text(), u"قاعدة البيانات تالفة"_s);
        QVERIFY(page->restoreButton()->isVisible());
        QVERIFY(page->restoreButton()->hasFocus());
        AppHarness::shot(frame, u"recovery-page"_s);

        _picker.answer = PickedFile {good, {}, {}};
        page->restoreButton()->click();
        pressInPanel(frame->window(), u"استعادة"_s);
        QTRY_VERIFY(frame->findChild<LoginScreen *>());
        checkRestored(frame);
    }

    // The folder of the last backup made is known even when the database is not: the page
    // names the newest sound backup there and restores it at once.
    void theNewestSoundBackupIsOffered()
    {
        const QString good = await(db().backupDatabase(_backups, AppFiles::root()));
        BackupPlaces::remember(db().dataFolder(), good);
        // A later file that is no backup at all is passed over.
        {
            QFile junk(QDir(_backups).filePath(u"archive_full_backup_2099-01-01T00-00-00.zip"_s));
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write("not a zip");
        }
        ProgramFrame *frame = startOnJunk();
        QVERIFY(frame);
        QTRY_VERIFY(recoveryOf(frame));
        RecoveryPage *page = recoveryOf(frame);
        QTRY_VERIFY(!page->isLooking());
        QVERIFY(page->restoreFoundButton()->isVisible());
        QVERIFY2(page->foundLabel()->text().contains(QDir::toNativeSeparators(good)),
            qPrintable(page->foundLabel()->text()));
        AppHarness::shot(frame, u"recovery-page-found"_s);
        page->restoreFoundButton()->click();
        pressInPanel(frame->window(), u"استعادة"_s);
        QTRY_VERIFY(frame->findChild<LoginScreen *>());
        checkRestored(frame);
    }

    void checkRestored(ProgramFrame *frame)
    {
        QVERIFY(!recoveryOf(frame));
        QCOMPARE(await(db().count(Table::Users)), 1);
        // The login screen is not all the clerk is told: the restore is said to have worked,
        // and where the archive as it was is kept, until the clerk closes the message.
        MessageBar *bar = MessageBar::of(frame);
        QTRY_VERIFY(bar->isShowing());
        QVERIFY2(bar->text().startsWith(u"تمت الاستعادة بنجاح."_s), qPrintable(bar->text()));
        QVERIFY2(bar->text().contains(u"كما كان قبل الاستعادة في:"_s), qPrintable(bar->text()));
        QVERIFY(bar->showing()->stays);
        QVERIFY(bar->isVisible());
        AppHarness::shot(frame, u"recovery-restored"_s);
        bar->dismiss();
    }

    // Damaged pages that opening does not touch: the program shows, and SQLite's own check,
    // run beside it, puts the recovery page in its place at once, instead of lists that come
    // up empty while the counts are right.
    void damagedPagesFoundAfterTheStart()
    {
        {
            SideConnection side(db().path());
            QCOMPARE(side.exec(u"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                               "WHERE x < 300) INSERT INTO employees (fullName, createdAt, "
                               "updatedAt) SELECT 'موظف في سجل طويل يملأ الصفحات ' || x, '2024', "
                               "'2024' FROM n"_s),
                QString());
        }
        await(db().close());
        overwrite(db().path(), 5 * 4096, QByteArray(2 * 4096, '\x5a'));
        ProgramFrame *frame = startProgram();
        QTRY_VERIFY(recoveryOf(frame));
        QVERIFY(recoveryOf(frame)->restoreButton());
        QCOMPARE(recoveryOf(frame)->reasonLabel()->text(), u"قاعدة البيانات تالفة"_s);
        // Put right for the tests after this one.
        await(db().exclusive([](const QString &path) { QFile::remove(path); }));
    }

    // When the archive folder cannot be made, a restore would have nowhere to go: the page says
    // why and offers none.
    void anArchiveFolderFailureOffersNoRestore()
    {
        const QString documents = AppHarness::home().documents();
        const QString aside = documents + u".aside"_s;
        QVERIFY(QDir().rename(documents, aside));
        {
            QFile blocker(documents);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        ProgramFrame *frame = startProgram();
        QTRY_VERIFY(recoveryOf(frame));
        QVERIFY(!recoveryOf(frame)->restoreButton());
        QVERIFY(QFile::remove(documents));
        QVERIFY(QDir().rename(aside, documents));
    }
};

QTEST_MAIN(ProgramFrameTest)
#include "tst_program_frame.moc"
