#pragma once

#include <QString>

// A tiny file system of its own (tmpfs) mounted over a folder, for what only a real disk
// shows: a disk that fills up, a medium that cannot be written. The mounts live in a mount
// namespace private to the test program, entered before its first thread starts, so they
// vanish with it whatever happens. Mounting needs root; without it `available()` is false
// and the test skips.
class SmallVolume
{
public:
    static bool available();

    // Mounts `bytes` of space over `folder` (created if missing), with room for `files` files
    // and folders when given (the volume's own folder is one).
    SmallVolume(const QString &folder, qint64 bytes, qint64 files = 0);
    ~SmallVolume();
    SmallVolume(const SmallVolume &) = delete;
    SmallVolume &operator=(const SmallVolume &) = delete;

    bool isMounted() const { return _mounted; }
    // Remounts the volume read-only, keeping what was written to it.
    bool makeReadOnly();

private:
    QString _folder;
    bool _mounted = false;
};
