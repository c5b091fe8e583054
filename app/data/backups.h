#pragma once

#include "backup_archive.h"
#include "server_connection.h"
#include "server_transfer.h"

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
    // as safety copies (the newest only: those of earlier restores are removed), and their
    // path is given (the archive folder's copy, else the database's). The database is never
    // opened first; a backup of an older version is brought forward by the next open. On the
    // office's server, gives the path of the backup of what the server held (see
    // restoreServer).
    QCoro::Task<QString> restore(
        QString zipPath, QString archiveFolder, BackupArchive::Control control = {});
    // Where, in the data folder, a restore on the office's server keeps the server's archive
    // as it was (a backup ZIP).
    static QString safetyFolderName() { return QStringLiteral("before_restore"); }

    // Copies this PC's archive (its database, taken with the connection closed, and the files
    // of `archiveFolder`) into the empty database of `server`, then checks there that every
    // table has as many rows and every file the same content, by its fingerprint. This PC's
    // archive is left as it was, and the database keeps working on it: switching over is the
    // caller's next step. Refused (nothing written) when the server's database is not empty.
    // `untilSwitched`: see ServerTransfer::toServer().
    QCoro::Task<ServerTransfer::Report> moveToServer(ServerAddress server, QString archiveFolder,
        BackupArchive::Control control = {}, bool untilSwitched = false);

    // Empties the office's server when a move onto it was cut short (see
    // ServerTransfer::abandonMove), from any PC, on the server or not; what the server held is
    // kept first on this PC as a backup under safetyFolderName(), whose path is given.
    QCoro::Task<QString> abandonMove(ServerAddress server);

private:
    // The same on the office's server: its archive read in one consistent reading, its files
    // from this PC's copies (fetched where missing), written as the very same ZIP; a restore
    // replaces the server's archive for every PC.
    QCoro::Task<QString> backupServer(ServerAddress server, QString folder, QString archiveFolder,
        BackupArchive::Control control);
    // Before the server's archive is replaced, a backup of it is written into this PC's data
    // folder, under safetyFolderName().
    QCoro::Task<QString> restoreServer(ServerAddress server, QString zipPath, QString archiveFolder,
        BackupArchive::Control control);

    AppDatabase &_db;
};
