#include "backup_archive.h"

#include "app_error.h"
#include "date_text.h"
#include "file_print.h"
#include "legacy_code_pages.h"
#include "migrations.h"
#include "schema.h"
#include "schema_check.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent>
#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <optional>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>
#include <zlib.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 block = 1 << 20;
constexpr qint64 zip64Threshold = Q_INT64_C(0xFFFFFFFF);

AppError invalid(const QString &reason)
{
    return AppError::exception(u"ملف النسخة غير صالح: "_s + reason);
}

// Files up to this size are read whole and compressed on the thread pool, several at once;
// larger ones are streamed in order. With the files waiting to be written, this bounds the
// memory a backup takes whatever the archive's size.
constexpr qint64 parallelLimit = 4 << 20;
constexpr qint64 inFlightLimit = 24 << 20;

// Photos and scans are already compressed: deflating them again costs time and saves
// nothing, so a sample decides. Such a file is still a Deflate entry, written in Deflate's
// stored blocks (level 0), as large as the file itself; anything else gets zlib's usual
// level.
int levelFor(const QByteArray &sample)
{
    if (sample.size() < 4096) return Z_DEFAULT_COMPRESSION;
    uLongf size = compressBound(uLong(sample.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size,
            reinterpret_cast<const Bytef *>(sample.constData()), uLong(sample.size()), 1)
        != Z_OK)
        return Z_DEFAULT_COMPRESSION;
    return double(size) > 0.97 * double(sample.size()) ? 0 : Z_DEFAULT_COMPRESSION;
}

int levelFor(QFile &file)
{
    return levelFor(file.peek(64 * 1024));
}

// One file read and deflated off the writing thread, ready to be written as it is.
struct Compressed
{
    QByteArray deflated;
    quint32 crc = 0;
    qint64 size = 0;
    int level = Z_DEFAULT_COMPRESSION;
    QString failure;
    bool vanished = false; // removed since the folder was listed
    QString sha256; // when asked for: the file has a fingerprint to compare with
};

