/*
 * Backs up a database that may be in use: SQLite's backup interface copies it into a temporary
 * folder, the copy is checked, and the copy is packed with the archive folder into a zip. The
 * audit entry goes into the live database last, once the zip is written. A failed copy or check
 * ends the run with an exception, while a failure to note the folder or record the audit entry is
 * only logged.
 */
#include "live_backup.h"

#include "app_error.h"
#include "database_health.h"
#include "date_text.h"
#include "leftovers.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// SQLite's connections, closed however the copy ends.
struct Connection
{
    sqlite3 *handle = nullptr;
    ~Connection()
    {
        // sqlite3_open_v2 can leave a handle even when it fails, and that one must be closed too.
        if (handle) sqlite3_close_v2(handle);
    }
};

// Reads the error from the connection, so call it before another SQLite call on that handle
// replaces it. A null handle counts as a failure to open.
[[noreturn]] void fail(sqlite3 *handle, const QString &path)
{
    const int code = handle ? sqlite3_extended_errcode(handle) : SQLITE_CANTOPEN;
    const QString text = handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : u"cannot open"_s;
    AppError::Kind kind = AppError::Kind::Other;
    // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT, 517, gives 5,
    // which is SQLITE_BUSY.
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        kind = AppError::Kind::Busy;
        break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        kind = AppError::Kind::Damaged;
        break;
    case SQLITE_FULL:
        kind = AppError::Kind::DiskFull;
        break;
    default:
        break;
    }
    if (kind == AppError::Kind::Other) throw AppError::file(path, text);
    throw AppError::of(kind, AppError::reason(kind), path + u": "_s + text);
}

void audit(const QString &databaseFile, const QString &details)
{
    const QString name = u"live-backup-audit-"_s + QUuid::createUuid().toString();
    QString failure;
    {
        // The inner block destroys the query and the database object before removeDatabase(),
        // which needs the connection to be out of use.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(databaseFile);
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=10000"_s);
        if (!db.open()) {
            failure = db.lastError().text();
        } else {
            QSqlQuery q(db);
            q.prepare(u"INSERT INTO audit_log (userId, userName, action, entity, entityId, "
                      "details, createdAt) VALUES (NULL, ?, ?, ?, NULL, ?, ?)"_s);
            // Nobody is logged in on the command line.
            q.addBindValue(u"غير معروف"_s);
            q.addBindValue(u"نسخ احتياطي"_s);
            q.addBindValue(u"النظام"_s);
            q.addBindValue(details);
            q.addBindValue(DateText::now());
            if (!q.exec()) failure = q.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    // The backup itself is made and sound: a busy log does not undo it.
    if (!failure.isEmpty()) qWarning() << "backup not recorded in the audit log:" << failure;
}

} // namespace

namespace LiveBackup {

void snapshot(const QString &databaseFile, const QString &copy)
{
    // Gives a missing file its own error in place of SQLite's general failure to open.
    if (!QFileInfo(databaseFile).isFile())
        throw AppError::file(databaseFile, u"No such file"_s, ENOENT);
    Connection source;
    if (sqlite3_open_v2(QFile::encodeName(databaseFile).constData(), &source.handle,
            SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK)
        fail(source.handle, databaseFile);
    // The window commits within moments; waited for rather than failed.
    sqlite3_busy_timeout(source.handle, 10000);
    Connection target;
    if (sqlite3_open_v2(QFile::encodeName(copy).constData(), &target.handle,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
        fail(target.handle, copy);
    sqlite3_backup *backup = sqlite3_backup_init(target.handle, "main", source.handle, "main");
    // sqlite3_backup_init reports its errors on the target connection, even those about the
    // source.
    if (!backup) fail(target.handle, copy);
    // In one step: the source is read under one read lock, so the copy is one state of it.
    int result = SQLITE_OK;
    // Up to 100 tries with 100 ms after each busy one add about 10 seconds to the waiting of the
    // busy timeout. Success is SQLITE_DONE, not SQLITE_OK.
    for (int attempt = 0; attempt < 100; ++attempt) {
        result = sqlite3_backup_step(backup, -1);
        if (result != SQLITE_BUSY && result != SQLITE_LOCKED) break;
        sqlite3_sleep(100);
    }
    // Must run after a failed step too, and before the connections close, so it comes ahead of the
    // check that throws.
    sqlite3_backup_finish(backup);
    if (result != SQLITE_DONE) fail(target.handle, copy);
}

QString write(const QString &databaseFile, const QString &folder, const QString &archiveFolder,
    const BackupArchive::Control &control)
{
    BackupArchive::checkDestination(folder, archiveFolder);
    // The name matches a pattern in Leftovers::temporaryPatterns(), so a folder left by a kill is
    // found later. Otherwise QTemporaryDir deletes it when this function ends, also by an
    // exception.
    QTemporaryDir work(QDir(QDir::tempPath()).filePath(u"archive_snapshot_XXXXXX"_s));
    if (!work.isValid()) throw AppError::file(QDir::tempPath(), work.errorString());
    const QString copy = QDir(work.path()).filePath(u"archive.db"_s);
    if (control.progress) control.progress({BackupArchive::stepCopyDatabase(), 0, 0});
    snapshot(databaseFile, copy);
    try {
        // The check reads the copy, so it does not hold up work on the live database, and damage
        // stops the run before a zip is begun.
        DatabaseHealth::check(copy);
    } catch (const AppError &e) {
        if (e.kind() == AppError::Kind::Damaged) throw BackupArchive::damagedDatabase(folder, e);
        throw;
    }
    // Noted before the zip is begun, so that a run killed while writing it has already left the
    // folder's name.
    Leftovers::noteBackupFolder(QFileInfo(databaseFile).absolutePath(), folder);
    const QString zipPath = QDir(folder).filePath(BackupArchive::fileName());
    BackupArchive::write(zipPath, copy, archiveFolder, control);
    const QString shown = QDir::toNativeSeparators(zipPath);
    audit(databaseFile, u"تم إنشاء نسخة كاملة: "_s + shown);
    return shown;
}

} // namespace LiveBackup
