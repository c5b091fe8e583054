#include "app_error.h"
#include "instance_lock.h"
#include "small_volume.h"
#include "test_home.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A second process holding a lock of the data folder until it is killed.
class Holder
{
public:
    explicit Holder(const QString &folder, const QStringList &extra = {})
    {
        _process.start(QString::fromUtf8(LOCK_HOLDER), QStringList {folder} + extra);
        // "held" is printed once the lock is taken: nothing is assumed before.
        _held = _process.waitForReadyRead(30000) && _process.readAll().startsWith("held");
    }
    ~Holder() { kill(); }
    bool held() const { return _held; }
    // As a crash or a power cut ends it: no clean-up of its own.
    void kill()
    {
        if (_process.state() == QProcess::NotRunning) return;
        _process.kill();
        _process.waitForFinished(30000);
    }

private:
    QProcess _process;
    bool _held = false;
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

class LocksTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> _home;
    QString _folder;

private slots:
    void init()
    {
        _home = std::make_unique<TestHome>();
        _folder = _home->dataFolder();
        QDir().mkpath(_folder);
    }
    void cleanup() { _home.reset(); }

    // Whatever a crash, a power cut or another computer left in the file, a lock that nobody
    // holds is taken.
    void leftContentsDoNotLockAnyoneOut_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("zero-filled") << QByteArray(4096, '\0');
        QTest::newRow("garbage") << QByteArray("\xff\xfe garbage \x01\x02", 14);
        QTest::newRow("a process on another computer") << QByteArray("4242 other-pc\n");
        QTest::newRow("this computer, a process long gone") << QByteArray("999999 localhost\n");
    }
    void leftContentsDoNotLockAnyoneOut()
    {
        QFETCH(QByteArray, contents);
        const QString path = QDir(_folder).filePath(InstanceLock::fileName());
        writeFile(path, contents);
        // Left by another account, or made read-only: the lock is what counts.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadOther));
        InstanceLock lock(_folder);
        QVERIFY2(lock.acquired(), qPrintable(lock.refusal()));
        QCOMPARE(lock.refusal(), QString());
    }

    void aLiveHolderKeepsItAndAKilledOneFreesIt()
    {
        Holder other(_folder);
        QVERIFY(other.held());
        {
            InstanceLock lock(_folder);
            QVERIFY(!lock.acquired());
            QVERIFY(lock.heldElsewhere());
            QCOMPARE(lock.refusal(), InstanceLock::heldMessage());
        }
        // The holder's text is information, readable while it runs.
        QFile text(QDir(_folder).filePath(InstanceLock::fileName()));
        QVERIFY(text.open(QIODevice::ReadOnly));
        QVERIFY(!text.readAll().isEmpty());
        other.kill();
        InstanceLock after(_folder);
        QVERIFY2(after.acquired(), qPrintable(after.refusal()));
    }

    // Backups and checks read together; a restore replaces alone, and waits for none of them.
    void readersShareAndAReplacerIsAlone()
    {
        {
            Holder reading(_folder, {u"reading"_s});
            QVERIFY(reading.held());
            WorkLock alsoReading(_folder, WorkLock::Work::Reading);
            QVERIFY(alsoReading.acquired());
            WorkLock replacing(_folder, WorkLock::Work::Replacing);
            QVERIFY(!replacing.acquired());
            QVERIFY2(
                replacing.refusal().contains(u"نسخ احتياطي"_s), qPrintable(replacing.refusal()));
        }
        WorkLock replacing(_folder, WorkLock::Work::Replacing);
        QVERIFY(replacing.acquired());
        WorkLock reading(_folder, WorkLock::Work::Reading);
        QVERIFY(!reading.acquired());
        QVERIFY2(reading.refusal().contains(u"استعادة"_s), qPrintable(reading.refusal()));
    }

    // A lock file that cannot be written (a read-only medium, another account's file) takes
    // the lock all the same: the text is information, the lock is what counts.
    void aLockFileThatCannotBeWrittenIsTaken()
    {
        if (!SmallVolume::available()) QSKIP("mounting a small file system needs root");
        const QString folder = QDir(_home->path()).filePath(u"read-only"_s);
        SmallVolume volume(folder, 64 * 1024);
        QVERIFY(volume.isMounted());
        writeFile(QDir(folder).filePath(InstanceLock::fileName()), "4242 other-pc\n");
        QVERIFY(volume.makeReadOnly());
        InstanceLock lock(folder);
        QVERIFY2(lock.acquired(), qPrintable(lock.refusal()));
        Holder other(folder);
        QVERIFY(!other.held());
    }

    // A disk so full that not even the lock's file can be made is said to be full, not taken
    // for another Mizfar.
    void aFullDiskIsSaidToBeFull()
    {
        if (!SmallVolume::available()) QSKIP("mounting a small file system needs root");
        const QString folder = QDir(_home->path()).filePath(u"full"_s);
        SmallVolume volume(folder, 64 * 1024, 1);
        QVERIFY(volume.isMounted());
        InstanceLock lock(folder);
        QVERIFY(!lock.acquired());
        QVERIFY(!lock.heldElsewhere());
        QVERIFY2(lock.refusal().contains(AppError::reason(AppError::Kind::DiskFull)),
            qPrintable(lock.refusal()));
    }
};

QTEST_GUILESS_MAIN(LocksTest)
#include "tst_locks.moc"
