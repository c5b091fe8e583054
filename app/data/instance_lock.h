#pragma once

#include <QString>
#include <memory>

class QLockFile;

// One Mizfar at a time on one data folder: the window and the command-line backup and restore
// each hold a lock file there while they run. A lock left by a process that no longer runs
// (a crash, a power cut) is taken over.
class InstanceLock
{
public:
    explicit InstanceLock(const QString &dataFolder);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    bool acquired() const { return _acquired; }
    // What the user is told when another Mizfar holds the lock.
    static QString heldMessage();
    static QString fileName() { return QStringLiteral("mizfar.lock"); }

private:
    std::unique_ptr<QLockFile> _lock;
    bool _acquired = false;
};
