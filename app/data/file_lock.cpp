#include "file_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSysInfo>

#ifdef Q_OS_WIN
#include "win32/os_file_lock.h"

#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

QByteArray holderText()
{
    return QByteArray::number(QCoreApplication::applicationPid()) + ' '
        + QSysInfo::machineHostName().toUtf8() + '\n';
}

} // namespace

#ifdef Q_OS_WIN

FileLock::FileLock(const QString &path, Mode mode)
{
    Win32::FileLock lock = Win32::TryLockFile(
        QDir::toNativeSeparators(path).toStdWString(), mode == Mode::Exclusive);
    switch (lock.state) {
    case Win32::FileLock::State::Held:
        _held = true;
        _handle = lock.handle;
        break;
    case Win32::FileLock::State::Busy:
        break;
    case Win32::FileLock::State::Failed: {
        const QString text = qt_error_string(int(lock.error));
        _failure = Win32::IsDiskFull(lock.error)
            ? AppError::of(AppError::Kind::DiskFull, AppError::reason(AppError::Kind::DiskFull),
                QDir::toNativeSeparators(path) + u": "_s + text)
            : AppError::file(path, text);
        break;
    }
    }
}

FileLock::~FileLock()
{
    Win32::FileLock lock;
    lock.handle = _handle;
    Win32::ReleaseFileLock(lock);
}

void FileLock::describeHolder()
{
    if (!_held) return;
    Win32::FileLock lock;
    lock.state = Win32::FileLock::State::Held;
    lock.handle = _handle;
    Win32::WriteLockText(lock, holderText().toStdString());
}

#else

FileLock::FileLock(const QString &path, Mode mode)
{
    const QByteArray name = QFile::encodeName(path);
    _fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // A lock file that cannot be written (left by another account, made read-only) still
    // takes the lock: it is the lock that counts, not the text.
    if (_fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        _fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (_fd < 0) {
        const int error = errno;
        _failure = AppError::file(path, qt_error_string(error), error);
        return;
    }
    // flock() belongs to this open file: another process, or another open of the same file
    // here, conflicts; the system drops it when the process ends.
    if (::flock(_fd, (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        const int error = errno;
        ::close(_fd);
        _fd = -1;
        if (error != EWOULDBLOCK) _failure = AppError::file(path, qt_error_string(error), error);
        return;
    }
    _held = true;
}

FileLock::~FileLock()
{
    if (_fd >= 0) ::close(_fd);
}

void FileLock::describeHolder()
{
    if (!_held) return;
    const QByteArray text = holderText();
    // Best effort: the text is for people, the lock is what counts.
    if (::ftruncate(_fd, 0) == 0) (void)::pwrite(_fd, text.constData(), size_t(text.size()), 0);
}

#endif
