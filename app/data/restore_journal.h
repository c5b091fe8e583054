#pragma once

#include <QString>
#include <functional>

// Replacing the live database and archive folder with restored ones by renames, with a
// journal beside the database written before the first change and removed after the last:
// a restore cut off at any moment (the process killed, the power lost) is finished or rolled
// back by recover() at the next start, before the database is opened, so the database and
// the archive folder are either both the old ones or both the new ones.
namespace RestoreJournal {

struct Plan
{
    QString database; // the live archive.db
    QString databaseStaged; // the restored database, complete and flushed, beside it
    QString archive; // the live archive folder
    QString archiveStaged; // the restored folder beside it, or empty when the backup has none
    QString archiveSafety; // where the live folder goes
};

QString fileFor(const QString &databasePath);

// The steps, in order; `observer` is called before each (tests cut the process there).
enum class Step { JournalWritten, DatabaseSwapped, ArchiveSetAside, ArchiveSwapped };
void apply(const Plan &plan, const std::function<void(Step)> &observer = {});

// Finishes or rolls back a restore that was cut off; nothing when there is no journal.
// Throws AppError when the disk refuses (the program must not open a half-restored archive).
void recover(const QString &databasePath);

} // namespace RestoreJournal
