#pragma once

#include "backup_archive.h"

#include <QString>

// A full backup taken while the window works on the same archive (a nightly task on a PC
// left on): the database is copied page by page through SQLite's online backup API on a
// connection of its own, so it is one consistent state and the window's connection is never
// closed under it; then that copy and the archive folder are written as any backup is.
namespace LiveBackup {

// A consistent copy of `databaseFile` at `copy`, taken while another program may write it.
void snapshot(const QString &databaseFile, const QString &copy);

// Writes "archive_full_backup_<local time>.zip" into `folder` and records it in the audit log
// (on a connection of its own, as the window would); gives the file's full path. Refuses a
// folder inside the archive folder and a damaged database, as every backup does.
QString write(const QString &databaseFile, const QString &folder, const QString &archiveFolder,
    const BackupArchive::Control &control = {});

} // namespace LiveBackup
