#include "app_database.h"
#include "app_error.h"
#include "app_files.h"
#include "archive_check.h"
#include "audit_store.h"
#include "backup_archive.h"
#include "document_store.h"
#include "file_store.h"
#include "letter_store.h"
#include "session.h"
#include "side_connection.h"
#include "test_home.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// U+2068 … U+2069 around a run, as the program isolates numbers and dates in Arabic text.
QString iso(const QString &text)
{
    return QChar(0x2068) + text + QChar(0x2069);
}

QString sha(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

Row letter(const QString &number, const QString &path)
{
    return Row {{u"bookNo"_s, number}, {u"bookDate"_s, u"2024-05-01T00:00:00.000"_s},
        {u"subject"_s, u"موضوع"_s}, {u"attachmentPath"_s, path}, {u"createdAt"_s, u"2024"_s}};
}

} // namespace

// The archive's files as the records know them: fingerprints taken on import, the records that
// hold a content, earlier attachments kept, older files fingerprinted later, and the check.
class ArchiveFilesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> _home;
    std::unique_ptr<AppDatabase> _db;
    QString _folder;

    AppDatabase &db() { return *_db; }
    QString dbPath() const { return QDir(_folder).filePath(u"archive.db"_s); }

    StoredFile import(const QString &subfolder, const QString &name, const QByteArray &bytes)
    {
        const StoredFile stored
            = await(AppFiles::importFile(subfolder, PickedFile {{}, name, bytes}));
        await(db().files().record(stored.path, stored.print));
        return stored;
    }
    // A file put straight into the archive folder, as an archive made before fingerprints has.
    QString place(const QString &stored, const QByteArray &bytes)
    {
        const QString full = QDir(AppFiles::root()).filePath(stored);
        QDir().mkpath(QFileInfo(full).path());
        QFile f(full);
        if (!f.open(QIODevice::WriteOnly)) return {};
        f.write(bytes);
        return stored;
    }
    QStringList holders(const QString &sha256)
    {
        QStringList out;
        for (const Row &row : await(db().files().holders(sha256)))
            out.append(FileStore::holderName(row));
        out.sort();
        return out;
    }

