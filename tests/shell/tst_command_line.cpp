#include "instance_lock.h"
#include "side_connection.h"
#include "test_home.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Result
{
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

class CommandLineTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> _home;

    // Where the program keeps its data under this home, as it names the folder itself.
    QString dataFolder() const
    {
        return _home->path() + u"/.local/share/Mizfar/Mizfar/employee_archive_system"_s;
    }
    QString archiveRoot() const { return _home->path() + u"/Documents/employee_archive_files"_s; }

    Result mizfar(const QStringList &arguments)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, _home->path());
        env.insert(u"TMPDIR"_s, _home->path() + u"/tmp"_s);
        env.remove(u"XDG_DATA_HOME"_s);
        env.remove(u"XDG_CONFIG_HOME"_s);
        env.remove(u"DISPLAY"_s); // a scheduled task has no desktop
        env.remove(u"QT_QPA_PLATFORM"_s);
        env.remove(u"MIZFAR_DEBUG"_s);
        p.setProcessEnvironment(env);
        p.start(QString::fromUtf8(MIZFAR_BINARY), arguments);
        if (!p.waitForFinished(120000)) return {};
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(p.readAllStandardError()).trimmed()};
    }

    // The first value of a statement's answer in the program's database.
    QVariant scalar(const QString &sql)
    {
        return SideConnection(dataFolder() + u"/archive.db"_s).value(sql);
    }

private slots:
    void init() { _home = std::make_unique<TestHome>(); }
    void cleanup() { _home.reset(); }

    void backupVerifyAndRestoreWithoutTheWindow()
    {
        const QString out = _home->path() + u"/نسخ ليلية"_s;
        QDir().mkpath(out);
        const Result backup = mizfar({u"--backup"_s, out});
        QCOMPARE(backup.exitCode, 0);
        QVERIFY2(backup.out.startsWith(out + u"/archive_full_backup_"_s), qPrintable(backup.out));
        QVERIFY(QFile::exists(backup.out));
        QCOMPARE(scalar(u"SELECT details FROM audit_log WHERE action = 'نسخ احتياطي'"_s).toString(),
            u"تم إنشاء نسخة كاملة: "_s + backup.out);

        const Result verified = mizfar({u"--verify-backup"_s, backup.out});
        QCOMPARE(verified.exitCode, 0);

        // A change after the backup, and a session that the restore must end.
        QVERIFY(scalar(
            u"INSERT INTO employees (fullName, createdAt, updatedAt) VALUES ('لاحق', '2024', '2024')"_s)
                    .isValid());
        QFile session(archiveRoot() + u"/.active_session.json"_s);
        QVERIFY(session.open(QIODevice::WriteOnly));
        session.close();
        QFile welcome(archiveRoot() + u"/.welcome_completed"_s);
        QVERIFY(welcome.open(QIODevice::WriteOnly));
        welcome.close();

        const Result unconfirmed = mizfar({u"--restore"_s, backup.out});
        QCOMPARE(unconfirmed.exitCode, 1);
        QVERIFY(unconfirmed.err.contains(u"--yes"_s));
        QCOMPARE(scalar(u"SELECT count(*) FROM employees"_s).toInt(), 1);

        const Result restored = mizfar({u"--restore"_s, backup.out, u"--yes"_s});
        QCOMPARE(restored.exitCode, 0);
        QCOMPARE(scalar(u"SELECT count(*) FROM employees"_s).toInt(), 0);
        QVERIFY(!QFile::exists(archiveRoot() + u"/.active_session.json"_s));
    }

    void failuresSayWhyAndExitOne()
    {
        const QString bad = _home->path() + u"/تالف.zip"_s;
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a zip at all");
        f.close();
        const Result verify = mizfar({u"--verify-backup"_s, bad});
        QCOMPARE(verify.exitCode, 1);
        // The reason alone, without the program's diagnostics.
        QVERIFY2(
            verify.err.startsWith(u"Exception: ملف النسخة غير صالح"_s), qPrintable(verify.err));
        QCOMPARE(verify.err.count(u'\n'), 0);
        const Result restore = mizfar({u"--restore"_s, bad, u"--yes"_s});
        QCOMPARE(restore.exitCode, 1);
        QVERIFY2(restore.err.contains(u"ملف النسخة غير صالح"_s), qPrintable(restore.err));
        const Result missing = mizfar({u"--backup"_s, _home->path() + u"/لا يوجد"_s});
        QCOMPARE(missing.exitCode, 1);
        QVERIFY2(missing.err.contains(u"لا يوجد"_s), qPrintable(missing.err));
        const Result noFolder = mizfar({u"--backup"_s});
        QCOMPARE(noFolder.exitCode, 1);
        QVERIFY2(noFolder.err.startsWith(u"الاستعمال:"_s), qPrintable(noFolder.err));
        const Result absent = mizfar({u"--verify-backup"_s, _home->path() + u"/لا يوجد.zip"_s});
        QCOMPARE(absent.exitCode, 1);
        QVERIFY2(absent.err.contains(u"ملف النسخة غير موجود"_s), qPrintable(absent.err));
        // Help needs no desktop either.
        const Result help = mizfar({u"--help"_s});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.contains(u"--restore <ملف> --yes"_s));
    }

    // While another Mizfar works on the data folder, a backup or restore refuses to start.
    void oneMizfarAtATime()
    {
        const QString out = _home->path() + u"/out"_s;
        QDir().mkpath(out);
        {
            InstanceLock running(dataFolder());
            QVERIFY(running.acquired());
            const Result backup = mizfar({u"--backup"_s, out});
            QCOMPARE(backup.exitCode, 1);
            QCOMPARE(backup.err, InstanceLock::heldMessage());
            QCOMPARE(QDir(out).entryList(QDir::Files), QStringList());
        }
        QCOMPARE(mizfar({u"--backup"_s, out}).exitCode, 0);
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_command_line.moc"
