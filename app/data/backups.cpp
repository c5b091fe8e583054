#include "backups.h"

#include "app_database.h"
#include "app_error.h"
#include "app_files.h"
#include "audit_store.h"
#include "background.h"
#include "database_health.h"
#include "instance_lock.h"
#include "leftovers.h"
#include "migrations.h"
#include "safe_file.h"
#include "server_transfer.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

QString millis()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

void removeTree(const QString &path)
{
    if (!path.isEmpty() && QFileInfo::exists(path)) QDir(path).removeRecursively();
}

// Each restore keeps what it replaced beside it (`live` + ".before_restore_" + a time): only
// the newest such copy, `kept`, stays, so that restores do not fill the disk with whole
// archives. A link among them is removed as a link, never followed.
void keepNewestSafety(const QString &live, const QString &kept)
{
    const QFileInfo liveInfo(live);
    const QDir folder(liveInfo.absolutePath());
    const QString keptPath = QFileInfo(kept).absoluteFilePath();
    for (const QFileInfo &copy :
        folder.entryInfoList({liveInfo.fileName() + u".before_restore_*"_s},
            QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (copy.absoluteFilePath() == keptPath) continue;
        if (copy.isDir() && !copy.isSymLink())
            removeTree(copy.absoluteFilePath());
        else
            QFile::remove(copy.absoluteFilePath());
    }
}

// A safety copy's path in `folder` that no earlier copy has: two made within one second (a
// restore, then an abandoned move) are both kept.
QString unusedName(const QString &folder)
{
    const QString name = BackupArchive::fileName();
    QString path = QDir(folder).filePath(name);
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(folder).filePath(name.chopped(4) + u"_%1.zip"_s.arg(n));
    return path;
}

} // namespace

Backups::Backups(AppDatabase &db)
    : _db(db)
{ }

QCoro::Task<QString> Backups::backup(
    QString folder, QString archiveFolder, BackupArchive::Control control)
{
    if (const std::optional<ServerAddress> server = _db.server())
        co_return co_await backupServer(*server, folder, archiveFolder, control);
    if (_db.path().isEmpty()) throw AppError::exception(u"مسار قاعدة البيانات غير متاح"_s);
    BackupArchive::checkDestination(folder, archiveFolder);
    const QString zipPath = QDir(folder).filePath(BackupArchive::fileName());
    std::optional<AppError> damaged;
    try {
        co_await _db.exclusive([zipPath, folder, archiveFolder, control](const QString &database) {
            const QString dataFolder = QFileInfo(database).absolutePath();
            const WorkLock reading(dataFolder, WorkLock::Work::Reading);
            if (!reading.acquired()) throw AppError::of(AppError::Kind::Busy, reading.refusal());
            // A backup of a damaged database would be reported as made and never restore.
            DatabaseHealth::check(database);
            Leftovers::noteBackupFolder(dataFolder, folder);
            BackupArchive::write(zipPath, database, archiveFolder, control);
        });
    } catch (const AppError &e) {
        if (e.kind() != AppError::Kind::Damaged) throw;
        damaged = e;
    }
    if (damaged) {
        // Looked for with the database open again: checking old backups may take a while.
        const AppError refusal = co_await Background::run(
            [folder, found = *damaged] { return BackupArchive::damagedDatabase(folder, found); });
        throw refusal;
    }
    const QString shown = QDir::toNativeSeparators(zipPath);
    co_await _db.auditLog().record(
        u"نسخ احتياطي"_s, u"النظام"_s, std::nullopt, u"تم إنشاء نسخة كاملة: "_s + shown);
    co_return shown;
}

namespace {

// The server's archive, read once as it stands, into a database file of the usual form; its
// files from this PC's copy of them, fetched where it lacks one; the ZIP at `zipPath`.
void writeServerBackup(const ServerAddress &server, const QString &zipPath,
    const QString &archiveFolder, const QString &dataFolder, const BackupArchive::Control &control,
    bool unfinishedToo = false)
{
    QTemporaryDir work(QDir(QDir::tempPath()).filePath(u"archive_snapshot_XXXXXX"_s));
    if (!work.isValid())
        throw AppError::file(QDir::tempPath(), u"Cannot create a temporary folder"_s);
    const QString database = work.filePath(u"archive.db"_s);
    ServerTransfer::fromServer(server, database, archiveFolder, control, unfinishedToo);
    Leftovers::noteBackupFolder(dataFolder, QFileInfo(zipPath).absolutePath());
    BackupArchive::write(zipPath, database, archiveFolder, control);
}

} // namespace

