#include "instance_lock.h"
#include "program_process.h"
#include "side_connection.h"
#include "test_home.h"
#include "test_scans.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

using ProgramProcess::Result;

class CommandLineTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> _home;

    QString dataFolder() const { return ProgramProcess::dataFolder(_home->path()); }
    QString archiveRoot() const { return ProgramProcess::archiveRoot(_home->path()); }
    QProcessEnvironment environment(bool window) const
    {
        return ProgramProcess::environment(_home->path(), window);
    }
    Result mizfar(const QStringList &arguments)
    {
        return ProgramProcess::run(_home->path(), arguments);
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

    // One file changed and one cut short after they were fingerprinted: the backup is made
    // and names both, the verification and the restore name the same two in the same words,
    // and each says by its exit code that something is wrong.
    void filesUnlikeTheirFingerprintsAreNamedByBackupVerifyAndRestore()
    {
        QCOMPARE(mizfar({u"--check-archive"_s}).exitCode, 0); // makes the archive
        const QByteArray letter = QByteArray("%PDF-1.4 letter ").repeated(1000);
        const QByteArray contract = QByteArray("%PDF-1.4 contract ").repeated(1000);
        const auto put = [this](const QString &stored, const QByteArray &bytes) {
            QDir().mkpath(QFileInfo(archiveRoot() + u"/"_s + stored).path());
            QFile file(archiveRoot() + u"/"_s + stored);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        for (const auto &[stored, bytes] : {std::pair {u"incoming/1_كتاب.pdf"_s, letter},
                 std::pair {u"documents/2_عقد.pdf"_s, contract}}) {
            QVERIFY(put(stored, bytes));
            QVERIFY(scalar(
                u"INSERT INTO file_prints (path, sha256, size, printedAt) VALUES "
                "('%1', '%2', %3, '2024')"_s
                    .arg(stored,
                        QString::fromLatin1(
                            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()))
                    .arg(bytes.size()))
                        .isValid());
        }
        QVERIFY(put(u"incoming/1_كتاب.pdf"_s, QByteArray(letter).replace("letter", "LETTER")));
        QVERIFY(put(u"documents/2_عقد.pdf"_s, contract.left(100)));

        const QString out = _home->path() + u"/نسخ"_s;
        QDir().mkpath(out);
        const Result backup = mizfar({u"--backup"_s, out});
        QCOMPARE(backup.exitCode, 2);
        QVERIFY2(QFile::exists(backup.out), qPrintable(backup.out + backup.err));
        for (const QString &name : {u"incoming/1_كتاب.pdf"_s, u"documents/2_عقد.pdf"_s})
            QVERIFY2(backup.err.contains(name), qPrintable(backup.err));
        const Result verified = mizfar({u"--verify-backup"_s, backup.out});
        QCOMPARE(verified.exitCode, 2);
        QCOMPARE(verified.err, backup.err);
        const Result restored = mizfar({u"--restore"_s, backup.out, u"--yes"_s});
        QCOMPARE(restored.exitCode, 2);
        QVERIFY2(restored.out.contains(u"تمت الاستعادة"_s), qPrintable(restored.out));
        QCOMPARE(restored.err, backup.err);
    }

    // The attachments not read yet are read without the window, a line of progress each;
    // a second run has nothing left.
    void attachmentsAreReadWithoutTheWindow()
    {
        QCOMPARE(mizfar({u"--check-archive"_s}).exitCode, 0); // makes the archive
        QDir().mkpath(archiveRoot() + u"/incoming"_s);
        QFile scan(archiveRoot() + u"/incoming/1_scan.png"_s);
        QVERIFY(scan.open(QIODevice::WriteOnly));
        scan.write(TestScans::png(TestScans::page({u"إشعار صرف بتاريخ 2024/05/01"_s})));
        scan.close();
        QVERIFY(scalar(u"INSERT INTO incoming_books (bookNo, subject, attachmentPath, createdAt) "
                       "VALUES ('1', 'كتاب', 'incoming/1_scan.png', '2024')"_s)
                    .isValid());

        const Result read = mizfar({u"--read-attachments"_s});
        QCOMPARE(read.exitCode, 0);
        QCOMPARE(read.out, u"قُرئ نص 1 من المرفقات."_s);
        QCOMPARE(read.err, u"قراءة المرفقات: 1 من 1"_s);
        QVERIFY2(
            scalar(u"SELECT content FROM attachment_texts"_s).toString().contains(u"2024/05/01"_s),
            qPrintable(scalar(u"SELECT content FROM attachment_texts"_s).toString()));
        QCOMPARE(mizfar({u"--read-attachments"_s}).out, u"قُرئ نص 0 من المرفقات."_s);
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
        // An option the command does not take is refused, and nothing is done: a restore
        // given a server's address would have replaced this PC's own archive.
        const Result misplaced = mizfar({u"--restore"_s, bad, u"--yes"_s, u"--host"_s,
            u"127.0.0.1"_s, u"--database"_s, u"office"_s});
        QCOMPARE(misplaced.exitCode, 1);
        QVERIFY2(misplaced.err.startsWith(u"الخيار --host لا يُستعمل مع --restore"_s),
            qPrintable(misplaced.err));
        QVERIFY(!misplaced.err.contains(u"ملف النسخة غير صالح"_s));
        const Result stray = mizfar({u"--check-archive"_s, u"--yes"_s});
        QCOMPARE(stray.exitCode, 1);
        QVERIFY2(stray.err.startsWith(u"الخيار --yes لا يُستعمل مع --check-archive"_s),
            qPrintable(stray.err));
        // Help needs no desktop either.
        const Result help = mizfar({u"--help"_s});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.contains(u"--restore <ملف> --yes"_s));
    }

    // While the window works on the archive, a nightly backup is taken beside it (the
    // window's connection is never closed, and what it has not committed is not in the
    // backup); a restore, which would replace the archive under it, is refused.
    void aBackupBesideTheWindowAndNoRestoreUnderIt()
    {
        QProcess window;
        window.setProcessEnvironment(environment(true));
        window.start(QString::fromUtf8(MIZFAR_BINARY), {});
        const QString database = dataFolder() + u"/archive.db"_s;
        // Up when it holds its lock and has made its database.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(database) && !InstanceLock(dataFolder()).acquired()
                && scalar(u"SELECT count(*) FROM users"_s).toInt() == 1,
            60000);

        const QString out = _home->path() + u"/out"_s;
        QDir().mkpath(out);
        QVERIFY(scalar(
            u"INSERT INTO employees (fullName, createdAt, updatedAt) VALUES ('ملتزم', '2024', '2024')"_s)
                    .isValid());
        QString written;
        {
            // A write of the window's that is still open while the backup runs.
            SideConnection writer(database);
            QCOMPARE(writer.exec(u"BEGIN IMMEDIATE"_s), QString());
            QCOMPARE(writer.exec(u"INSERT INTO employees (fullName, createdAt, updatedAt) "
                                 "VALUES ('غير ملتزم', '2024', '2024')"_s),
                QString());
            QProcess backup;
            backup.setProcessEnvironment(environment(false));
            backup.start(QString::fromUtf8(MIZFAR_BINARY), {u"--backup"_s, out});
            // The ZIP is begun once the database has been copied; the audit record waits for
            // the open write to end.
            QTRY_VERIFY_WITH_TIMEOUT(
                !QDir(out).entryList({u"*.zip*"_s}, QDir::Files).isEmpty(), 60000);
            QCOMPARE(writer.exec(u"COMMIT"_s), QString());
            QVERIFY(backup.waitForFinished(60000));
            QCOMPARE(backup.exitCode(), 0);
            written = QString::fromUtf8(backup.readAllStandardOutput()).trimmed();
        }
        QVERIFY2(QFile::exists(written), qPrintable(written));
        const Result verified = mizfar({u"--verify-backup"_s, written});
        QCOMPARE(verified.exitCode, 0);
        QCOMPARE(scalar(u"SELECT details FROM audit_log WHERE action = 'نسخ احتياطي'"_s).toString(),
            u"تم إنشاء نسخة كاملة: "_s + written);
        const QString unpacked = _home->path() + u"/unpacked"_s;
        QProcess unzip;
        unzip.start(u"unzip"_s, {u"-q"_s, written, u"archive.db"_s, u"-d"_s, unpacked});
        QVERIFY(unzip.waitForFinished(60000));
        QCOMPARE(SideConnection(unpacked + u"/archive.db"_s)
                     .value(u"SELECT group_concat(fullName) FROM employees"_s)
                     .toString(),
            u"ملتزم"_s);

        const Result restore = mizfar({u"--restore"_s, written, u"--yes"_s});
        QCOMPARE(restore.exitCode, 1);
        QCOMPARE(restore.err, InstanceLock::heldMessage());
        // The window reads the attachments itself.
        const Result read = mizfar({u"--read-attachments"_s});
        QCOMPARE(read.exitCode, 1);
        QCOMPARE(read.err, InstanceLock::heldMessage());
        QCOMPARE(scalar(u"SELECT count(*) FROM employees"_s).toInt(), 2);

        // The window was not disturbed: it ends as a logout ends it.
        window.terminate();
        QVERIFY(window.waitForFinished(60000));
        QCOMPARE(window.exitCode(), 0);
    }

    // A damaged database: the nightly backup says so and fails, naming the newest sound backup
    // to restore from; the restore takes that backup without opening the damaged file first.
    void aDamagedArchiveIsNotBackedUpButRestored()
    {
        const QString out = _home->path() + u"/نسخ"_s;
        QDir().mkpath(out);
        QCOMPARE(mizfar({u"--backup"_s, out}).exitCode, 0);
        QVERIFY(scalar(u"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < "
                       "300) INSERT INTO employees (fullName, createdAt, updatedAt) SELECT "
                       "'موظف في سجل طويل بما يكفي لملء الصفحات ' || x, '2024', '2024' FROM n"_s)
                    .isValid());
        const Result second = mizfar({u"--backup"_s, out});
        QCOMPARE(second.exitCode, 0);
        const QString database = dataFolder() + u"/archive.db"_s;
        {
            QFile f(database);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(5 * 4096);
            f.write(QByteArray(2 * 4096, '\x5a'));
        }
        const QStringList before = QDir(out).entryList(QDir::Files);
        const Result damaged = mizfar({u"--backup"_s, out});
        QCOMPARE(damaged.exitCode, 1);
        QVERIFY2(damaged.err.startsWith(u"قاعدة البيانات تالفة"_s), qPrintable(damaged.err));
        QVERIFY2(damaged.err.contains(second.out), qPrintable(damaged.err));
        QCOMPARE(QDir(out).entryList(QDir::Files), before);

        // And a file that is no database at all.
        {
            QFile f(database);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray("not a database\n").repeated(100));
        }
        const Result restored = mizfar({u"--restore"_s, second.out, u"--yes"_s});
        QCOMPARE(restored.exitCode, 0);
        QCOMPARE(scalar(u"SELECT count(*) FROM employees"_s).toInt(), 300);
    }
};

QTEST_MAIN(CommandLineTest)
#include "tst_command_line.moc"
