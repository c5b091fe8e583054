#include "restore_journal.h"

#include "app_error.h"
#include "safe_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>

using namespace Qt::StringLiterals;

namespace {

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(path.toStdU16String());
}

// A rename that replaces a file already there (on Windows too, where QFile::rename would not).
void renameOver(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::rename(fsPath(from), fsPath(to), error);
    if (error)
        throw AppError::raw(u"%1 → %2: %3"_s.arg(QDir::toNativeSeparators(from),
            QDir::toNativeSeparators(to), QString::fromLocal8Bit(error.message())));
}

bool exists(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

RestoreJournal::Plan read(const QString &journal)
{
    QFile file(journal);
    if (!file.open(QIODevice::ReadOnly)) throw AppError::raw(file.errorString());
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    return {o.value(u"database"_s).toString(), o.value(u"databaseStaged"_s).toString(),
        o.value(u"archive"_s).toString(), o.value(u"archiveStaged"_s).toString(),
        o.value(u"archiveSafety"_s).toString()};
}

// The old database's own journal files would be applied to the new one on its first open.
void removeSideFiles(const QString &database)
{
    for (const QString &suffix : {u"-journal"_s, u"-wal"_s, u"-shm"_s})
        QFile::remove(database + suffix);
}

// The second half of a restore whose database is already in place: the archive folder.
void finishArchive(const RestoreJournal::Plan &plan)
{
    if (!exists(plan.archiveStaged)) return;
    if (exists(plan.archive)) {
        if (!exists(plan.archiveSafety)) {
            renameOver(plan.archive, plan.archiveSafety);
        } else if (QDir(plan.archive).isEmpty()) {
            // Made empty again by a start in between.
            QDir(plan.archive).removeRecursively();
        } else {
            // Nothing is ever deleted that may hold a file: set aside under its own name.
            renameOver(plan.archive,
                plan.archive + u".recovered_%1"_s.arg(QDateTime::currentMSecsSinceEpoch()));
        }
    }
    renameOver(plan.archiveStaged, plan.archive);
}

} // namespace

namespace RestoreJournal {

QString fileFor(const QString &databasePath)
{
    return QFileInfo(databasePath).dir().filePath(u"restore_journal.json"_s);
}

void apply(const Plan &plan, const std::function<void(Step)> &observer)
{
    const auto at = [&](Step step) {
        if (observer) observer(step);
    };
    const QJsonObject o {{u"database"_s, plan.database}, {u"databaseStaged"_s, plan.databaseStaged},
        {u"archive"_s, plan.archive}, {u"archiveStaged"_s, plan.archiveStaged},
        {u"archiveSafety"_s, plan.archiveSafety}};
    const QString journal = fileFor(plan.database);
    SafeFile::write(journal, QJsonDocument(o).toJson());
    at(Step::JournalWritten);
    // The database's rename is the moment the restore happens; before it nothing live has
    // changed, after it the folder follows.
    removeSideFiles(plan.database);
    renameOver(plan.databaseStaged, plan.database);
    at(Step::DatabaseSwapped);
    if (!plan.archiveStaged.isEmpty()) {
        if (exists(plan.archive)) renameOver(plan.archive, plan.archiveSafety);
        at(Step::ArchiveSetAside);
        renameOver(plan.archiveStaged, plan.archive);
        at(Step::ArchiveSwapped);
    }
    if (!QFile::remove(journal)) throw AppError::raw(u"Cannot remove: %1"_s.arg(journal));
}

void recover(const QString &databasePath)
{
    const QString journal = fileFor(databasePath);
    if (!QFileInfo::exists(journal)) return;
    Plan plan;
    try {
        plan = read(journal);
    } catch (const AppError &) {
        plan = {};
    }
    if (plan.database.isEmpty()) {
        // Cut off while the journal itself was written: nothing live had been touched yet.
        QFile::remove(journal);
        return;
    }
    if (exists(plan.databaseStaged)) {
        // Cut off before the database's rename: the old archive stands; the staged copies go.
        QFile::remove(plan.databaseStaged);
        if (exists(plan.archiveStaged)) QDir(plan.archiveStaged).removeRecursively();
    } else {
        removeSideFiles(plan.database);
        finishArchive(plan);
    }
    if (!QFile::remove(journal)) throw AppError::raw(u"Cannot remove: %1"_s.arg(journal));
}

} // namespace RestoreJournal
