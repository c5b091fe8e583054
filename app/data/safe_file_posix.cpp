// The files from outside and their folders, as Linux (and other POSIX systems) open them.
#include "app_error.h"
#include "safe_file.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

qint64 modifiedOf(const struct stat &status)
{
    return qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

FileIdentity identityOf(const struct stat &status)
{
    return {
        quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size), modifiedOf(status)};
}

QString systemText(int error)
{
    return qt_error_string(error);
}

// A file opened for checking: without following a link (when asked), without waiting for a
// FIFO's writer or a device, never becoming the process's terminal.
int openForReading(const QByteArray &path, SourceFile::Links links)
{
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (links == SourceFile::Links::Refuse) flags |= O_NOFOLLOW;
    int handle;
    do
        handle = ::open(path.constData(), flags);
    while (handle < 0 && errno == EINTR);
    return handle;
}

} // namespace

SourceFile::SourceFile(const QByteArray &nativePath, Links links)
    : _path(nativePath)
{
    const int handle = openForReading(nativePath, links);
    if (handle < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            throw AppError::of(AppError::Kind::NotFound, u"الملف غير موجود"_s,
                shownPath(nativePath) + u": "_s + systemText(error));
        if (error == ELOOP && links == Links::Refuse)
            throw AppError::of(AppError::Kind::Refused,
                u"الملف اختصار (رابط) إلى ملف في مكان آخر، فلا يؤخذ"_s, shownPath(nativePath));
        if (error == EACCES || error == EPERM)
            throw AppError::of(AppError::Kind::Refused, u"لا يملك البرنامج إذن قراءة الملف"_s,
                shownPath(nativePath) + u": "_s + systemText(error));
        if (error == ENXIO || error == ENODEV || error == EOPNOTSUPP)
            throw AppError::of(AppError::Kind::Refused, u"ليس ملفاً عادياً، فلا يؤخذ"_s,
                shownPath(nativePath) + u": "_s + systemText(error));
        throw AppError::file(shownPath(nativePath), systemText(error), error);
    }
    struct stat status
    {
    };
    if (::fstat(handle, &status) != 0) {
        const int error = errno;
        ::close(handle);
        fail(u"fstat"_s, error);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(handle);
        throw AppError::of(AppError::Kind::Refused, u"ليس ملفاً عادياً، فلا يؤخذ"_s,
            shownPath(nativePath) + u": mode "_s + QString::number(status.st_mode, 8));
    }
    _handle = handle;
    // A regular file never blocks; reads are plain reads from here on.
    ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK);
}

SourceFile::~SourceFile()
{
    if (_handle >= 0) ::close(int(_handle));
}

QByteArray SourceFile::nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

