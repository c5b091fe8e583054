#pragma once

#include "file_lock.h"

#include <QString>
#include <optional>

// One Mizfar at a time on one data folder: the window and a command-line restore each hold an
// operating-system lock on "mizfar.lock" there while they run. The system releases it when the
// process ends, however it ends, so whatever a crash or a power cut left in the file, the next
// start takes it over.
class InstanceLock
{
public:
    explicit InstanceLock(const QString &dataFolder);

    bool acquired() const { return _lock && _lock->held(); }
    // Another Mizfar runs on the folder.
    bool heldElsewhere() const { return _lock && _lock->busy(); }
    // Why it was not acquired: another Mizfar runs (heldMessage()), or the lock could not be
    // made at all (a full disk, a folder that cannot be written), in Arabic.
    QString refusal() const { return _refusal; }
    static QString heldMessage();
    static QString fileName() { return QStringLiteral("mizfar.lock"); }

private:
    std::optional<FileLock> _lock;
    QString _refusal;
};

// The work that reads or replaces a data folder's archive as a whole. Backups and checks read
// (any number at once, also while the window runs); a restore, and the clean-up of what a
// killed one left, replace (alone). The lock is "mizfar.work.lock" in the data folder.
class WorkLock
{
public:
    enum class Work { Reading, Replacing };

    WorkLock(const QString &dataFolder, Work work);

    bool acquired() const { return _lock && _lock->held(); }
    // In Arabic: what runs now, or why the lock could not be made.
    QString refusal() const { return _refusal; }
    static QString fileName() { return QStringLiteral("mizfar.work.lock"); }

private:
    std::optional<FileLock> _lock;
    QString _refusal;
};
