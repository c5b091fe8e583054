#include "small_volume.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/mount.h>

namespace {

// Runs before main, while the program has a single thread: a namespace entered later would
// hold only the thread that entered it, and the database worker would not see the mounts.
const bool privateNamespace = [] {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // Mount events must not travel back to the machine's own namespace.
    return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

} // namespace

bool SmallVolume::available()
{
    return privateNamespace;
}

SmallVolume::SmallVolume(const QString &folder, qint64 bytes, qint64 files)
    : _folder(folder)
{
    if (!available() || !QDir().mkpath(folder)) return;
    QByteArray options = "size=" + QByteArray::number(bytes);
    if (files > 0) options += ",nr_inodes=" + QByteArray::number(files);
    _mounted
        = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData())
        == 0;
}

SmallVolume::~SmallVolume()
{
    if (_mounted) ::umount2(QFile::encodeName(_folder).constData(), MNT_DETACH);
}

bool SmallVolume::makeReadOnly()
{
    return _mounted
        && ::mount(nullptr, QFile::encodeName(_folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
               nullptr)
        == 0;
}

#else // Only Linux lets a test mount a file system of its own.

bool SmallVolume::available()
{
    return false;
}

SmallVolume::SmallVolume(const QString &folder, qint64, qint64)
    : _folder(folder)
{ }

SmallVolume::~SmallVolume() = default;

bool SmallVolume::makeReadOnly()
{
    return false;
}

#endif
