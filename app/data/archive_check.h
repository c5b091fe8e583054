#pragma once

#include "row.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class AppDatabase;

// Fingerprints the stored files that have none yet (an archive made before fingerprints were
// kept), one file at a time off the UI thread and the database's worker. Each fingerprint is
// kept as soon as it is taken, so a run cut short resumes where it stopped.
class PrintKeeper
{
public:
    explicit PrintKeeper(AppDatabase &db);

    // Runs until every file that records name has a fingerprint, or `stop` is raised. Files
    // that cannot be read are passed over (the archive check lists them). How many it kept.
    QCoro::Task<int> run(std::shared_ptr<std::atomic<bool>> stop);

private:
    AppDatabase &_db;
};

// Every stored file against what the records say of it, changing nothing.
struct ArchiveCheck
{
    struct Finding
    {
        QString path; // as the records store it, or below the archive folder with "/"
        QStringList holders; // who names it, as FileStore::holderName says it
    };
    QList<Finding> missing; // named by a record, not on the disk
    QList<Finding> changed; // its content is no longer the one fingerprinted
    QList<Finding> unreferenced; // in the archive folder, named by no record
    QList<Finding> unprinted; // named and present, not fingerprinted yet
    int checked = 0; // files compared with their fingerprint
    // On the office's server, the audit log against the links its server wrote: how many records
    // were compared (-1 when not: a PC's own file, or a login that may not read the log), and
    // what was changed.
    qint64 auditChecked = -1;
    QStringList auditBroken;

    bool sound() const { return missing.isEmpty() && changed.isEmpty() && auditBroken.isEmpty(); }
    // The findings in Arabic, one per line, under a line that sums them up.
    QString report() const;

    // `progress(done, total)` is called from a background thread between files.
    using Progress = std::function<void(int done, int total)>;
    static QCoro::Task<ArchiveCheck> run(AppDatabase &db, QString archiveFolder,
        Progress progress = {}, std::shared_ptr<std::atomic<bool>> stop = {});

private:
    static QCoro::Task<ArchiveCheck> onServer(AppDatabase &db, Rows named, Progress progress);
};