QByteArray SourceFile::nativeChild(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QString SourceFile::shownPath(const QByteArray &nativePath)
{
    return QString::fromUtf8(nativePath);
}

bool SourceFile::nameFits(const QString &name)
{
    return name.toUtf8().size() <= 255;
}

FileIdentity SourceFile::identity() const
{
    struct stat status
    {
    };
    if (::fstat(int(_handle), &status) != 0) fail(u"fstat"_s, errno);
    return identityOf(status);
}

qint64 SourceFile::read(char *data, qint64 size)
{
    for (;;) {
        const ssize_t got = ::read(int(_handle), data, size_t(size));
        if (got >= 0) return got;
        if (errno != EINTR) fail(u"read"_s, errno);
    }
}

qint64 SourceFile::readAt(qint64 offset, char *data, qint64 size) const
{
    for (;;) {
        const ssize_t got = ::pread(int(_handle), data, size_t(size), off_t(offset));
        if (got >= 0) return got;
        if (errno != EINTR) fail(u"pread"_s, errno);
    }
}

bool SourceFile::heldForWriting() const
{
#ifdef F_SETLEASE
    // A read lease is refused (EAGAIN) while any process has the file open for writing. It is
    // let go at once; should a writer open the file meanwhile, the break is told with SIGURG,
    // which is ignored unless handled, instead of SIGIO, which would end the process. Other
    // failures (not the file's owner, a share without leases) cannot tell: not held.
    ::fcntl(int(_handle), F_SETSIG, SIGURG);
    if (::fcntl(int(_handle), F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(int(_handle), F_SETLEASE, F_UNLCK);
        return false;
    }
    return errno == EAGAIN;
#else
    return false;
#endif
}

namespace {

// Whether a folder, as its handle has it (wherever its path leads a moment later), is or lies
// inside `outsideOf`, or holds it.
bool reachesInto(int folder, const QByteArray &folderPath, const QString &outsideOf)
{
    const QString archive = QFileInfo(outsideOf).canonicalFilePath();
    if (archive.isEmpty()) return false;
    char place[4096];
    const ssize_t length = ::readlink(
        ("/proc/self/fd/" + QByteArray::number(folder)).constData(), place, sizeof place);
    const QString real = length > 0 && length < qsizetype(sizeof place)
        ? QFile::decodeName(QByteArray(place, length))
        : QFileInfo(QFile::decodeName(folderPath)).canonicalFilePath();
    return real.isEmpty() || real == archive || real.startsWith(archive + u'/')
        || archive.startsWith(real == u"/"_s ? real : real + u'/');
}

} // namespace

void SourceFile::removeIfStill(const FileIdentity &expected, const QString &outsideOf)
{
    // The folder is opened, and the name opened again in it without following a link, just
    // before it is removed from it: the name must lead to the very file held here, unchanged,
    // and the folder, as opened, must not be the archive's. What is left is the moment between
    // this check and unlinkat(): a name swapped in just then, in this same folder, is removed
    // instead, and only that name (unlinkat never follows a link); a hard link to a file
    // elsewhere is one more name of that file, and removing it leaves the file.
    const FileIdentity held = identity();
    const qsizetype slash = _path.lastIndexOf('/');
    const QByteArray folderPath = slash > 0 ? _path.left(slash)
        : slash == 0                        ? QByteArray("/")
                                            : QByteArray(".");
    const QByteArray name = _path.mid(slash + 1);
    const int folder = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        if (errno == ENOENT) return; // gone already
        fail(u"open folder"_s, errno);
    }
    const auto closeFolder = qScopeGuard([folder] { ::close(folder); });
    if (!outsideOf.isEmpty() && reachesInto(folder, folderPath, outsideOf))
        throw AppError::of(AppError::Kind::Refused,
            u"الملف في مجلد يقع داخل مجلد الأرشيف، فلا يُحذف"_s, shownPath(_path));
    const int again = ::openat(
        folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (again < 0) {
        const int error = errno;
        if (error == ENOENT) return; // gone already
        throw AppError::of(AppError::Kind::Refused,
            u"لم يعد الاسم يدل على الملف نفسه، فبقي في مكانه"_s,
            shownPath(_path) + u": "_s + systemText(error));
    }
    struct stat status
    {
    };
    const bool same = ::fstat(again, &status) == 0 && S_ISREG(status.st_mode)
        && identityOf(status) == held && held == expected;
    ::close(again);
    if (!same)
        throw AppError::of(AppError::Kind::Refused, u"تغيّر الملف أو استُبدل بغيره، فبقي في مكانه"_s,
            shownPath(_path));
    if (::unlinkat(folder, name.constData(), 0) != 0 && errno != ENOENT) fail(u"unlinkat"_s, errno);
}

void SourceFile::fail(const QString &what, int systemError) const
{
    throw AppError::file(shownPath(_path), what + u": "_s + systemText(systemError), systemError);
}

namespace NativeFolder {

std::optional<FileIdentity> identity(const QByteArray &folder)
{
    struct stat status
    {
    };
    if (::stat(folder.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
    return identityOf(status);
}

std::optional<qint64> changeTime(const QByteArray &folder)
{
    struct stat status
    {
    };
    if (::stat(folder.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
    return modifiedOf(status);
}

std::optional<Entry> entry(const QByteArray &folder, const QByteArray &name)
{
    struct stat status
    {
    };
    if (::fstatat(AT_FDCWD, SourceFile::nativeChild(folder, name).constData(), &status,
            AT_SYMLINK_NOFOLLOW)
        != 0)
        return std::nullopt;
    Entry out;
    out.name = name;
    out.type = S_ISREG(status.st_mode) ? Entry::Type::File
        : S_ISLNK(status.st_mode)      ? Entry::Type::Link
                                       : Entry::Type::Other;
    out.identity = identityOf(status);
    return out;
}

Listing list(const QByteArray &folder)
{
    Listing out;
    const int handle = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) {
        out.state = errno == EACCES || errno == EPERM ? Listing::State::Unreadable
                                                      : Listing::State::Missing;
        return out;
    }
    struct stat own
    {
    };
    ::fstat(handle, &own);
    out.changed = modifiedOf(own);
    DIR *dir = ::fdopendir(handle);
    if (!dir) {
        ::close(handle);
        out.state = Listing::State::Unreadable;
        return out;
    }
    out.state = Listing::State::Read;
    while (const dirent *item = ::readdir(dir)) {
        const QByteArray name(item->d_name);
        if (name == "." || name == "..") continue;
        struct stat status
        {
        };
        if (::fstatat(::dirfd(dir), item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        Entry entry;
        entry.name = name;
        entry.type = S_ISREG(status.st_mode) ? Entry::Type::File
            : S_ISLNK(status.st_mode)        ? Entry::Type::Link
                                             : Entry::Type::Other;
        entry.identity = identityOf(status);
        out.entries.append(std::move(entry));
    }
    ::closedir(dir);
    return out;
}

qint64 ticksPerSecond()
{
    return 1000000000;
}

qint64 now()
{
    timespec time {};
    ::clock_gettime(CLOCK_REALTIME, &time);
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

Qt::CaseSensitivity caseRule()
{
    return Qt::CaseSensitive;
}

QDateTime timeOf(qint64 ticks)
{
    return QDateTime::fromMSecsSinceEpoch(ticks / 1000000);
}

} // namespace NativeFolder
