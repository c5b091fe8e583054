#include "app_database.h"
#include "app_error.h"
#include "audit_store.h"
#include "backup_archive.h"
#include "file_print.h"
#include "file_store.h"
#include "instance_lock.h"
#include "leftovers.h"
#include "live_backup.h"
#include "migrations.h"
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
    // Names are UTF-8 with the flag that says so, or, with `utf8` off, bytes without it.
    explicit ZipMaker(const QString &path, bool utf8 = true)
        : _zip(path)
    {
        _zip.setUtf8Enabled(utf8);
        if (!utf8) _zip.setFileNameCodec("ISO-8859-1");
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
    // A name written as bytes, as Windows' own tools write names in its code pages (a ZIP made
    // with `utf8` off).
    void addRawName(const QByteArray &name, const QByteArray &bytes)
    {
        add(QString::fromLatin1(name), bytes);
    }
    void close() { _zip.close(); }

private:
    QuaZip _zip;
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Overwrites two whole pages of a database's records (not the first, which opening reads): it
// still opens, but SQLite's own check finds the damage.
void damagePages(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.size() > 8 * 4096);
    f.seek(5 * 4096);
    f.write(randomBytes(2 * 4096, 11));
}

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

    // An archive with one file changed and one cut short after they were fingerprinted (and one
    // untouched): the backup, its verification and its restore, in the window's process, all
    // name both and only those, in the same order and words; the restore keeps them as the
    // backup holds them, and their fingerprints as the records had them.
    void filesUnlikeTheirFingerprintsAreNamedByAllThree()
    {
        const QByteArray letter = QByteArray("%PDF-1.4 letter ").repeated(5000);
        const QByteArray contract = QByteArray("%PDF-1.4 contract ").repeated(400000); // streamed
        const QByteArray photo = randomBytes(30000, 3);
        writeFile(_root + u"/incoming/1_كتاب.pdf"_s, letter);
        writeFile(_root + u"/documents/2_عقد.pdf"_s, contract);
        writeFile(_root + u"/photos/3_أحمد.jpg"_s, photo);
        const auto print = [](const QByteArray &bytes) {
            return FilePrint {
                QString::fromLatin1(
                    QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()),
                bytes.size()};
        };
        await(db().files().record(u"incoming\\1_كتاب.pdf"_s, print(letter)));
        await(db().files().record(u"documents/2_عقد.pdf"_s, print(contract)));
        await(db().files().record(u"photos/3_أحمد.jpg"_s, print(photo)));
        // After the archiving: one changed in place (same size), one cut short.
        QByteArray changedLetter = letter;
        changedLetter[100] = 'X';
        writeFile(_root + u"/incoming/1_كتاب.pdf"_s, changedLetter);
        writeFile(_root + u"/documents/2_عقد.pdf"_s, contract.left(contract.size() / 2));
        const QStringList both {u"documents/2_عقد.pdf"_s, u"incoming/1_كتاب.pdf"_s};

        QStringList byBackup;
        BackupArchive::Control control;
        control.changed = [&byBackup](const QStringList &files) { byBackup = files; };
        const QString zip = await(db().backupDatabase(_out, _root, control));
        QCOMPARE(byBackup, both);
        QCOMPARE(BackupArchive::verify(zip), both);
        const QString words = BackupArchive::changedWarning(both);
        for (const QString &name : both)
            QVERIFY2(words.contains(name), qPrintable(words));

        // The live files put right meanwhile: the restore names what the backup holds.
        writeFile(_root + u"/incoming/1_كتاب.pdf"_s, letter);
        writeFile(_root + u"/documents/2_عقد.pdf"_s, contract);
        QStringList byRestore;
        control.changed = [&byRestore](const QStringList &files) { byRestore = files; };
        await(db().restoreDatabase(zip, _root, control));
        QCOMPARE(byRestore, both);
        QCOMPARE(readAll(_root + u"/incoming/1_كتاب.pdf"_s), changedLetter);
        QCOMPARE(readAll(_root + u"/documents/2_عقد.pdf"_s).size(), contract.size() / 2);
        QCOMPARE(readAll(_root + u"/photos/3_أحمد.jpg"_s), photo);

        // A sound archive: nobody says anything.
        writeFile(_root + u"/incoming/1_كتاب.pdf"_s, letter);
        writeFile(_root + u"/documents/2_عقد.pdf"_s, contract);
        bool told = false;
        control.changed = [&told](const QStringList &) { told = true; };
        const QString sound = await(db().backupDatabase(_out, _root, control));
        QVERIFY(!told);
        QCOMPARE(BackupArchive::verify(sound), QStringList());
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

        const Rows audit = await(db().auditLog().list(1));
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

    // A damaged database gives no backup named as made: such a backup would never restore.
    // The refusal names the newest sound backup beside it, to restore from.
    void aDamagedDatabaseGivesNoBackup()
    {
        for (int i = 0; i < 300; ++i)
            addEmployee(u"موظف رقم %1 في سجل طويل بما يكفي لملء الصفحات"_s.arg(i));
        const QString sound = backup();
        // A later backup that is not sound is passed over.
        writeFile(QDir(_out).filePath(u"archive_full_backup_2999-01-01T00-00-00.zip"_s), "junk");
        await(db().close());
        damagePages(dbPath());
        const QStringList before = QDir(_out).entryList(QDir::Files);
        try {
            backup();
            QFAIL("a damaged database was backed up");
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::Damaged);
            QVERIFY2(e.text().startsWith(u"قاعدة البيانات تالفة"_s), qPrintable(e.text()));
            QVERIFY2(e.text().contains(QDir::toNativeSeparators(sound)), qPrintable(e.text()));
        }
        QCOMPARE(QDir(_out).entryList(QDir::Files), before);

        // With no sound backup in the folder, it says so.
        const QString empty = QDir(_home->path()).filePath(u"فارغ"_s);
        QDir().mkpath(empty);
        const QString text = errorText([&] { await(db().backupDatabase(empty, _root)); });
        QVERIFY2(text.contains(u"لا توجد في هذا المجلد نسخة سليمة"_s), qPrintable(text));
        QCOMPARE(QDir(empty).entryList(QDir::Files), QStringList());
    }

    // Each of these would break the program or the archive once restored: refused with the
    // reason, before anything live is touched.
    void foreignDatabasesAreRefused_data()
    {
        QTest::addColumn<QStringList>("change");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a trigger that deletes what is added") << QStringList {
            u"CREATE TRIGGER gone AFTER INSERT ON employees BEGIN DELETE FROM "
            "employees WHERE id = new.id; END"_s} << u"مشغّلات"_s;
        QTest::newRow("one of the program's triggers, changed") << QStringList {
            u"DROP TRIGGER document_gone"_s,
            u"CREATE TRIGGER document_gone AFTER DELETE ON documents BEGIN DELETE FROM "
            "employees; END"_s} << u"«document_gone»"_s;
        QTest::newRow("a view") << QStringList {u"CREATE VIEW v AS SELECT * FROM users"_s}
                                << u"مشغّلات أو عروضاً"_s;
        QTest::newRow("users without a role")
            << QStringList {u"CREATE TABLE u2 (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT "
                            "NOT NULL UNIQUE, fullName TEXT NOT NULL, passwordHash TEXT NOT NULL, "
                            "active INTEGER NOT NULL DEFAULT 1, createdAt TEXT NOT NULL)"_s,
                   u"INSERT INTO u2 SELECT id, username, fullName, passwordHash, active, createdAt "
                   "FROM users"_s,
                   u"DROP TABLE users"_s, u"ALTER TABLE u2 RENAME TO users"_s}
            << u"«users»"_s;
        QTest::newRow("a table of another program")
            << QStringList {u"CREATE TABLE notes (text TEXT)"_s} << u"«notes»"_s;
        QTest::newRow("an index of another program")
            << QStringList {u"CREATE INDEX phones ON employees(phone)"_s} << u"«employees»"_s;
        QTest::newRow("no version and a table of another program")
            << QStringList {u"PRAGMA user_version = 0"_s, u"CREATE TABLE notes (text TEXT)"_s}
            << u"«notes»"_s;
    }
    void foreignDatabasesAreRefused()
    {
        QFETCH(QStringList, change);
        QFETCH(QString, reason);
        addEmployee(u"أحمد"_s);
        await(db().close());
        const QString copy = QDir(_home->path()).filePath(u"changed.db"_s);
        QVERIFY(QFile::copy(dbPath(), copy));
        {
            SideConnection side(copy);
            for (const QString &statement : change)
                QCOMPARE(side.exec(statement), QString());
        }
        const QString bad = QDir(_home->path()).filePath(u"foreign.zip"_s);
        {
            ZipMaker zip(bad);
            zip.add(u"archive.db"_s, readAll(copy));
            zip.close();
        }
        const QByteArray live = hashOf(dbPath());
        const QString text = errorText([&] { await(db().restoreDatabase(bad, _root)); });
        QVERIFY2(text.startsWith(u"Exception: ملف النسخة غير صالح: "_s), qPrintable(text));
        QVERIFY2(text.contains(reason), qPrintable(text));
        QCOMPARE(hashOf(dbPath()), live);
        QVERIFY(!errorText([&] { BackupArchive::verify(bad); }).isEmpty());
    }

    // The usual repair of a damaged file (sqlite3's .dump read into a new file) loses the
    // version number: with exactly the first version's tables it is that version.
    void aDumpRepairIsTakenAsItsVersion()
    {
        addEmployee(u"من الإصلاح"_s);
        await(db().close());
        const QString repaired = QDir(_home->path()).filePath(u"repaired.db"_s);
        QProcess dump;
        dump.start(
            u"sh"_s, {u"-c"_s, u"sqlite3 \"$0\" .dump | sqlite3 \"$1\""_s, dbPath(), repaired});
        QVERIFY(dump.waitForFinished(60000));
        QCOMPARE(dump.exitCode(), 0);
        QCOMPARE(SideConnection(repaired).value(u"PRAGMA user_version"_s).toInt(), 0);
        const QString zipPath = QDir(_home->path()).filePath(u"repaired.zip"_s);
        {
            ZipMaker zip(zipPath);
            zip.add(u"archive.db"_s, readAll(repaired));
            zip.close();
        }
        BackupArchive::verify(zipPath);
        await(db().restoreDatabase(zipPath, _root));
        QCOMPARE(employees(), QStringList {u"من الإصلاح"_s});
        QVERIFY(await(db().login(u"admin"_s, u"admin123"_s)));
        QCOMPARE(
            SideConnection(dbPath()).value(u"PRAGMA user_version"_s).toInt(), Migrations::latest());
    }

    // Two entries that land on the same file (also by letter case, as on Windows): which one
    // a restore kept would be chance, and a mix of both once.
    void duplicateNamesAreRefused_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::newRow("two databases") << QStringList {u"archive.db"_s, u"archive.db"_s};
        QTest::newRow("the database in capitals") << QStringList {u"archive.db"_s, u"ARCHIVE.DB"_s};
        QTest::newRow("a file by case") << QStringList {u"archive.db"_s,
            u"employee_archive_files/photos/a.jpg"_s, u"employee_archive_files/Photos/A.JPG"_s};
        QTest::newRow("a folder and a file") << QStringList {
            u"archive.db"_s, u"employee_archive_files/x/"_s, u"employee_archive_files/X"_s};
    }
    void duplicateNamesAreRefused()
    {
        QFETCH(QStringList, names);
        await(db().close());
        const QByteArray database = readAll(dbPath());
        const QString bad = QDir(_home->path()).filePath(u"twice.zip"_s);
        {
            ZipMaker zip(bad);
            int n = 0;
            for (const QString &name : names)
                zip.add(name,
                    name.startsWith(u"archive"_s, Qt::CaseInsensitive) ? database
                                                                       : QByteArray::number(++n));
            zip.close();
        }
        const QByteArray live = hashOf(dbPath());
        const QString text = errorText([&] { await(db().restoreDatabase(bad, _root)); });
        QVERIFY2(text.contains(u"أكثر من ملف باسم"_s), qPrintable(text));
        QCOMPARE(hashOf(dbPath()), live);
        QCOMPARE(leftovers(), QStringList());
    }

    // Names that Windows' own tools wrote in an Arabic code page, without the UTF-8 flag, are
    // read in the code page under which the records find their files; never restored garbled.
    void namesInArabicCodePagesAreRead_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("named");
        // "صورة أحمد.jpg" in each.
        QTest::newRow("Windows 1256") << QByteArray::fromHex("d5e6d1c920c3cde3cf2e6a7067") << true;
        QTest::newRow("OEM 720") << QByteArray::fromHex("adeda9a1209aa5eaa72e6a7067") << true;
        QTest::newRow("named by no record") << QByteArray::fromHex("d5e6d1c9322e6a7067") << false;
    }
    void namesInArabicCodePagesAreRead()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, named);
        const qint64 id = addEmployee(u"أحمد"_s);
        await(
            db().update(Table::Employees, id, Row {{u"photoPath"_s, u"photos\\صورة أحمد.jpg"_s}}));
        await(db().close());
        const QString zipPath = QDir(_home->path()).filePath(u"windows.zip"_s);
        {
            ZipMaker zip(zipPath, false);
            zip.add(u"archive.db"_s, readAll(dbPath()));
            zip.addRawName("employee_archive_files/photos/" + name, "photo");
            zip.close();
        }
        const QString text = errorText([&] { await(db().restoreDatabase(zipPath, _root)); });
        if (!named) {
            QVERIFY2(text.contains(u"بترميز لا يُعرف"_s), qPrintable(text));
            return;
        }
        QCOMPARE(text, QString());
        QCOMPARE(
            QDir(_root + u"/photos"_s).entryList(QDir::Files), QStringList {u"صورة أحمد.jpg"_s});
        QCOMPARE(readAll(_root + u"/photos/صورة أحمد.jpg"_s), QByteArray("photo"));
    }

    // A backup saved inside the archive folder would carry every earlier one with it.
    void aBackupInsideTheArchiveIsRefused()
    {
        makeTree();
        for (const QString &folder : {_root, _root + u"/documents/2024"_s}) {
            try {
                await(db().backupDatabase(folder, _root));
                QFAIL("a backup was written inside the archive folder");
            } catch (const AppError &e) {
                QCOMPARE(e.kind(), AppError::Kind::Refused);
                QVERIFY2(e.text().contains(u"داخل مجلد الأرشيف"_s), qPrintable(e.text()));
            }
            QCOMPARE(QDir(folder).entryList({u"*.zip*"_s}, QDir::Files), QStringList());
        }
    }

    // What cut-off work left is removed at the next start, but never while a backup or check
    // of the same data is still writing it.
    void leftoversOfCutOffWorkAreRemoved()
    {
        const QString temp = QDir::tempPath();
        const QStringList left = {temp + u"/archive_restore_1714567890123"_s,
            temp + u"/archive_verify_AbC123"_s, temp + u"/archive_snapshot_XyZ987"_s};
        for (const QString &folder : left)
            writeFile(folder + u"/archive.db"_s, randomBytes(4096, 5));
        const QString staged = dbPath() + u".restoring"_s;
        writeFile(staged, "half a restore");
        writeFile(_root + u".restoring/photos/a.jpg"_s, "half a folder");
        Leftovers::noteBackupFolder(_folder, _out);
        const QString partial
            = QDir(_out).filePath(u"archive_full_backup_2024-05-01T23-00-00.zip.4242.partial"_s);
        writeFile(partial, "half a backup");
        // Not the program's: left alone.
        writeFile(temp + u"/archive_of_someone_else/x"_s, "x");
        writeFile(QDir(_out).filePath(u"notes.zip.partial"_s), "x");

        {
            const WorkLock backupRunning(_folder, WorkLock::Work::Reading);
            QVERIFY(backupRunning.acquired());
            QCOMPARE(await(db().removeLeftovers(_root)), QStringList());
            QVERIFY(QFile::exists(partial));
        }
        const QStringList removed = await(db().removeLeftovers(_root));
        QCOMPARE(removed.size(), 6);
        for (const QString &path : left + QStringList {staged, _root + u".restoring"_s, partial})
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        QVERIFY(QFile::exists(temp + u"/archive_of_someone_else/x"_s));
        QVERIFY(QFile::exists(QDir(_out).filePath(u"notes.zip.partial"_s)));
        QVERIFY(QFile::exists(dbPath()));
    }

    // A database that does not open, or opens damaged, is exactly what a restore replaces:
    // the restore never opens it first.
    void aRestoreReplacesAnUnusableDatabase_data()
    {
        QTest::addColumn<bool>("pagesOnly");
        QTest::newRow("not a database") << false;
        QTest::newRow("damaged pages") << true;
    }
    void aRestoreReplacesAnUnusableDatabase()
    {
        QFETCH(bool, pagesOnly);
        for (int i = 0; i < 300; ++i)
            addEmployee(u"موظف رقم %1 في سجل طويل بما يكفي لملء الصفحات"_s.arg(i));
        const QString good = backup();
        _db.reset();
        if (pagesOnly)
            damagePages(dbPath());
        else
            writeFile(dbPath(), QByteArray("not a database at all\n").repeated(500));
        const QString folder = _folder;
        _db = std::make_unique<AppDatabase>([folder]() { return folder; });
        await(db().restoreDatabase(good, _root));
        QCOMPARE(await(db().count(Table::Employees)), 300);
        await(db().checkHealth());
    }

    // A copy taken beside another connection that writes is one state of the file: what was
    // committed, nothing that was not; the writer goes on as if nothing happened.
    void aSnapshotBesideAWriterIsOneState()
    {
        addEmployee(u"قبل"_s);
        const QString copy = QDir(_home->path()).filePath(u"snapshot.db"_s);
        {
            SideConnection writer(dbPath());
            QCOMPARE(writer.exec(u"BEGIN IMMEDIATE"_s), QString());
            QCOMPARE(writer.exec(u"INSERT INTO employees (fullName, createdAt, updatedAt) VALUES "
                                 "('غير ملتزم', '2024', '2024')"_s),
                QString());
            LiveBackup::snapshot(dbPath(), copy);
            QCOMPARE(writer.exec(u"COMMIT"_s), QString());
        }
        QCOMPARE(SideConnection(copy)
                     .value(u"SELECT group_concat(fullName) FROM employees"_s)
                     .toString(),
            u"قبل"_s);
        QCOMPARE(await(db().count(Table::Employees)), 2);
        BackupArchive::checkDatabase(copy);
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
