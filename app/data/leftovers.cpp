/*
 * Removes the files of interrupted work by gathering candidate paths from the temporary folder,
 * beside the database and archive, and from the last noted backup folder, then deleting them in
 * one loop under the exclusive work lock. The backup folder is known only through the note that
 * noteBackupFolder() wrote in an earlier run. A lock not acquired or a path not removed is logged,
 * not thrown.
 */
#include "leftovers.h"

#include "instance_lock.h"
#include "restore_journal.h"
#include "safe_file.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

QString noteFile(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(u"last_backup_folder"_s);
}

bool removeAny(const QString &path)
{
    const QFileInfo info(path);
    // A symbolic link to a folder goes to QFile::remove instead, so the contents of the folder it
    // points to are not deleted.
    if (info.isDir() && !info.isSymLink()) return QDir(path).removeRecursively();
    return QFile::remove(path);
}

} // namespace

namespace Leftovers {

QStringList temporaryPatterns()
{
    return {u"archive_restore_*"_s, u"archive_verify_*"_s, u"archive_snapshot_*"_s};
}

void noteBackupFolder(const QString &dataFolder, const QString &folder)
{
    try {
        // Stored as an absolute path, because a later start may have another current folder.
        SafeFile::write(noteFile(dataFolder), QDir(folder).absolutePath().toUtf8());
    } catch (const std::exception &e) {
        qWarning() << "backup folder not noted:" << e.what();
    }
}

QStringList clean(const QString &databaseFile, const QString &archiveFolder)
{
    QStringList removed;
    const QString dataFolder = QFileInfo(databaseFile).absolutePath();
    // A backup or check that runs now (from a scheduled task) is still writing its files.
    const WorkLock alone(dataFolder, WorkLock::Work::Replacing);
    // `alone` is held until this function returns, so no work that takes the same lock can begin
    // between the listing and the deletion.
    if (!alone.acquired()) {
        qInfo() << "leftovers kept for now:" << alone.refusal();
        return removed;
    }
    QStringList candidates;
    const QDir temp(QDir::tempPath());
    for (const QFileInfo &entry :
        temp.entryInfoList(temporaryPatterns(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        candidates.append(entry.absoluteFilePath());
    if (!QFileInfo::exists(RestoreJournal::fileFor(databaseFile))) {
        candidates.append(databaseFile + u".restoring"_s);
        // With an empty folder name the path would be a bare ".restoring" in the current folder.
        if (!archiveFolder.isEmpty()) candidates.append(archiveFolder + u".restoring"_s);
    }
    QFile note(noteFile(dataFolder));
    if (note.open(QIODevice::ReadOnly)) {
        const QString folder = QString::fromUtf8(note.readAll());
        // QDir of an empty string is the current folder, which must not be searched.
        if (!folder.isEmpty())
            for (const QFileInfo &entry :
                QDir(folder).entryInfoList({u"archive_full_backup_*.zip.partial"_s,
                                               u"archive_full_backup_*.zip.*.partial"_s},
                    QDir::Files | QDir::Hidden))
                candidates.append(entry.absoluteFilePath());
    }
    for (const QString &path : std::as_const(candidates)) {
        // The ".restoring" paths were added without a look at the disk; absent ones are neither
        // reported nor warned of.
        if (!QFileInfo::exists(path)) continue;
        if (removeAny(path))
            removed.append(path);
        else
            qWarning() << "leftover could not be removed:" << path;
    }
    if (!removed.isEmpty()) qInfo() << "removed what cut-off work left:" << removed;
    return removed;
}

} // namespace Leftovers
