#pragma once

#include <QString>
#include <QStringList>

// What a backup, check or restore that was cut off (a kill, a power cut) leaves behind, and
// its removal at the next start, so that nothing piles up on the disk over the years.
namespace Leftovers {

// The folder for the program's own work in the system's temporary folder: restores extract
// into "archive_restore_<ms>", checks into "archive_verify_…", backups taken while the window
// works copy the database into "archive_snapshot_…".
QStringList temporaryPatterns();

// Notes the folder a backup is written into, so that a backup cut off there can be removed at
// the next start. Best effort: a backup does not fail for it.
void noteBackupFolder(const QString &dataFolder, const QString &folder);

// Removes what a cut-off run left: the program's own folders in the temporary folder, the
// restored copies (".restoring") beside the database and the archive folder once no restore
// journal needs them, and unfinished backups (".partial") in the last backup folder. Only when
// no backup, check or restore of this data folder runs (it takes their lock); call it after
// the restore journal's recovery. Gives what it removed.
QStringList clean(const QString &databaseFile, const QString &archiveFolder);

} // namespace Leftovers
