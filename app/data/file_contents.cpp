/*
 * Moves file contents between the disk and two server tables: file_contents has a row per SHA-256
 * with size and chunk count, file_chunks the bytes, numbered from 0. upload() fingerprints the
 * file, stops if has() finds the content, and otherwise sends it in one transaction while hashing
 * it again. download() goes the other way and commits the target only when size and hash agree.
 * Both look at `cancel` before each chunk and leave by throwing BackupArchive::Cancelled.
 */
#include "file_contents.h"

#include "app_error.h"
#include "backup_archive.h"
#include "date_text.h"
#include "safe_file.h"
#include "sql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {

// Call it right after the failed open or read, while `file` still holds that error's text.
[[noreturn]] void unreadable(QFile &file, const QString &path)
{
    if (!QFileInfo::exists(path))
        throw AppError::of(AppError::Kind::NotFound, u"الملف غير موجود"_s, path);
    throw AppError::file(path, file.errorString(), 0);
}

void rollBack(QSqlDatabase &db)
{
    // The result of ROLLBACK is ignored, so its failure does not replace the error already on its
    // way to the caller.
    if (db.isOpen()) QSqlQuery(db).exec(u"ROLLBACK"_s);
    Sql::releaseFailed();
}

} // namespace

namespace FileContents {

// An empty file has no chunks, and COALESCE turns its missing sum into 0, so it counts as whole.
// An unknown fingerprint gives no row, which toBool() reads as false.
bool has(QSqlDatabase &db, const QString &sha256)
{
    // Whole: every chunk there, as many bytes as the file had.
    return Sql::value(db,
        u"SELECT c.size = COALESCE((SELECT SUM(length(k.data)) FROM file_chunks k WHERE "
        "k.sha256 = c.sha256), 0) FROM file_contents c WHERE c.sha256 = ?"_s,
        {sha256})
        .toBool();
}

FilePrint upload(QSqlDatabase &db, const QString &fullPath, const std::atomic<bool> *cancel,
    const Progress &progress)
{
    // The fingerprint names the content, so it is read first; the second reading, which
    // sends it, usually comes from the system's cache.
    const std::optional<FilePrint> print = FilePrint::of(fullPath, cancel);
    // of() returns nothing only when it was cancelled; a missing or unreadable file throws there.
    if (!print) throw BackupArchive::Cancelled();
    if (has(db, print->sha256)) return *print;
    QFile file(fullPath);
    if (!file.open(QIODevice::ReadOnly)) unreadable(file, fullPath);
    // Rounds up: 2,500,000 bytes make 3 chunks, exactly 1,048,576 make 1, and an empty file makes
    // 0, so the loop below is skipped.
    const int chunks = int((print->size + chunkSize - 1) / chunkSize);
    Sql::run(db, u"BEGIN"_s);
    try {
        // A content another PC is storing at this moment: this waits for it, then finds it.
        const QSqlQuery claimed = Sql::run(db,
            u"INSERT INTO file_contents (sha256, size, chunks, storedAt) VALUES (?, ?, ?, ?) ON "
            "CONFLICT (sha256) DO NOTHING"_s,
            {print->sha256, print->size, chunks, DateText::now()});
        // No row inserted means the fingerprint is already stored. The transaction must be closed
        // before the early return, or the connection would go back to the caller with it open.
        if (claimed.numRowsAffected() == 0) {
            rollBack(db);
            if (has(db, print->sha256)) return *print;
            throw AppError::of(AppError::Kind::Busy,
                u"يُحفظ الملف نفسه من جهاز آخر الآن؛ أعد المحاولة بعد قليل"_s, fullPath);
        }
        // Hashes the bytes actually sent, to be compared with the first reading's fingerprint
        // before the commit.
        Sha256 check;
        qint64 done = 0;
        for (int seq = 0; seq < chunks; ++seq) {
            if (cancel && cancel->load()) throw BackupArchive::Cancelled();
            const QByteArray block = file.read(chunkSize);
            // An empty block before the expected size is reached means a failed read or a file
            // that became shorter.
            if (block.isEmpty() && print->size > done) unreadable(file, fullPath);
            check.add(block);
            Sql::run(db, u"INSERT INTO file_chunks (sha256, seq, data) VALUES (?, ?, ?)"_s,
                {print->sha256, seq, block});
            done += block.size();
            if (progress) progress(done);
        }
        // What was sent is what was fingerprinted: a file written meanwhile is refused.
        if (done != print->size || !file.atEnd() || check.finish() != print->sha256)
            throw AppError::of(AppError::Kind::Other,
                u"تغيّر الملف أثناء إرساله إلى الخادم؛ أعد المحاولة"_s, fullPath);
        Sql::run(db, u"COMMIT"_s);
    } catch (...) {
        // An exception thrown by `progress` ends here too, so the file_contents row and its chunks
        // are undone together.
        rollBack(db);
        throw;
    }
    return *print;
}

void download(QSqlDatabase &db, const FilePrint &print, const QString &target,
    const std::atomic<bool> *cancel)
{
    const QVariant chunks
        = Sql::value(db, u"SELECT chunks FROM file_contents WHERE sha256 = ?"_s, {print.sha256});
    if (!chunks.isValid() || chunks.isNull())
        throw AppError::of(AppError::Kind::NotFound, u"الملف غير موجود على الخادم"_s,
            print.sha256 + u" for "_s + target);
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        throw AppError::file(target, u"Cannot create directory"_s);
    SafeFile out(target);
    Sha256 check;
    qint64 size = 0;
    // One chunk per answer: a big file never sits whole in memory.
    for (int seq = 0; seq < chunks.toInt(); ++seq) {
        if (cancel && cancel->load()) throw BackupArchive::Cancelled();
        // A missing chunk arrives as an empty block and is not noticed here; the size and hash
        // check after the loop refuses the result.
        const QByteArray block = Sql::value(
            db, u"SELECT data FROM file_chunks WHERE sha256 = ? AND seq = ?"_s, {print.sha256, seq})
                                     .toByteArray();
        check.add(block);
        out.write(block);
        size += block.size();
    }
    if (size != print.size || check.finish() != print.sha256)
        throw AppError::of(AppError::Kind::Damaged, u"وصل الملف من الخادم تالفاً"_s,
            print.sha256 + u" for "_s + target);
    // Last on purpose: a cancelled, short or altered download has thrown before this point.
    out.commit();
}

} // namespace FileContents