Compressed compressWhole(const QString &path, bool fingerprint)
{
    Compressed out;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        out.vanished = !QFileInfo::exists(path);
        out.failure = u"%1: %2"_s.arg(QDir::toNativeSeparators(path), in.errorString());
        return out;
    }
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        out.failure = u"%1: %2"_s.arg(QDir::toNativeSeparators(path), in.errorString());
        return out;
    }
    out.size = bytes.size();
    if (fingerprint) {
        Sha256 print;
        print.add(bytes);
        out.sha256 = print.finish();
    }
    out.crc
        = quint32(crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
    out.level = levelFor(bytes.left(64 * 1024));
    z_stream z {};
    // Raw Deflate (no zlib header): what a ZIP entry holds.
    if (deflateInit2(&z, out.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        out.failure = u"zlib"_s;
        return out;
    }
    out.deflated.resize(qsizetype(deflateBound(&z, uLong(bytes.size()))));
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef *>(out.deflated.data());
    z.avail_out = uInt(out.deflated.size());
    const int result = deflate(&z, Z_FINISH);
    out.deflated.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    if (result != Z_STREAM_END) out.failure = u"zlib: %1"_s.arg(result);
    return out;
}

// The reason a QuaZip step failed: the device's own words when it has them (a full disk),
// else the library's code.
// A full disk or a folder that cannot be written is said in plain Arabic.
AppError zipFailure(QuaZip &zip, int code)
{
    const QString device = zip.getIoDevice() ? zip.getIoDevice()->errorString() : QString();
    const QString text = !device.isEmpty() && device != u"Unknown error"_s
        ? device
        : u"تعذرت كتابة ملف النسخة (رمز الخطأ %1)"_s.arg(code);
    const AppError known = AppError::file(zip.getZipName(), text);
    return known.kind() == AppError::Kind::Other ? AppError::raw(text) : known;
}

struct Entry
{
    QString name; // inside the ZIP
    QString path; // on disk
    bool folder = false;
    qint64 size = 0;
    QString relative; // below the archive folder, for its fingerprint
};

QList<Entry> entriesOf(const QString &databaseFile, const QString &archiveFolder)
{
    QList<Entry> entries;
    const QFileInfo database(databaseFile);
    if (!database.isFile())
        throw AppError::raw(u"Cannot open file: %1"_s.arg(QDir::toNativeSeparators(databaseFile)));
    entries.append({u"archive.db"_s, databaseFile, false, database.size(), QString()});
    const QFileInfo root(archiveFolder);
    if (archiveFolder.isEmpty() || !root.isDir()) return entries;
    const QString prefix = root.fileName() + u"/"_s;
    const QDir base(archiveFolder);
    QDirIterator it(archiveFolder,
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // A link could lead anywhere on the disk; the archive holds only what is in it.
        if (info.isSymLink()) continue;
        const QString relative = base.relativeFilePath(info.filePath());
        if (info.isDir())
            entries.append({prefix + relative + u"/"_s, info.filePath(), true, 0, relative});
        else if (info.isFile())
            entries.append({prefix + relative, info.filePath(), false, info.size(), relative});
    }
    return entries;
}

// Writes an entry that was deflated on the pool, as it stands (QuaZip's raw mode).
void addCompressed(QuaZip &zip, const Entry &entry, const Compressed &data)
{
    // A backup taken while the window works may list a file that is gone by the time it is
    // read (a temporary file renamed into place): there is nothing of it to keep.
    if (data.vanished) {
        qInfo() << "left out of the backup, removed meanwhile:" << entry.path;
        return;
    }
    if (!data.failure.isEmpty()) throw AppError::raw(data.failure);
    QuaZipNewInfo info(entry.name, entry.path);
    info.uncompressedSize = quint64(data.size);
    zip.setZip64Enabled(false);
    QuaZipFile out(&zip);
    if (!out.open(QIODevice::WriteOnly, info, nullptr, data.crc, Z_DEFLATED, data.level, true))
        throw zipFailure(zip, out.getZipError());
    if (out.write(data.deflated) != data.deflated.size()) throw zipFailure(zip, out.getZipError());
    out.close();
    if (out.getZipError() != ZIP_OK) throw zipFailure(zip, out.getZipError());
}

// Writes an entry from its file, streamed; gives the fingerprint of what was written when
// `fingerprint`.
std::optional<FilePrint> addEntry(QuaZip &zip, const Entry &entry,
    const BackupArchive::Control &control, qint64 &done, qint64 total, bool fingerprint = false)
{
    QuaZipNewInfo info(entry.name, entry.path);
    QuaZipFile out(&zip);
    if (entry.folder) {
        if (!out.open(QIODevice::WriteOnly, info, nullptr, 0, 0, 0))
            throw zipFailure(zip, out.getZipError());
        out.close();
        if (out.getZipError() != ZIP_OK) throw zipFailure(zip, out.getZipError());
        return std::nullopt;
    }
    QFile in(entry.path);
    if (!in.open(QIODevice::ReadOnly)) {
        if (entry.name != u"archive.db"_s && !QFileInfo::exists(entry.path)) {
            qInfo() << "left out of the backup, removed meanwhile:" << entry.path;
            return std::nullopt;
        }
        throw AppError::raw(
            u"%1: %2"_s.arg(QDir::toNativeSeparators(entry.path), in.errorString()));
    }
    const qint64 size = in.size();
    info.uncompressedSize = quint64(size);
    zip.setZip64Enabled(size >= zip64Threshold);
    if (!out.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, levelFor(in)))
        throw zipFailure(zip, out.getZipError());
    const QString step = entry.name == u"archive.db"_s ? BackupArchive::stepCopyDatabase()
                                                       : BackupArchive::stepCompress();
    QByteArray buffer(block, Qt::Uninitialized);
    std::optional<Sha256> print;
    if (fingerprint) print.emplace();
    qint64 written = 0;
    for (;;) {
        checkCancel(control);
        const qint64 read = in.read(buffer.data(), block);
        if (read < 0)
            throw AppError::raw(
                u"%1: %2"_s.arg(QDir::toNativeSeparators(entry.path), in.errorString()));
        if (read == 0) break;
        if (out.write(buffer.constData(), read) != read) throw zipFailure(zip, out.getZipError());
        if (print) print->add(QByteArray::fromRawData(buffer.constData(), qsizetype(read)));
        written += read;
        done += read;
        report(control, step, done, total);
    }
    out.close();
    if (out.getZipError() != ZIP_OK) throw zipFailure(zip, out.getZipError());
    if (!print) return std::nullopt;
    return FilePrint {print->finish(), written};
}

