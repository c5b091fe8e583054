#include "safe_file.h"

#include "app_error.h"

#include <QFile>
#include <cerrno>
#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

SafeFile::SafeFile(const QString &path, QFileDevice::Permissions permissions)
    : _file(path)
{
    errno = 0;
    if (!_file.open(QIODevice::WriteOnly)) fail(errno);
    if (permissions) _file.setPermissions(permissions);
}

void SafeFile::write(const QByteArray &block)
{
    errno = 0;
    if (_file.write(block) != block.size()) fail(errno);
}

void SafeFile::startWriteBack()
{
#ifdef Q_OS_LINUX
    if (!_file.flush()) fail(errno);
    // Starts what was written since the last call on its way to the disk, without waiting:
    // the disk works while the copy goes on, instead of all at once at the commit. Only a
    // hint; failures are met again, and reported, by commit().
    const qint64 end = _file.pos();
    sync_file_range(_file.handle(), _started, end - _started, SYNC_FILE_RANGE_WRITE);
    _started = end;
#endif
}

void SafeFile::commit()
{
    errno = 0;
    if (!_file.commit()) fail(errno);
}

void SafeFile::write(
    const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions)
{
    SafeFile file(path, permissions);
    file.write(bytes);
    file.commit();
}

void SafeFile::copy(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) throw AppError::file(source, in.errorString(), errno);
    SafeFile out(target);
    for (;;) {
        const QByteArray block = in.read(1 << 20);
        if (block.isEmpty()) break;
        out.write(block);
    }
    if (in.error() != QFileDevice::NoError) throw AppError::file(source, in.errorString());
    out.commit();
}

void SafeFile::fail(int systemError)
{
    // A short write leaves Qt's own error unset; errno still holds why it stopped.
    const QString reason = systemError != 0 ? qt_error_string(systemError) : _file.errorString();
    _file.cancelWriting();
    throw AppError::file(_file.fileName(), reason, systemError);
}
