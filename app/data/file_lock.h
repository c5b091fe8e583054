#pragma once

#include "app_error.h"

#include <QString>
#include <optional>

// A lock that the operating system holds on a file for as long as this object lives, and
// releases by itself when the process ends in any way (a crash, a kill, a power cut): it can
// never go stale, whatever the file holds. The file is created when missing and its contents
// are information for people only (which process, on which computer).
class FileLock
{
public:
    enum class Mode { Exclusive, Shared };

    FileLock(const QString &path, Mode mode);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    bool held() const { return _held; }
    // Another process (or another FileLock here) holds a lock that conflicts.
    bool busy() const { return !_held && !_failure; }
    // Why the lock could not even be tried (a full disk, a folder that cannot be written).
    const std::optional<AppError> &failure() const { return _failure; }

    // Replaces the file's contents with "<pid> <computer>"; best effort.
    void describeHolder();

private:
    bool _held = false;
    std::optional<AppError> _failure;
#ifdef Q_OS_WIN
    void *_handle = nullptr;
#else
    int _fd = -1;
#endif
};