// An entry's name as a path inside the extraction folder, or nothing when it would land
// elsewhere: absolute, on a drive, or climbing out with "..". Backslashes count as
// separators, as Windows tools write them.
std::optional<QString> safeRelative(QString name)
{
    name.replace(u'\\', u'/');
    static const QRegularExpression drive(u"^[A-Za-z]:"_s);
    if (name.startsWith(u'/') || drive.match(name).hasMatch()) return std::nullopt;
    const QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.contains(u".."_s)) return std::nullopt;
    return parts.join(u'/');
}

// An entry of a backup as it will be extracted.
struct Target
{
    QString name; // as decoded, for messages
    QString relative; // inside the extraction folder
    bool folder = false;
    bool skipped = false; // would land outside the folder, or a link
    bool alreadyWritten = false; // archive.db, read first to decode the other names
    qint64 size = 0;
};

// Inflates the reader's current entry to `path`, checking its CRC and size.
void inflate(QuaZip &reader, const Target &entry, const QString &path, QByteArray &buffer,
    const BackupArchive::Control &control, const std::function<void(qint64)> &progressed)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        throw AppError::raw(
            u"Cannot create directory: %1"_s.arg(QDir::toNativeSeparators(QFileInfo(path).path())));
    QuaZipFile in(&reader);
    if (!in.open(QIODevice::ReadOnly)) throw invalid(u"تعذرت قراءة «%1»."_s.arg(entry.name));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) throw AppError::file(path, out.errorString());
    qint64 written = 0;
    for (;;) {
        checkCancel(control);
        const qint64 read = in.read(buffer.data(), buffer.size());
        if (read < 0 || in.getZipError() != UNZ_OK)
            throw invalid(u"«%1» تالف أو ناقص."_s.arg(entry.name));
        if (read == 0) break;
        if (out.write(buffer.constData(), read) != read)
            throw AppError::file(path, out.errorString(), errno);
        written += read;
        progressed(read);
    }
    out.close();
    // The CRC is compared when the entry is closed after a complete read.
    in.close();
    if (in.getZipError() == UNZ_CRCERROR)
        throw invalid(u"المجموع الاختباري لـ «%1» لا يطابق محتواه."_s.arg(entry.name));
    if (in.getZipError() != UNZ_OK || written != entry.size)
        throw invalid(u"«%1» تالف أو ناقص."_s.arg(entry.name));
}

