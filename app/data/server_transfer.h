#pragma once

#include "backup_archive.h"
#include "server_connection.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

// A whole archive carried between a SQLite file with its archive folder and the office's
// server, in either direction: to move a PC's archive onto an empty server, to restore a
// backup onto the server, and to write the server's archive as a backup of the very same form
// as a PC's. Blocking work with connections of its own; any thread but the UI.
namespace ServerTransfer {

struct Report
{
    QList<std::pair<QString, qint64>> rows; // each table's rows, in the schema's order
    int files = 0; // the contents the records' paths name
    qint64 bytes = 0;
    // Paths the records name that the folder did not hold (missing before already).
    QStringList missing;
    // Files whose content differed from their fingerprint: carried as they are now, under
    // their present fingerprint.
    QStringList changed;

    // What was carried, in Arabic, for the command line and the page.
    QString summary() const;
};

// The step names shown beside a progress bar.
QString stepFiles();
QString stepRows();
QString stepVerify();

// A restore replaces the server's rows in one transaction, checked before it commits, so a
// restore cut at any point (the server or the PC stopped) leaves the archive that was there,
// whole; the contents already sent stay unused until the next transfer removes them.
//
// Copies the archive of `databaseFile` (at this program's version; never written) and the files
// its records name in `archiveFolder` onto `server`, whose database must be empty or hold only
// an unfinished copy of this kind. The files' contents go first, each on its own; then every
// table's rows in one transaction, with their ids; then the server is checked: each table's
// rows counted, each content's fingerprint taken from the bytes the server holds. Only then is
// the archive marked finished on the server, so that no PC opens half of it. Throws AppError.
// `untilSwitched` leaves the server marked as being moved, checked though it is, until the
// PC it came from works on it (finishMove()): a PC that cannot switch over at the very end
// (its credential store refusing the password) leaves a move that no PC opens, which it
// makes again or any PC cancels, never an archive both on the server and on that PC.
Report toServer(const QString &databaseFile, const QString &archiveFolder,
    const ServerAddress &server, const BackupArchive::Control &control = {},
    bool untilSwitched = false);

// The last step of a move made `untilSwitched`, once its PC works on the server: the mark goes,
// and every PC opens the archive. Refused (nothing changed) when the server holds no move
// whose rows are all in and checked.
void finishMove(const ServerAddress &server);

// The same onto a server that holds an archive already: what it held is replaced (a restore).
// A restore that fails or is cut off says what the server holds after it, and the way on.
Report replaceOnServer(const QString &databaseFile, const QString &archiveFolder,
    const ServerAddress &server, const BackupArchive::Control &control = {});

// Writes the server's archive as a SQLite file at `databaseFile` (new), in one consistent
// reading of it, and the contents its records name into `archiveFolder` under their paths:
// what a backup of the server is made of.
// `unfinishedToo` copies also a server whose move was cut short (a safety copy before it is
// replaced or emptied); otherwise such a server is refused.
Report fromServer(const ServerAddress &server, const QString &databaseFile,
    const QString &archiveFolder, const BackupArchive::Control &control = {},
    bool unfinishedToo = false);

// Whether the server holds an archive whose move onto it was cut short: no PC opens it until
// the move is made again, a backup is restored onto it, or the move is abandoned.
bool unfinished(const ServerAddress &server);

// What a restore onto the server that ended with `reason` left there, and the way on: the
// archive as it was, or (cut while it was being committed) one of the two, whole.
// What a restore onto the server says when the server was lost before it wrote anything.
QString restoreNotBegun(const QString &reason);
QString restoreCut(const QString &reason, bool atCommit);

// Why a PC set to work on the server `name` does not start there when its database is empty
// (its archive's move cancelled, or the database emptied), and what the administrator
// chooses instead.
QString noArchiveRefusal(const QString &name);

// Why no PC opens such a server, and the ways out of it, from any PC.
QString unfinishedRefusal();

// Empties a server whose move was cut short, from any PC: what the move had made there goes,
// in one transaction, and the server is an empty database again, ready for the move to be
// made anew. Refused (nothing changed) when the server holds no such move.
void abandonMove(const ServerAddress &server);

} // namespace ServerTransfer
