#pragma once

#include "app_error.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

// The backup file: one ZIP holding "archive.db" at its root and the archive folder's tree
// under the folder's own name, written and read with QuaZip. Names are UTF-8 with the
// language-encoding flag, "/" separates folders, every file is deflated, and an entry of
// 4 GiB or more carries ZIP64 fields. Any thread; plain blocking work.
namespace BackupArchive {

// Where a long step stands, for a progress bar: `done` of `total` bytes of the step named.
struct Progress
{
    QString step;
    qint64 done = 0;
    qint64 total = 0;
};

// Reports progress (any thread) and asks to stop. A stop ends the work with Cancelled.
struct Control
{
    std::function<void(const Progress &)> progress = {};
    const std::atomic<bool> *cancel = nullptr;
    // Told, once a backup is written or a restore is done, of every file whose content does
    // not match the fingerprint the archive kept of it (changed or cut short after it was
    // archived); never called when there are none.
    std::function<void(const QStringList &)> changed = {};
};

// Thrown when Control::cancel was set.
struct Cancelled : std::exception
{
    const char *what() const noexcept override { return "cancelled"; }
};

// Throws Cancelled when the control's cancel was set.
void checkCancel(const Control &control);
// Tells the control's progress, when it has one.
void report(const Control &control, const QString &step, qint64 done, qint64 total);

// The step names shown beside the progress bar.
QString stepCopyDatabase();
QString stepCompress();
QString stepExtract();
QString stepVerify();
QString stepReplace();

// Writes the ZIP at `zipPath` (replacing a file there): the database file as "archive.db",
// then, when `archiveFolder` exists, each of its folders and files at any depth below it,
// in the order a recursive listing gives, named "<folder's name>/<relative path>" (folders
// with a closing "/"). Links are left out. Throws AppError on failure.
//
// A file whose content no longer matches its fingerprint is still written, as it is: a backup
// refused for one altered scan would leave the office with no backup of everything else. It is
// named instead (Control::changed), by this, by verify() and by a restore, with
// changedWarning()'s words, so that all three say the same.
void write(const QString &zipPath, const QString &databaseFile, const QString &archiveFolder,
    const Control &control = {});

// Extracts every entry into `folder` (created), checking each entry's CRC and refusing a
// damaged or truncated archive, or one larger than the free space there. Entries whose names
// would land outside the folder (absolute, a drive, "..") and links are skipped. Two entries
// of the same name, also ignoring letter case, are refused. Names written without the UTF-8
// flag in an Arabic Windows code page are read in it when the backup's records name them so,
// and refused otherwise. Throws AppError with the reason; the caller removes the folder.
void extract(const QString &zipPath, const QString &folder, const Control &control = {});

// Whether `databaseFile` is a database this program can take as its archive: opens as
// SQLite, passes PRAGMA quick_check, is no newer than this program and has exactly the
// program's structure for its version (no other tables, triggers or views). A file without
// a version number but with exactly the first version's tables (what a repair by dump and
// reload makes) is numbered 1. Gives the version; throws AppError "Exception: ملف النسخة غير
// صالح: …" with the reason otherwise.
int checkDatabase(const QString &databaseFile);

// The name a backup written now takes: "archive_full_backup_" and the local time as
// ISO-8601 text with ":" as "-", from the first "." on left out, then ".zip".
QString fileName();
// The names backups are written under, as a folder listing's pattern.
QString fileNamePattern();
// The newest backup in `folder` whose records are whole (verify() without the files'
// fingerprints), looking at the `tries` newest at most.
std::optional<QString> newestSound(const QString &folder, int tries = 5);
// Refuses (AppError of kind Refused) a backup folder inside the archive folder it would copy:
// each backup would carry all the earlier ones.
void checkDestination(const QString &folder, const QString &archiveFolder);
// The refusal of a backup of a damaged database (`found`, of kind Damaged): a backup made of it
// would be reported as made and never restore. It names the newest sound backup in `folder`,
// which is what the clerk restores from.
AppError damagedDatabase(const QString &folder, const AppError &found);

// The whole check of a backup file without touching anything live: extracted into a
// temporary folder (removed afterwards), every CRC, archive.db present and sound (throws
// otherwise), and each file the archive had fingerprinted compared with that fingerprint.
// Gives the files whose content does not match (their stored paths, in order): the backup is
// whole, but these files are not what was archived.
QStringList verify(const QString &zipPath, const Control &control = {});
// The same, comparing the files with their fingerprints only when `withPrints`.
QStringList verifyWith(const QString &zipPath, const Control &control, bool withPrints);

// The files of an extracted backup (`folder` holding "archive.db" as `databaseFile` and the
// archive folder) whose content does not match the fingerprint its records keep, in order.
QStringList changedIn(const QString &databaseFile, const QString &folder, const Control &control);

// The words for such files, the same for the backup, its verification and its restore.
QString changedWarning(const QStringList &changed);

} // namespace BackupArchive