private slots:
    void init()
    {
        _home = std::make_unique<TestHome>();
        _folder = QDir(_home->path()).filePath(u"data"_s);
        const QString folder = _folder;
        _db = std::make_unique<AppDatabase>([folder] { return folder; });
        await(db().init());
        await(AppFiles::init());
        Session::setUser(
            Row {{u"id"_s, qint64(1)}, {u"fullName"_s, u"مدير النظام"_s}, {u"role"_s, u"admin"_s}});
    }
    void cleanup()
    {
        _db.reset();
        _home.reset();
        Session::setUser(std::nullopt);
    }

    // The same scan attached to a letter and to a document is found from either copy's
    // fingerprint, named as the warning names it; a copy no record keeps holds nothing.
    void aContentIsFoundWhereverItIsAttached()
    {
        const QByteArray scan = "%PDF-1.4 scan of letter 77";
        const StoredFile first = import(u"incoming"_s, u"scan.pdf"_s, scan);
        QCOMPARE(first.print.sha256, sha(scan));
        const qint64 letterId = await(db().letters(true).add(letter(u"77"_s, first.path)));
        QCOMPARE(holders(sha(scan)),
            QStringList {
                u"الكتاب الوارد رقم "_s + iso(u"77"_s) + u" ("_s + iso(u"2024-05-01"_s) + u")"_s});

        // A second copy of the same content, not yet saved with any record.
        const StoredFile second = import(u"documents"_s, u"نسخة.pdf"_s, scan);
        QVERIFY(second.path != first.path);
        QCOMPARE(await(db().files().holders(sha(scan))).size(), 1);
        await(db().documents().add(Row {{u"category"_s, u"أمر"_s}, {u"title"_s, u"أمر النقل"_s},
            {u"filePath"_s, second.path}, {u"createdAt"_s, u"2024"_s}}));
        QCOMPARE(holders(sha(scan)),
            (QStringList {
                u"الكتاب الوارد رقم "_s + iso(u"77"_s) + u" ("_s + iso(u"2024-05-01"_s) + u")"_s,
                u"الوثيقة "_s + iso(u"أمر النقل"_s)}));
        QVERIFY(await(db().files().holders(sha("other content"))).isEmpty());

        // Replaced on the letter, the scan is held by the document alone.
        const StoredFile third = import(u"incoming"_s, u"scan2.pdf"_s, "second scan");
        await(db().letters(true).update(letterId, letter(u"77"_s, third.path)));
        QCOMPARE(holders(sha(scan)), QStringList {u"الوثيقة "_s + iso(u"أمر النقل"_s)});

        // A removed unsaved import leaves no fingerprint behind.
        await(db().files().forget({second.path}));
        QVERIFY(await(db().files().holders(sha(scan))).isEmpty());
    }

    // Replacing a letter's attachment keeps the earlier one with who replaced it and when; an
    // earlier one can be made current again; deleting the letter leaves its files on disk.
    void earlierAttachmentsAreKept()
    {
        LetterStore &letters = db().letters(false);
        const StoredFile first = import(u"outgoing"_s, u"v1.pdf"_s, "first version");
        const qint64 id = await(letters.add(letter(u"12"_s, first.path)));
        QVERIFY(await(db().files().versions(Table::OutgoingBooks, id)).isEmpty());

        // An edit that keeps the file keeps no version.
        await(letters.update(id, letter(u"12"_s, first.path)));
        QVERIFY(await(db().files().versions(Table::OutgoingBooks, id)).isEmpty());

        const StoredFile second = import(u"outgoing"_s, u"v2.pdf"_s, "second version, longer");
        await(letters.update(id, letter(u"12"_s, second.path)));
        Rows versions = await(db().files().versions(Table::OutgoingBooks, id));
        QCOMPARE(versions.size(), 1);
        QCOMPARE(versions.first().text(u"path"_s), first.path);
        QCOMPARE(versions.first().text(u"replacedBy"_s), u"مدير النظام"_s);
        QCOMPARE(versions.first().integer(u"size"_s), qint64(13));
        QVERIFY(!versions.first().text(u"replacedAt"_s).isEmpty());

        // Restored: the earlier file is current, the one it replaces becomes the version.
        await(letters.restoreVersion(id, versions.first().integer(u"id"_s).value(), u"استعادة"_s));
        QCOMPARE(await(letters.get(id))->text(u"attachmentPath"_s), first.path);
        versions = await(db().files().versions(Table::OutgoingBooks, id));
        QCOMPARE(versions.size(), 1);
        QCOMPARE(versions.first().text(u"path"_s), second.path);
        QCOMPARE(await(db().auditLog().list(1)).first().text(u"details"_s), u"استعادة"_s);

        // A version is restored only on its own record.
        const qint64 other = await(letters.add(letter(u"13"_s, QString())));
        try {
            await(letters.restoreVersion(
                other, versions.first().integer(u"id"_s).value(), u"استعادة"_s));
            QFAIL("a version was restored onto another letter");
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::NotFound);
        }

        await(letters.remove(id, u"12"_s));
        QCOMPARE(
            SideConnection(dbPath()).value(u"SELECT COUNT(*) FROM attachment_versions"_s).toInt(),
            0);
        QVERIFY(QFile::exists(*AppFiles::resolve(first.path)));
        QVERIFY(QFile::exists(*AppFiles::resolve(second.path)));
    }

    void sizesAreSaidInArabic_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("bytes") << qint64(27) << u"27 بايت"_s;
        QTest::newRow("kilobytes") << qint64(28774) << u"28.1 كيلوبايت"_s;
        QTest::newRow("just under a megabyte") << qint64(1048575) << u"1.0 ميغابايت"_s;
        QTest::newRow("megabytes") << qint64(3565158) << u"3.4 ميغابايت"_s;
        QTest::newRow("two gigabytes") << qint64(2147483648) << u"2.0 غيغابايت"_s;
    }
    void sizesAreSaidInArabic()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(FileStore::sizeText(bytes), QString(text).replace(u' ', QChar(0xa0)));
    }

    // An archive made before fingerprints: its files get theirs in the background, files that
    // are gone are passed over, and a second run finds nothing left to do. The check then
    // tells missing, changed and stray files apart, naming who refers to each.
    void olderFilesAreFingerprintedAndChecked()
    {
        const QString scan = place(u"incoming/1_scan.pdf"_s, "scan");
        const QString photo = place(u"photos/1_أحمد.jpg"_s, "photo");
        place(u"documents/stray.pdf"_s, "nobody names me");
        place(u".active_session.json"_s, "{}"); // the program's own, not a stray
        await(db().letters(true).add(letter(u"5"_s, scan)));
        await(db().letters(true).add(letter(u"6"_s, u"incoming/gone.pdf"_s)));
        await(db().insert(Table::Employees,
            Row {{u"fullName"_s, u"أحمد"_s}, {u"photoPath"_s, photo}, {u"createdAt"_s, u"1"_s},
                {u"updatedAt"_s, u"1"_s}}));

        // Nothing is compared before the fingerprints are there.
        ArchiveCheck found = await(ArchiveCheck::run(db(), AppFiles::root()));
        QCOMPARE(found.checked, 0);
        QCOMPARE(found.unprinted.size(), 2);

        auto stop = std::make_shared<std::atomic<bool>>(true);
        QCOMPARE(await(PrintKeeper(db()).run(stop)), 0); // stopped before it began
        *stop = false;
        QCOMPARE(await(PrintKeeper(db()).run(stop)), 2);
        QCOMPARE(await(PrintKeeper(db()).run(stop)), 0);
        QCOMPARE(SideConnection(dbPath())
                     .value(u"SELECT sha256 FROM file_prints WHERE path = '%1'"_s.arg(photo))
                     .toString(),
            sha("photo"));

        place(scan, "scan, edited in place");
        found = await(ArchiveCheck::run(db(), AppFiles::root()));
        QCOMPARE(found.checked, 2);
        QVERIFY(!found.sound());
        QCOMPARE(found.missing.size(), 1);
        QCOMPARE(found.missing.first().path, u"incoming/gone.pdf"_s);
        QCOMPARE(found.missing.first().holders,
            QStringList {
                u"الكتاب الوارد رقم "_s + iso(u"6"_s) + u" ("_s + iso(u"2024-05-01"_s) + u")"_s});
        QCOMPARE(found.changed.size(), 1);
        QCOMPARE(found.changed.first().path, scan);
        QCOMPARE(found.unreferenced.size(), 1);
        QCOMPARE(found.unreferenced.first().path, u"documents/stray.pdf"_s);
        const QString report = found.report();
        QVERIFY2(report.startsWith(u"نتيجة فحص ملفات الأرشيف: المفحوصة 2، المفقودة 1، "
                                   "المتغيّرة 1، غير المرتبطة بأي سجل 1."_s),
            qPrintable(report));
        QVERIFY(report.contains(u"ملفات تغيّر محتواها بعد أرشفتها:"_s));

        // Put right, the archive is sound again.
        place(scan, "scan");
        QFile::remove(QDir(AppFiles::root()).filePath(u"documents/stray.pdf"_s));
        await(db().letters(true).remove(2, u"6"_s));
        found = await(ArchiveCheck::run(db(), AppFiles::root()));
        QVERIFY(found.sound());
        QVERIFY(found.unreferenced.isEmpty());
        QCOMPARE(found.report(), u"ملفات الأرشيف سليمة (الملفات المفحوصة: 2)."_s);
    }

    // A backup holds each fingerprinted file as it was fingerprinted: one that changed on the
    // disk before the backup is named by the backup and found by the verification, not taken
    // as sound.
    void aBackupIsVerifiedAgainstTheFingerprints()
    {
        const StoredFile scan = import(u"incoming"_s, u"scan.pdf"_s, "the letter as scanned");
        await(db().letters(true).add(letter(u"9"_s, scan.path)));
        const QString before = QDir(_home->path()).filePath(u"before"_s);
        const QString after = QDir(_home->path()).filePath(u"after"_s);
        QDir().mkpath(before);
        QDir().mkpath(after);
        BackupArchive::verify(await(db().backupDatabase(before, AppFiles::root())));

        place(scan.path, "the letter as scanned, then altered");
        QStringList named;
        BackupArchive::Control control;
        control.changed = [&named](const QStringList &files) { named = files; };
        const QString altered = await(db().backupDatabase(after, AppFiles::root(), control));
        QCOMPARE(named, QStringList {QString(scan.path).replace(u'\\', u'/')});
        QCOMPARE(BackupArchive::verify(altered), named);
        // Its records are whole all the same: a damaged database may still be restored from it.
        QCOMPARE(BackupArchive::newestSound(after), std::optional<QString>(altered));
    }
};

QTEST_GUILESS_MAIN(ArchiveFilesTest)
#include "tst_archive_files.moc"
