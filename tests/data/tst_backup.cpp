#include "app_database.h"
#include "app_error.h"
#include "backup_archive.h"
#include "restore_journal.h"
#include "side_connection.h"
#include "test_home.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray out(size, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32 *>(out.data()), size / 4);
    return out;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray hashOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

// A folder's tree: every folder with a closing "/", every file with its content's hash.
QStringList treeOf(const QString &folder)
{
    QStringList out;
    if (!QFileInfo(folder).isDir()) return out;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString relative = QDir(folder).relativeFilePath(it.filePath());
        out.append(it.fileInfo().isDir()
                ? relative + u"/"_s
                : relative + u" "_s + QString::fromLatin1(hashOf(it.filePath()).left(12)));
    }
    out.sort();
    return out;
}

// The ZIP as an independent reader sees it: each entry's name, general-purpose flags and
// method, and whether every CRC matches (Python's zipfile).
struct ZipView
{
    QStringList names;
    QList<int> flags;
    QList<int> methods;
    bool crcsMatch = false;
};

ZipView readWithPython(const QString &zip)
{
    QProcess python;
    python.start(u"python3"_s,
        {u"-c"_s,
            u"import zipfile, json, sys\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "print(json.dumps([[i.filename, i.flag_bits, i.compress_type] for i in z.infolist()]"
            " + [z.testzip() is None]))\n"_s,
            zip});
    python.waitForFinished(60000);
    const QJsonArray all = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    ZipView view;
    for (qsizetype i = 0; i + 1 < all.size(); ++i) {
        const QJsonArray e = all.at(i).toArray();
        view.names.append(e.at(0).toString());
        view.flags.append(e.at(1).toInt());
        view.methods.append(e.at(2).toInt());
    }
    view.crcsMatch = !all.isEmpty() && all.last().toBool();
    return view;
}

// A ZIP written entry by entry, for backups that the program would never write itself.
class ZipMaker
{
public:
    explicit ZipMaker(const QString &path)
        : _zip(path)
    {
        _zip.setUtf8Enabled(true);
        _zip.open(QuaZip::mdCreate);
    }
    void add(const QString &name, const QByteArray &bytes, quint32 externalAttr = 0)
    {
        QuaZipNewInfo info(name);
        info.externalAttr = externalAttr;
        QuaZipFile f(&_zip);
        f.open(QIODevice::WriteOnly, info);
        f.write(bytes);
        f.close();
    }
    // Stored as it is, under a CRC that does not match it.
    void addWithWrongCrc(const QString &name, const QByteArray &bytes)
    {
        QuaZipNewInfo info(name);
        info.uncompressedSize = quint64(bytes.size());
        QuaZipFile f(&_zip);
        f.open(QIODevice::WriteOnly, info, nullptr, 0x12345678, 0, 0, true);
        f.write(bytes);
        f.close();
    }
    void close() { _zip.close(); }

private:
    QuaZip _zip;
};

} // namespace

class BackupTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> _home;
    std::unique_ptr<AppDatabase> _db;
    QString _folder;
    QString _root;
    QString _out;

    AppDatabase &db() { return *_db; }
    QString dbPath() const { return QDir(_folder).filePath(u"archive.db"_s); }

    qint64 addEmployee(const QString &name)
    {
        return await(db().insert(Table::Employees,
            Row {{u"fullName"_s, name}, {u"createdAt"_s, u"2024"_s}, {u"updatedAt"_s, u"2024"_s}}));
    }
    QStringList employees()
    {
        QStringList names;
        for (const Row &r :
            await(db().all(Table::Employees, u"id"_s, AppDatabase::SortOrder::Ascending)))
            names.append(r.text(u"fullName"_s));
        return names;
    }
    void makeTree()
    {
        writeFile(_root + u"/photos/أحمد.jpg"_s, randomBytes(200000, 7));
        writeFile(_root + u"/documents/2024/كتاب رسمي.pdf"_s, QByteArray("%PDF ").repeated(20000));
        QDir().mkpath(_root + u"/empty/inner"_s);
        writeFile(_root + u"/.active_session.json"_s, "{}");
        writeFile(_root + u"/.welcome_completed"_s, "1");
    }
    QString backup() { return await(db().backupDatabase(_out, _root)); }
    // Whatever a refused or cut-off restore may have left in the temporary folder or beside
    // the live files.
    QStringList leftovers()
    {
        QStringList out;
        for (const QString &name :
            QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (name.startsWith(u"archive_restore_"_s)) out.append(name);
        for (const QString &name : QDir(_folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (name.contains(u"restor"_s)) out.append(name);
        for (const QString &name :
            QDir(QFileInfo(_root).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (name.contains(u"restor"_s)) out.append(name);
        return out;
    }

private slots:
    void init()
    {
        _home = std::make_unique<TestHome>();
        _folder = QDir(_home->path()).filePath(u"appdata/employee_archive_system"_s);
        _root = _home->archiveRoot();
        _out = QDir(_home->path()).filePath(u"نسخ احتياطية"_s);
        QDir().mkpath(_root);
        QDir().mkpath(_out);
        const QString folder = _folder;
        _db = std::make_unique<AppDatabase>([folder]() { return folder; });
        await(db().init());
    }
    void cleanup()
    {
        _db.reset();
        _home.reset();
    }

    void backupHoldsTheDatabaseAndTheWholeFolder()
    {
        addEmployee(u"أحمد إبراهيم"_s);
        makeTree();
        // Larger than what is deflated in parallel: streamed on its own.
        writeFile(_root + u"/scans/large.txt"_s, QByteArray("large scan text ").repeated(400000));
        const QString path = backup();
        QVERIFY2(QRegularExpression(
                     u"^.*/archive_full_backup_\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d\\.zip$"_s)
                     .match(path)
                     .hasMatch(),
            qPrintable(path));
        QCOMPARE(QFileInfo(path).path(), _out);
        // Only the finished file is there.
        QCOMPARE(QDir(_out).entryList(QDir::Files | QDir::Hidden),
            QStringList {QFileInfo(path).fileName()});

        const ZipView zip = readWithPython(path);
        QVERIFY(zip.crcsMatch);
        QCOMPARE(zip.names.first(), u"archive.db"_s);
        QStringList names = zip.names;
        names.sort();
        QCOMPARE(names,
            (QStringList {u"archive.db"_s, u"employee_archive_files/.active_session.json"_s,
                u"employee_archive_files/.welcome_completed"_s,
                u"employee_archive_files/documents/"_s, u"employee_archive_files/documents/2024/"_s,
                u"employee_archive_files/documents/2024/كتاب رسمي.pdf"_s,
                u"employee_archive_files/empty/"_s, u"employee_archive_files/empty/inner/"_s,
                u"employee_archive_files/photos/"_s, u"employee_archive_files/photos/أحمد.jpg"_s,
                u"employee_archive_files/scans/"_s, u"employee_archive_files/scans/large.txt"_s}));
        for (qsizetype i = 0; i < zip.names.size(); ++i) {
            QVERIFY2(zip.flags[i] & 0x800, qPrintable(zip.names[i])); // names in UTF-8
            if (!zip.names[i].endsWith(u'/')) QCOMPARE(zip.methods[i], 8); // deflated
        }
        // Info-ZIP's own test of every entry agrees.
        QProcess unzip;
        unzip.start(u"unzip"_s, {u"-tq"_s, path});
        QVERIFY(unzip.waitForFinished(60000));
        QCOMPARE(unzip.exitCode(), 0);
        // The text is kept for what compresses; the photo's random bytes are not inflated.
        QVERIFY(QFileInfo(path).size() < 200000 + 20000);

        const Rows audit
            = await(db().rawQuery(u"SELECT * FROM audit_log ORDER BY id DESC LIMIT 1"_s));
        QCOMPARE(audit.first().text(u"action"_s), u"نسخ احتياطي"_s);
        QCOMPARE(audit.first().text(u"entity"_s), u"النظام"_s);
        QVERIFY(audit.first().isNull(u"entityId"_s));
        QCOMPARE(audit.first().text(u"details"_s), u"تم إنشاء نسخة كاملة: "_s + path);
        BackupArchive::verify(path);
    }

    void backupWithoutFilesHoldsOnlyTheDatabase_data()
    {
        QTest::addColumn<bool>("folderExists");
        QTest::newRow("archive folder missing") << false;
        QTest::newRow("archive folder empty") << true;
    }
    void backupWithoutFilesHoldsOnlyTheDatabase()
    {
        QFETCH(bool, folderExists);
        if (!folderExists) QVERIFY(QDir(_root).removeRecursively());
        const QString path = backup();
        QCOMPARE(readWithPython(path).names, QStringList {u"archive.db"_s});

        // Restoring it replaces the database and leaves the live folder as it is.
        addEmployee(u"بعد النسخ"_s);
        makeTree();
        const QStringList live = treeOf(_root);
        await(db().restoreDatabase(path, _root));
        QCOMPARE(employees(), QStringList());
        QCOMPARE(treeOf(_root), live);
        QCOMPARE(leftovers().filter(u".before_restore_"_s).size(), 1); // the database's safety copy
    }

    // Two backups in one second share a name: the later one replaces the earlier.
    void aBackupReplacesOneOfTheSameName()
    {
        const QDateTime now = QDateTime::currentDateTime();
        for (int s = -1; s <= 3; ++s)
            writeFile(QDir(_out).filePath(u"archive_full_backup_"_s
                          + now.addSecs(s).toString(u"yyyy-MM-ddTHH-mm-ss"_s) + u".zip"_s),
                "not a backup");
        const QString path = backup();
        QCOMPARE(QDir(_out).entryList(QDir::Files).size(), 5);
        QVERIFY(readWithPython(path).crcsMatch);
    }

    void aCancelledBackupLeavesNothing()
    {
        makeTree();
        std::atomic<bool> cancel {false};
        BackupArchive::Control control {[&](const BackupArchive::Progress &p) {
                                            if (p.done > 0) cancel = true;
                                        },
            &cancel};
        bool cancelled = false;
        try {
            await(db().backupDatabase(_out, _root, control));
        } catch (const BackupArchive::Cancelled &) {
            cancelled = true;
        }
        QVERIFY(cancelled);
        QCOMPARE(QDir(_out).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(await(db().count(Table::Users)), 1); // the database is open again
    }

    void aFailedBackupSaysWhy()
    {
        const QString text
            = errorText([&] { await(db().backupDatabase(_home->path() + u"/لا يوجد"_s, _root)); });
        QVERIFY2(text.contains(u"لا يوجد"_s), qPrintable(text));
        QCOMPARE(await(db().count(Table::Users)), 1);
    }

    void restoreBringsBackTheDatabaseAndTheTree()
    {
        addEmployee(u"أحمد"_s);
        makeTree();
        const QStringList backedUp = treeOf(_root);
        const QString path = backup();

        addEmployee(u"بعد النسخ"_s);
        writeFile(_root + u"/only-live.txt"_s, "live");
        writeFile(_root + u"/photos/أحمد.jpg"_s, "changed");
        QVERIFY(QDir(_root + u"/empty/inner"_s).removeRecursively());
        const QByteArray liveDatabase = hashOf(dbPath());
        // Side files of the old database must not meet the new one.
        writeFile(dbPath() + u"-wal"_s, "old log");

        await(db().restoreDatabase(path, _root));
        QVERIFY(!QFile::exists(dbPath() + u"-wal"_s));
        QCOMPARE(employees(), QStringList {u"أحمد"_s});
        QCOMPARE(treeOf(_root), backedUp);
        // The safety copies: the database as it was, and the folder with what only it had.
        const QStringList left = leftovers();
        QCOMPARE(left.size(), 2);
        const QStringList databaseCopy
            = left.filter(QRegularExpression(u"^archive\\.db\\.before_restore_\\d+\\.bak$"_s));
        QCOMPARE(databaseCopy.size(), 1);
        QCOMPARE(hashOf(QDir(_folder).filePath(databaseCopy.first())), liveDatabase);
        const QStringList folderCopy
            = left.filter(QRegularExpression(u"^employee_archive_files\\.before_restore_\\d+$"_s));
        QCOMPARE(folderCopy.size(), 1);
        QVERIFY(QFile::exists(
            QFileInfo(_root).dir().filePath(folderCopy.first()) + u"/only-live.txt"_s));
        QVERIFY(!QFile::exists(_root + u"/only-live.txt"_s));
        // The search follows the restored rows.
        await(db().searchIndexSettled());
        QCOMPARE(await(db().searchAll(u"بعد النسخ"_s)).size(), 0);
        QCOMPARE(await(db().searchAll(u"احمد"_s)).size(), 1);
    }

    // Every way a backup can be unusable: refused with the reason, and nothing live touched.
    void unusableBackupsAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a zip") << u"notZip"_s << u"ZIP"_s;
        QTest::newRow("truncated") << u"truncated"_s << u""_s;
        QTest::newRow("wrong crc") << u"wrongCrc"_s << u"المجموع الاختباري"_s;
        QTest::newRow("no database") << u"noDatabase"_s << u"archive.db غير موجود."_s;
        QTest::newRow("database only in a folder") << u"nested"_s << u"archive.db غير موجود."_s;
        QTest::newRow("not sqlite") << u"notSqlite"_s << u"archive.db"_s;
        QTest::newRow("damaged database") << u"damaged"_s << u"archive.db"_s;
        QTest::newRow("foreign database") << u"foreign"_s << u"جداول البرنامج"_s;
    }
    void unusableBackupsAreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        addEmployee(u"أحمد"_s);
        makeTree();
        const QString good = backup();
        const QString bad = QDir(_home->path()).filePath(u"bad.zip"_s);
        QFile goodFile(good);
        QVERIFY(goodFile.open(QIODevice::ReadOnly));
        const QByteArray goodBytes = goodFile.readAll();
        QFile db(dbPath());
        QVERIFY(db.open(QIODevice::ReadOnly));
        const QByteArray database = db.readAll();
        if (kind == u"notZip"_s) {
            writeFile(bad, randomBytes(4096, 3));
        } else if (kind == u"truncated"_s) {
            writeFile(bad, goodBytes.left(goodBytes.size() * 6 / 10));
        } else {
            ZipMaker zip(bad);
            if (kind == u"wrongCrc"_s) {
                zip.add(u"archive.db"_s, database);
                zip.addWithWrongCrc(u"employee_archive_files/a.txt"_s, "hello");
            } else if (kind == u"nested"_s) {
                zip.add(u"sub/archive.db"_s, database);
            } else if (kind == u"notSqlite"_s) {
                zip.add(u"archive.db"_s, QByteArray("just text, not a database\n").repeated(200));
            } else if (kind == u"damaged"_s) {
                QByteArray damaged = database;
                for (qsizetype i = 4096 + 16; i < damaged.size(); i += 7)
                    damaged[i] = char(0xA5);
                zip.add(u"archive.db"_s, damaged);
            } else if (kind == u"foreign"_s) {
                const QString other = QDir(_home->path()).filePath(u"other.db"_s);
                QCOMPARE(
                    SideConnection(other).exec(u"CREATE TABLE notes (text TEXT)"_s), QString());
                QFile f(other);
                QVERIFY(f.open(QIODevice::ReadOnly));
                zip.add(u"archive.db"_s, f.readAll());
            } else if (kind == u"noDatabase"_s) {
                zip.add(u"employee_archive_files/a.txt"_s, "hello");
            }
            zip.close();
        }
        await(this->db().close());
        const QByteArray liveDatabase = hashOf(dbPath());
        const QStringList liveTree = treeOf(_root);

        const QString text = errorText([&] { await(this->db().restoreDatabase(bad, _root)); });
        QVERIFY2(text.startsWith(u"Exception: ملف النسخة غير صالح: "_s), qPrintable(text));
        QVERIFY2(text.contains(reason), qPrintable(text));
        QCOMPARE(hashOf(dbPath()), liveDatabase);
        QCOMPARE(treeOf(_root), liveTree);
        QCOMPARE(leftovers(), QStringList());
        QCOMPARE(employees(), QStringList {u"أحمد"_s});
        // The same backup is refused by the check that touches nothing, too.
        QVERIFY(!errorText([&] { BackupArchive::verify(bad); }).isEmpty());
    }

    // Names that would land outside the folder, and links, are never written.
    void hostileEntriesAreSkipped()
    {
        QFile db(dbPath());
        QVERIFY(db.open(QIODevice::ReadOnly));
        const QString bad = QDir(_home->path()).filePath(u"hostile.zip"_s);
        {
            ZipMaker zip(bad);
            zip.add(u"archive.db"_s, db.readAll());
            zip.add(u"../evil.txt"_s, "x");
            zip.add(u"/tmp/absolute.txt"_s, "x");
            zip.add(u"C:/drive.txt"_s, "x");
            zip.add(u"employee_archive_files\\..\\..\\evil2.txt"_s, "x");
            zip.add(u"employee_archive_files/link"_s, "/etc/passwd", 0120777u << 16);
            zip.add(u"employee_archive_files/ok.txt"_s, "ok");
            zip.close();
        }
        await(this->db().restoreDatabase(bad, _root));
        QCOMPARE(treeOf(_root),
            QStringList {
                u"ok.txt "_s + QString::fromLatin1(hashOf(_root + u"/ok.txt"_s).left(12))});
        QDirIterator everywhere(_home->path(),
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (everywhere.hasNext()) {
            everywhere.next();
            QVERIFY2(!everywhere.fileInfo().isSymLink(), qPrintable(everywhere.filePath()));
            QVERIFY2(!everywhere.fileName().contains(u"evil"_s), qPrintable(everywhere.filePath()));
            QVERIFY2(
                !everywhere.fileName().contains(u"drive"_s), qPrintable(everywhere.filePath()));
        }
    }

    // A restore cut off at any step of its swap (the process ended there) is finished or
    // undone when the database is next opened: the old database with the old folder, or
    // the new with the new, never a mix.
    void aRestoreCutOffIsFinishedOrUndone_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("restored");
        QTest::newRow("journal written") << int(RestoreJournal::Step::JournalWritten) << false;
        QTest::newRow("database swapped") << int(RestoreJournal::Step::DatabaseSwapped) << true;
        QTest::newRow("folder set aside") << int(RestoreJournal::Step::ArchiveSetAside) << true;
        QTest::newRow("folder swapped") << int(RestoreJournal::Step::ArchiveSwapped) << true;
    }
    void aRestoreCutOffIsFinishedOrUndone()
    {
        QFETCH(int, step);
        QFETCH(bool, restored);
        addEmployee(u"القديم"_s);
        makeTree();
        const QString path = backup();
        const QStringList backedUp = treeOf(_root);
        await(db().update(Table::Employees, 1, Row {{u"fullName"_s, u"الحالي"_s}}));
        writeFile(_root + u"/current.txt"_s, "current");
        const QStringList current = treeOf(_root);
        await(db().close());

        QProcess cut;
        cut.start(QString::fromUtf8(RESTORE_CUT), {_folder, _root, path, QString::number(step)});
        QVERIFY(cut.waitForFinished(60000));
        QCOMPARE(cut.exitCode(), 3); // ended at that step, not before
        QVERIFY(QFile::exists(RestoreJournal::fileFor(dbPath())));

        // A start may make an empty archive folder before the database opens.
        QDir().mkpath(_root);
        QCOMPARE(employees(), restored ? QStringList {u"القديم"_s} : QStringList {u"الحالي"_s});
        QCOMPARE(treeOf(_root), restored ? backedUp : current);
        QVERIFY(!QFile::exists(RestoreJournal::fileFor(dbPath())));
        QCOMPARE(leftovers().filter(u".restoring"_s), QStringList());
    }
};

QTEST_GUILESS_MAIN(BackupTest)
#include "tst_backup.moc"