QCoro::Task<QString> Backups::backupServer(
    ServerAddress server, QString folder, QString archiveFolder, BackupArchive::Control control)
{
    BackupArchive::checkDestination(folder, archiveFolder);
    const QString zipPath = QDir(folder).filePath(BackupArchive::fileName());
    if (_db.path().isEmpty()) co_await _db.init();
    const QString dataFolder = QFileInfo(_db.path()).absolutePath();
    // The server's archive, read once as it stands, into a database file of the usual form;
    // its files from this PC's copy of them, fetched where it lacks one. The clerks go on
    // working meanwhile.
    co_await Background::run([server, zipPath, folder, archiveFolder, dataFolder, control] {
        const WorkLock reading(dataFolder, WorkLock::Work::Reading);
        if (!reading.acquired()) throw AppError::of(AppError::Kind::Busy, reading.refusal());
        writeServerBackup(server, zipPath, archiveFolder, dataFolder, control);
    });
    const QString shown = QDir::toNativeSeparators(zipPath);
    co_await _db.auditLog().record(
        u"نسخ احتياطي"_s, u"النظام"_s, std::nullopt, u"تم إنشاء نسخة كاملة: "_s + shown);
    co_return shown;
}

QCoro::Task<QString> Backups::restoreServer(
    ServerAddress server, QString zipPath, QString archiveFolder, BackupArchive::Control control)
{
    // Never opened first: the server may hold a move cut short, which no PC opens and a
    // restore is one way out of.
    const QString dataFolder = _db.dataFolder();
    co_return co_await Background::run([server, zipPath, archiveFolder, dataFolder, control] {
        QTemporaryDir extraction(QDir(QDir::tempPath()).filePath(u"archive_restore_XXXXXX"_s));
        if (!extraction.isValid())
            throw AppError::file(QDir::tempPath(), u"Cannot create a temporary folder"_s);
        BackupArchive::extract(zipPath, extraction.path(), control);
        const QString restored = extraction.filePath(u"archive.db"_s);
        if (!QFileInfo(restored).isFile())
            throw AppError::exception(u"ملف النسخة غير صالح: archive.db غير موجود."_s);
        if (control.progress) control.progress({BackupArchive::stepVerify(), 0, 0});
        // The files that are not what was archived are named, as the backup and its
        // verification name them.
        const QStringList changed = BackupArchive::checkDatabase(restored) >= 4
            ? BackupArchive::changedIn(restored, extraction.path(), control)
            : QStringList();
        // A backup of an older version is brought to this one before the server takes it.
        {
            const QString name = u"restore-forward-"_s + QString::number(quintptr(&restored));
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
                db.setDatabaseName(restored);
                if (!db.open()) throw AppError::sql(db.lastError());
                Migrations::run(db, restored);
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        }
        // What the server held, kept whole on this PC before it is replaced for every PC, as
        // a restore on a PC keeps the archive it replaces; a move cut short is kept too, as
        // far as it went: a restore is one of the ways out of it, from any PC.
        const QString safety = QDir(dataFolder).filePath(safetyFolderName());
        if (!QDir().mkpath(safety))
            throw AppError::file(safety, u"Cannot create the safety copy's folder"_s);
        const QString safetyZip = unusedName(safety);
        try {
            writeServerBackup(server, safetyZip, archiveFolder, dataFolder, control, true);
        } catch (const AppError &e) {
            QFile::remove(safetyZip);
            if (e.kind() != AppError::Kind::ConnectionLost && e.kind() != AppError::Kind::Other)
                throw;
            throw AppError::of(e.kind(), ServerTransfer::restoreNotBegun(e.text()), e.detail());
        }
        qInfo().noquote() << "the server's archive before the restore:"
                          << QDir::toNativeSeparators(safetyZip);
        if (control.progress) control.progress({BackupArchive::stepReplace(), 0, 0});
        ServerTransfer::replaceOnServer(
            restored, extraction.filePath(AppFiles::folderName()), server, control);
        if (!changed.isEmpty() && control.changed) control.changed(changed);
        return QDir::toNativeSeparators(safetyZip);
    });
}

