#pragma once

#include <QString>

// Where this PC's backups go: the folder of the last backup made (in the window or by
// `--backup`), kept in a file of the data folder rather than in the database, since it is
// wanted most when the database cannot be opened. Reads and writes the disk: off the UI thread.
namespace BackupPlaces {

// The folder of the last backup made, or empty when none was made (or it is gone).
QString lastFolder(const QString &dataFolder);
// After a backup was written as `backupFile`.
void remember(const QString &dataFolder, const QString &backupFile);

} // namespace BackupPlaces
