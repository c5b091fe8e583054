#pragma once

#include "backup_archive.h"

#include <QCoroTask>
#include <QString>

class AppDatabase;

// The whole archive to one ZIP file and back: each runs as one exclusive job of the database
// worker, with the connection closed, so no page can reach the file halfway.
class Backups
{
public:
    explicit Backups(AppDatabase &db);

    // Writes a full backup (the database and the archive folder `archiveFolder`) into `folder`
    // as "archive_full_backup_<local time>.zip", records it in the audit log, and gives the
    // file's full path. A damaged database, a folder inside the archive folder and a restore
    // running from elsewhere are refused; an unfinished file never stays under a backup's name.
    QCoro::Task<QString> backup(
        QString folder, QString archiveFolder, BackupArchive::Control control = {});
    // Replaces the database, and the archive folder when the backup holds one, with the
    // backup's: extracted and checked completely first (nothing is touched for a damaged or
    // foreign file), then swapped in by renames under a journal. The old ones stay beside them
    // as safety copies. The database is never opened first; a backup of an older version is
    // brought forward by the next open.
    QCoro::Task<> restore(
        QString zipPath, QString archiveFolder, BackupArchive::Control control = {});

private:
    AppDatabase &_db;
};