QCoro::Task<QString> Backups::restore(
    QString zipPath, QString archiveFolder, BackupArchive::Control control)
{
    // On the office's server the archive of every PC is replaced; this PC's own file stays.
    if (const std::optional<ServerAddress> server = _db.server())
        co_return co_await restoreServer(*server, zipPath, archiveFolder, control);
    const std::function<void(RestoreJournal::Step)> observer = _db.restoreObserver();
    QString kept;
    co_await _db.exclusive(
        [&kept, zipPath, archiveFolder, control, observer](const QString &database) {
            // Not while a backup reads the archive from another process (a nightly task).
            const WorkLock replacing(QFileInfo(database).absolutePath(), WorkLock::Work::Replacing);
            if (!replacing.acquired())
                throw AppError::of(AppError::Kind::Busy, replacing.refusal());
            const QString extraction
                = QDir(QDir::tempPath()).filePath(u"archive_restore_"_s + millis());
            RestoreJournal::Plan plan;
            plan.database = database;
            QStringList changed;
            try {
                BackupArchive::extract(zipPath, extraction, control);
                const QString restored = QDir(extraction).filePath(u"archive.db"_s);
                if (!QFileInfo(restored).isFile())
                    throw AppError::exception(u"ملف النسخة غير صالح: archive.db غير موجود."_s);
                if (control.progress) control.progress({BackupArchive::stepVerify(), 0, 0});
                const QStringList found = BackupArchive::checkDatabase(restored) >= 4
                    ? BackupArchive::changedIn(restored, extraction, control)
                    : QStringList();
                changed = found;

                if (control.progress) control.progress({BackupArchive::stepReplace(), 0, 0});
                // Everything new is put beside what it replaces, on the same disk, so that the
                // swap itself is only renames.
                plan.databaseStaged = database + u".restoring"_s;
                SafeFile::copy(restored, plan.databaseStaged);
                QString databaseSafety;
                if (QFileInfo::exists(database)) {
                    QFile live(database);
                    databaseSafety = database + u".before_restore_"_s + millis() + u".bak"_s;
                    if (!live.copy(databaseSafety))
                        throw AppError::file(databaseSafety, live.errorString());
                }
                const QString backupFolder
                    = QDir(extraction).filePath(QFileInfo(archiveFolder).fileName());
                if (!archiveFolder.isEmpty() && QFileInfo(backupFolder).isDir()) {
                    plan.archive = archiveFolder;
                    plan.archiveStaged = archiveFolder + u".restoring"_s;
                    removeTree(plan.archiveStaged);
                    if (!QDir().rename(backupFolder, plan.archiveStaged))
                        AppFiles::copyTree(backupFolder, plan.archiveStaged);
                    plan.archiveSafety = archiveFolder + u".before_restore_"_s + millis();
                }
                RestoreJournal::apply(plan, observer);
                // Done: the copies of earlier restores give way to this one's.
                if (!databaseSafety.isEmpty()) keepNewestSafety(database, databaseSafety);
                if (!plan.archiveSafety.isEmpty() && QFileInfo::exists(plan.archiveSafety))
                    keepNewestSafety(archiveFolder, plan.archiveSafety);
                kept = QDir::toNativeSeparators(
                    QFileInfo::exists(plan.archiveSafety) ? plan.archiveSafety : databaseSafety);
            } catch (...) {
                removeTree(extraction);
                if (QFileInfo::exists(RestoreJournal::fileFor(database))) {
                    // Cut short inside the swap: finished or undone now, as a start would.
                    try {
                        RestoreJournal::recover(database);
                    } catch (const std::exception &e) {
                        qWarning() << "restore left for the next start:" << e.what();
                    }
                } else {
                    if (!plan.databaseStaged.isEmpty()) QFile::remove(plan.databaseStaged);
                    removeTree(plan.archiveStaged);
                }
                throw;
            }
            removeTree(extraction);
            if (!changed.isEmpty() && control.changed) control.changed(changed);
        });
    co_return kept;
}

QCoro::Task<ServerTransfer::Report> Backups::moveToServer(
    ServerAddress server, QString archiveFolder, BackupArchive::Control control, bool untilSwitched)
{
    if (_db.server())
        throw AppError::of(AppError::Kind::Refused,
            u"هذا الجهاز يعمل على أرشيف خادم المكتب؛ لا يُنقل منه أرشيف إلى خادم."_s);
    ServerTransfer::Report moved;
    // With the connection closed, nothing is written to this PC's archive while it is carried
    // away: a change made meanwhile would stay behind.
    co_await _db.exclusive([&moved, server, archiveFolder, control, untilSwitched](
                               const QString &database) {
        const WorkLock reading(QFileInfo(database).absolutePath(), WorkLock::Work::Reading);
        if (!reading.acquired()) throw AppError::of(AppError::Kind::Busy, reading.refusal());
        // A damaged archive is not carried onto the office's server.
        DatabaseHealth::check(database);
        moved = ServerTransfer::toServer(database, archiveFolder, server, control, untilSwitched);
    });
    co_return moved;
}

QCoro::Task<QString> Backups::abandonMove(ServerAddress server)
{
    const QString dataFolder = _db.dataFolder();
    co_return co_await Background::run([server, dataFolder] {
        if (!ServerTransfer::unfinished(server))
            throw AppError::of(AppError::Kind::Refused,
                u"لا يوجد على الخادم نقل أرشيف لم يكتمل؛ لم يُغيَّر فيه شيء."_s);
        // Whatever the cut move left is kept on this PC first. Its files are fetched into a
        // folder of their own: this may be the PC the archive was moved from, whose own files
        // are never written over by the server's.
        const QString safety = QDir(dataFolder).filePath(safetyFolderName());
        if (!QDir().mkpath(safety))
            throw AppError::file(safety, u"Cannot create the safety copy's folder"_s);
        QTemporaryDir files(QDir(QDir::tempPath()).filePath(u"archive_abandoned_XXXXXX"_s));
        if (!files.isValid())
            throw AppError::file(QDir::tempPath(), u"Cannot create a temporary folder"_s);
        const QString folder = files.filePath(AppFiles::folderName());
        const QString safetyZip = unusedName(safety);
        writeServerBackup(server, safetyZip, folder, dataFolder, {}, true);
        ServerTransfer::abandonMove(server);
        return QDir::toNativeSeparators(safetyZip);
    });
}