// The archive-relative paths that the records of a database name ("photos/…" with "/").
QSet<QString> referencedPaths(const QString &databaseFile)
{
    QSet<QString> paths;
    const QString name = u"backup-names-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(databaseFile);
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        if (db.open()) {
            for (const QString &sql : {u"SELECT photoPath FROM employees"_s,
                     u"SELECT attachmentPath FROM incoming_books"_s,
                     u"SELECT attachmentPath FROM outgoing_books"_s,
                     u"SELECT filePath FROM documents"_s}) {
                QSqlQuery q(db);
                q.setForwardOnly(true);
                if (!q.exec(sql)) continue;
                while (q.next())
                    if (!q.value(0).isNull())
                        paths.insert(q.value(0).toString().replace(u'\\', u'/'));
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return paths;
}

// The fingerprints the records of a database keep: each stored path with its print.
QList<std::pair<QString, FilePrint>> printsOf(const QString &databaseFile)
{
    QList<std::pair<QString, FilePrint>> prints;
    const QString name = u"backup-prints-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(databaseFile);
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        if (db.open()) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            // No such table before the fourth version: nothing to compare.
            if (q.exec(u"SELECT path, sha256, size FROM file_prints"_s))
                while (q.next())
                    prints.append({q.value(0).toString(),
                        FilePrint {q.value(1).toString().toLower(), q.value(2).toLongLong()}});
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return prints;
}

// How a stored path is named to the clerk: with "/", as the records of either system hold it.
QString shownPath(const QString &stored)
{
    return QString(stored).replace(u'\\', u'/');
}

// The name below the archive folder's own ("photos/x.jpg" of "employee_archive_files/…").
QString belowTop(const QString &name)
{
    const qsizetype slash = name.indexOf(u'/');
    return slash < 0 ? QString() : name.mid(slash + 1);
}

void refuseDuplicates(const QList<Target> &targets)
{
    QSet<QString> seen;
    for (const Target &t : targets) {
        if (t.skipped) continue;
        QString key = t.relative;
        while (key.endsWith(u'/'))
            key.chop(1);
        // Windows does not tell "A.pdf" from "a.pdf": one of the two would overwrite the other.
        key = key.toCaseFolded();
        if (seen.contains(key))
            throw invalid(u"فيها أكثر من ملف باسم «%1» (أو بأسماء لا تختلف إلا في حالة الأحرف)، "
                          "فلا يُعرف أيها الصحيح."_s.arg(t.name));
        seen.insert(key);
    }
}

// What each entry becomes. Names written without ZIP's UTF-8 flag and not plain ASCII come
// from Windows tools in an Arabic code page: read as 1256 or as 720, whichever gives the names
// that the backup's own records name (archive.db is extracted first to see), and refused when
// neither does, rather than restored garbled.
QList<Target> targetsOf(const QString &zipPath, const QString &folder,
    const QList<QuaZipFileInfo64> &infos, const BackupArchive::Control &control)
{
    QList<Target> targets;
    QList<int> legacy;
    QList<QByteArray> legacyBytes;
    for (const QuaZipFileInfo64 &info : infos) {
        Target t;
        t.size = qint64(info.uncompressedSize);
        t.skipped = info.isSymbolicLink();
        constexpr quint16 utf8Flag = 0x0800;
        const QByteArray bytes = info.name.toLatin1();
        if ((info.flags & utf8Flag) != 0 || LegacyCodePages::isAscii(bytes)) {
            t.name = info.name;
        } else {
            legacy.append(int(targets.size()));
            legacyBytes.append(bytes);
            t.name = info.name; // decided below
        }
        targets.append(t);
    }
    const auto place = [](Target &t) {
        t.folder = t.name.endsWith(u'/') || t.name.endsWith(u'\\');
        const std::optional<QString> relative = safeRelative(t.name);
        if (!relative)
            t.skipped = true;
        else
            t.relative = *relative;
    };
    for (Target &t : targets)
        place(t);
    if (legacy.isEmpty()) {
        refuseDuplicates(targets);
        return targets;
    }

    // The names that are already known must not hold two archive.db files either.
    QList<Target> known;
    for (int i = 0; i < targets.size(); ++i)
        if (!legacy.contains(i)) known.append(targets.at(i));
    refuseDuplicates(known);
    int database = -1;
    for (int i = 0; i < targets.size(); ++i)
        if (!targets.at(i).skipped && targets.at(i).relative == u"archive.db"_s) database = i;
    if (database < 0) throw invalid(u"archive.db غير موجود."_s);
    {
        QuaZip reader(zipPath);
        reader.setFileNameCodec("ISO-8859-1");
        if (!reader.open(QuaZip::mdUnzip)) throw invalid(u"لا يمكن قراءته كأرشيف ZIP."_s);
        bool there = reader.goToFirstFile();
        for (int i = 0; there && i < database; ++i)
            there = reader.goToNextFile();
        if (!there) throw invalid(u"فهرس الأرشيف تالف."_s);
        QByteArray buffer(block, Qt::Uninitialized);
        inflate(reader, targets.at(database), QDir(folder).filePath(u"archive.db"_s), buffer,
            control, [](qint64) {});
        targets[database].alreadyWritten = true;
    }
    const QSet<QString> named = referencedPaths(QDir(folder).filePath(u"archive.db"_s));
    int chosen = 0;
    int best = 0;
    for (const int codePage : {1256, 720}) {
        int found = 0;
        for (const QByteArray &bytes : std::as_const(legacyBytes))
            if (named.contains(belowTop(LegacyCodePages::decode(bytes, codePage)))) ++found;
        if (found > best) {
            best = found;
            chosen = codePage;
        }
    }
    if (chosen == 0)
        throw invalid(u"أسماء بعض ملفاتها مكتوبة بترميز لا يُعرف، فلا تُستعاد بأسمائها الصحيحة."_s);
    qInfo() << "backup names without the UTF-8 flag read as code page" << chosen;
    for (int k = 0; k < legacy.size(); ++k) {
        Target &t = targets[legacy.at(k)];
        t.name = LegacyCodePages::decode(legacyBytes.at(k), chosen);
        place(t);
    }
    refuseDuplicates(targets);
    return targets;
}

} // namespace

namespace BackupArchive {

void checkCancel(const Control &control)
{
    if (control.cancel && control.cancel->load()) throw Cancelled();
}

void report(const Control &control, const QString &step, qint64 done, qint64 total)
{
    if (control.progress) control.progress({step, done, total});
}

QString stepCopyDatabase()
{
    return u"نسخ قاعدة البيانات"_s;
}
QString stepCompress()
{
    return u"ضغط الملفات"_s;
}
QString stepExtract()
{
    return u"فك الضغط"_s;
}
QString stepVerify()
{
    return u"التحقق"_s;
}
QString stepReplace()
{
    return u"الاستبدال"_s;
}

void write(const QString &zipPath, const QString &databaseFile, const QString &archiveFolder,
    const Control &control)
{
    const QList<Entry> entries = entriesOf(databaseFile, archiveFolder);
    qint64 total = 0;
    for (const Entry &e : entries)
        total += e.size;
    // Each fingerprinted file is compared with its print as it is read for the backup: what
    // is named is exactly what the backup holds.
    QHash<QString, std::pair<QString, FilePrint>> printed; // below the folder → stored, print
    for (const auto &[stored, print] : printsOf(databaseFile))
        if (const std::optional<QString> relative = safeRelative(stored))
            printed.insert(*relative, {stored, print});
    QStringList changed;
    const auto compare = [&](const Entry &entry, const std::optional<FilePrint> &written) {
        const auto kept = printed.constFind(entry.relative);
        if (written && kept != printed.cend() && !(*written == kept->second))
            changed.append(shownPath(kept->first));
    };
    // Written under another name and renamed when complete: a file under a backup's name is
    // always a whole backup. The name is this process's own, so two backups of the same second
    // (a nightly task and the window) never write into one file; the later rename wins whole.
    const QString partial = zipPath + u".%1.partial"_s.arg(QCoreApplication::applicationPid());
    QFile::remove(partial);
    try {
        QuaZip zip(partial);
        zip.setUtf8Enabled(true);
        if (!zip.open(QuaZip::mdCreate)) {
            QFile probe(partial);
            if (!probe.open(QIODevice::WriteOnly))
                throw AppError::raw(
                    u"%1: %2"_s.arg(QDir::toNativeSeparators(partial), probe.errorString()));
            throw zipFailure(zip, zip.getZipError());
        }
        qint64 done = 0;
        report(control, stepCopyDatabase(), 0, total);
        // Small files are deflated on every core at once and written in their order; a
        // folder or a large file first lets those before it be written.
        QThreadPool pool;
        pool.setMaxThreadCount(qMax(1, QThread::idealThreadCount()));
        struct Pending
        {
            const Entry *entry;
            QFuture<Compressed> data;
        };
        std::deque<Pending> pending;
        qint64 inFlight = 0;
        const auto writeFirst = [&] {
            Pending first = std::move(pending.front());
            pending.pop_front();
            const Compressed &data = first.data.result();
            addCompressed(zip, *first.entry, data);
            if (!data.vanished && !data.sha256.isEmpty())
                compare(*first.entry, FilePrint {data.sha256, data.size});
            inFlight -= first.entry->size;
            done += first.entry->size;
            report(control, stepCompress(), done, total);
        };
        try {
            for (const Entry &entry : entries) {
                checkCancel(control);
                const bool parallel
                    = !entry.folder && entry.size <= parallelLimit && entry.name != u"archive.db"_s;
                if (!parallel) {
                    while (!pending.empty())
                        writeFirst();
                    compare(entry,
                        addEntry(
                            zip, entry, control, done, total, printed.contains(entry.relative)));
                    continue;
                }
                while (!pending.empty()
                    && (inFlight + entry.size > inFlightLimit
                        || qsizetype(pending.size()) >= 4 * pool.maxThreadCount()))
                    writeFirst();
                inFlight += entry.size;
                pending.push_back({&entry,
                    QtConcurrent::run(
                        &pool, [path = entry.path, fingerprint = printed.contains(entry.relative)] {
                            return compressWhole(path, fingerprint);
                        })});
            }
            while (!pending.empty()) {
                checkCancel(control);
                writeFirst();
            }
        } catch (...) {
            pool.waitForDone();
            throw;
        }
        zip.close();
        if (zip.getZipError() != ZIP_OK) throw zipFailure(zip, zip.getZipError());
        std::error_code error;
        std::filesystem::rename(std::filesystem::path(partial.toStdU16String()),
            std::filesystem::path(zipPath.toStdU16String()), error);
        if (error) throw AppError::raw(QString::fromLocal8Bit(error.message()));
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
    if (!changed.isEmpty()) {
        changed.sort();
        qWarning().noquote() << "backed up with content unlike its fingerprint:"
                             << changed.join(u", "_s);
        if (control.changed) control.changed(changed);
    }
}

void extract(const QString &zipPath, const QString &folder, const Control &control)
{
    QuaZip zip(zipPath);
    // Names without the UTF-8 flag come through byte for byte (as Latin-1), to be decoded here;
    // flagged names are UTF-8 whatever this says.
    zip.setFileNameCodec("ISO-8859-1");
    if (!zip.open(QuaZip::mdUnzip)) {
        if (!QFileInfo(zipPath).isFile())
            throw AppError::exception(
                u"ملف النسخة غير موجود: "_s + QDir::toNativeSeparators(zipPath));
        qWarning() << "zip error" << zip.getZipError();
        throw invalid(u"لا يمكن قراءته كأرشيف ZIP."_s);
    }
    if (!QDir().mkpath(folder))
        throw AppError::raw(u"Cannot create directory: %1"_s.arg(QDir::toNativeSeparators(folder)));

    const QList<QuaZipFileInfo64> infos = zip.getFileInfoList64();
    if (zip.getZipError() != UNZ_OK) {
        qWarning() << "zip error" << zip.getZipError();
        throw invalid(u"فهرس الأرشيف تالف."_s);
    }
    zip.close();
    qint64 total = 0;
    for (const QuaZipFileInfo64 &info : infos)
        total += qint64(info.uncompressedSize);
    const qint64 available = QStorageInfo(folder).bytesAvailable();
    if (available >= 0 && total > available)
        throw AppError::exception(
            u"لا توجد مساحة كافية لفك النسخة: تحتاج %1 ميغابايت والمتاح %2 ميغابايت."_s
                .arg(total / 1048576 + 1)
                .arg(available / 1048576));

    const QList<Target> targets = targetsOf(zipPath, folder, infos, control);

    // Each thread reads the archive through its own handle and takes every n-th entry, so
    // inflating and checking run on every core at once.
    const int threads = qMax(1, QThread::idealThreadCount());
    std::atomic<qint64> done {0};
    std::atomic<bool> failed {false};
    QList<std::exception_ptr> errors(threads);
    report(control, stepExtract(), 0, total);
    const auto part = [&](int share) {
        try {
            QuaZip reader(zipPath);
            reader.setFileNameCodec("ISO-8859-1");
            if (!reader.open(QuaZip::mdUnzip)) {
                qWarning() << "zip error" << reader.getZipError();
                throw invalid(u"لا يمكن قراءته كأرشيف ZIP."_s);
            }
            const QDir target(folder);
            QByteArray buffer(block, Qt::Uninitialized);
            int index = 0;
            for (bool more = reader.goToFirstFile(); more; more = reader.goToNextFile(), ++index) {
                if (index % threads != share) continue;
                if (failed) return;
                checkCancel(control);
                if (index >= targets.size()) throw invalid(u"فهرس الأرشيف تالف."_s);
                const Target &entry = targets.at(index);
                // Never written outside the folder, no links, nothing written twice: skipped,
                // as if absent.
                if (entry.skipped || entry.alreadyWritten) continue;
                const QString path = target.filePath(entry.relative);
                if (entry.folder) {
                    if (!QDir().mkpath(path))
                        throw AppError::raw(
                            u"Cannot create directory: %1"_s.arg(QDir::toNativeSeparators(path)));
                    continue;
                }
                inflate(reader, entry, path, buffer, control,
                    [&](qint64 read) { report(control, stepExtract(), done += read, total); });
            }
            if (reader.getZipError() != UNZ_OK) {
                qWarning() << "zip error" << reader.getZipError();
                throw invalid(u"الأرشيف تالف أو ناقص."_s);
            }
        } catch (...) {
            errors[share] = std::current_exception();
            failed = true;
        }
    };
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    for (int share = 1; share < threads; ++share)
        pool.start([&part, share] { part(share); });
    part(0);
    pool.waitForDone();
    for (const std::exception_ptr &error : std::as_const(errors))
        if (error) std::rethrow_exception(error);
}

int checkDatabase(const QString &databaseFile)
{
    const QString name = u"backup-check-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString problem;
    int version = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(databaseFile);
        if (!db.open()) {
            qWarning() << "backup database:" << db.lastError().text();
            problem = u"تعذر فتح archive.db."_s;
        } else {
            QSqlQuery q(db);
            if (!q.exec(u"PRAGMA quick_check"_s)) {
                qWarning() << "backup database:" << q.lastError().databaseText();
                problem = u"archive.db ليس قاعدة بيانات سليمة."_s;
            } else if (!q.next() || q.value(0).toString() != u"ok"_s) {
                qWarning() << "backup database:" << q.value(0).toString().section(u'\n', 0, 2);
                problem = u"archive.db تالف."_s;
            } else {
                q.finish();
                version = q.exec(u"PRAGMA user_version"_s) && q.next() ? q.value(0).toInt() : -1;
                q.finish();
                if (version > Migrations::latest()) {
                    problem = u"archive.db من إصدار أحدث من البرنامج (الإصدار %1)."_s.arg(version);
                } else if (version == 0) {
                    // What a repair by dump and reload gives: the tables of a version without
                    // its number. Taken as that version when the tables are exactly its own.
                    const int found = SchemaCheck::versionOf(db);
                    if (found == 0) {
                        problem = SchemaCheck::mismatch(db, Migrations::latest());
                    } else {
                        if (!q.exec(u"PRAGMA user_version = %1"_s.arg(found)))
                            problem = u"تعذر ترقيم archive.db بإصداره."_s;
                        version = found;
                    }
                } else if (version < 0) {
                    problem = u"archive.db ليس قاعدة بيانات سليمة."_s;
                } else {
                    problem = SchemaCheck::mismatch(db, version);
                }
                if (!problem.isEmpty()) qWarning() << "backup database:" << problem;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!problem.isEmpty()) throw invalid(problem);
    return version;
}

QString fileName()
{
    QString stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    stamp = stamp.left(stamp.indexOf(u'.')).replace(u':', u'-');
    return u"archive_full_backup_"_s + stamp + u".zip"_s;
}

AppError damagedDatabase(const QString &folder, const AppError &found)
{
    const std::optional<QString> sound = newestSound(folder);
    QString text = u"قاعدة البيانات تالفة، فلم تُنشأ منها نسخة احتياطية (نسخة من قاعدة تالفة لا "
                   "تصلح للاستعادة). "_s;
    if (sound)
        text += u"أحدث نسخة سليمة في هذا المجلد: "_s + isolatedPath(*sound)
            + u"؛ استعدها من صفحة النسخ الاحتياطي."_s;
    else
        text += u"ولا توجد في هذا المجلد نسخة سليمة سابقة؛ ابحث عن نسخة في مكان آخر واستعدها."_s;
    return AppError::of(AppError::Kind::Damaged, text, found.detail());
}

QString fileNamePattern()
{
    return u"archive_full_backup_*.zip"_s;
}

std::optional<QString> newestSound(const QString &folder, int tries)
{
    QStringList names = QDir(folder).entryList({fileNamePattern()}, QDir::Files, QDir::Name);
    // The names carry their time, year first: the last in order is the newest.
    std::reverse(names.begin(), names.end());
    for (const QString &name : std::as_const(names).mid(0, tries)) {
        const QString path = QDir(folder).filePath(name);
        try {
            // What a damaged database needs is a sound one: a scan changed since it was
            // archived does not make the records in that backup any less whole.
            verifyWith(path, {}, false);
            return path;
        } catch (const std::exception &e) {
            qWarning() << "not a sound backup:" << path << e.what();
        }
    }
    return std::nullopt;
}

void checkDestination(const QString &folder, const QString &archiveFolder)
{
    if (archiveFolder.isEmpty()) return;
    const QString target = QFileInfo(folder).canonicalFilePath();
    const QString archive = QFileInfo(archiveFolder).canonicalFilePath();
    if (target.isEmpty() || archive.isEmpty()) return;
#ifdef Q_OS_WIN
    constexpr Qt::CaseSensitivity caseRule = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity caseRule = Qt::CaseSensitive;
#endif
    if (target.compare(archive, caseRule) == 0 || target.startsWith(archive + u'/', caseRule))
        throw AppError::of(AppError::Kind::Refused,
            u"لا تُحفظ النسخة الاحتياطية داخل مجلد الأرشيف نفسه، وإلا حملت كل نسخة ما قبلها من "
            "النسخ؛ اختر مجلداً خارجه (ويُفضّل قرصاً خارجياً)."_s,
            folder);
}

QStringList changedIn(const QString &databaseFile, const QString &folder, const Control &control)
{
    QStringList changed;
    const QStringList tops = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (tops.size() != 1) return changed; // no archive folder in the backup: nothing to compare
    const QString files = QDir(folder).filePath(tops.first());
    for (const auto &[stored, print] : printsOf(databaseFile)) {
        checkCancel(control);
        const std::optional<QString> relative = safeRelative(stored);
        if (!relative) continue;
        const QString path = QDir(files).filePath(*relative);
        // A file the archive no longer had when the backup was made is not the backup's fault.
        if (!QFileInfo(path).isFile()) continue;
        if (FilePrint::of(path, control.cancel) != print) changed.append(shownPath(stored));
    }
    if (control.cancel && control.cancel->load()) throw Cancelled();
    changed.sort();
    return changed;
}

QString changedWarning(const QStringList &changed)
{
    return u"تنبيه: ملفات تغيّر محتواها أو نقص بعد أرشفتها، فلا يطابق بصمتها المحفوظة في قاعدة "
           "البيانات (%1): %2. هي في النسخة كما كانت في الأرشيف عند النسخ؛ قارنها بأصولها."_s
               .arg(changed.size())
               .arg(changed.join(u"، "_s));
}

QStringList verify(const QString &zipPath, const Control &control)
{
    return verifyWith(zipPath, control, true);
}

QStringList verifyWith(const QString &zipPath, const Control &control, bool withPrints)
{
    QTemporaryDir folder(QDir(QDir::tempPath()).filePath(u"archive_verify_XXXXXX"_s));
    if (!folder.isValid()) throw AppError::raw(folder.errorString());
    extract(zipPath, folder.path(), control);
    const QString database = QDir(folder.path()).filePath(u"archive.db"_s);
    if (!QFileInfo(database).isFile()) throw invalid(u"archive.db غير موجود."_s);
    report(control, stepVerify(), 0, 0);
    // Fingerprints are kept from the fourth version on.
    if (checkDatabase(database) >= 4 && withPrints)
        return changedIn(database, folder.path(), control);
    return {};
}

} // namespace BackupArchive
