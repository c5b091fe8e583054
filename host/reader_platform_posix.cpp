/*
 * Caps the process's address space and loads one regular file through a single descriptor. The
 * path is resolved once; the type check, size check and read all use that descriptor, so replacing
 * the path afterwards has no effect.
 */
#include "reader_platform.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace ReaderPlatform {

void binaryStreams()
{ }

void limitMemory(qint64 bytes)
{
    if (bytes <= 0) return;
    rlimit limit {};
    limit.rlim_cur = rlim_t(bytes);
    // Lowering the hard limit too keeps an unprivileged process from raising it again.
    limit.rlim_max = rlim_t(bytes);
    setrlimit(RLIMIT_AS, &limit);
}

std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes, QString &problem)
{
    // Non-blocking, so a pipe put in the file's place cannot hold the open.
    const int fd = ::open(QFile::encodeName(path).constData(),
        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        problem = errno == ELOOP ? u"الملف رابط إلى ملف آخر، فلا يُقرأ."_s : u"تعذّر فتح الملف."_s;
        return std::nullopt;
    }
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        problem = u"ليس ملفاً عادياً، فلا يُقرأ."_s;
        return std::nullopt;
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        problem = u"الملف أكبر مما يُقرأ."_s;
        return std::nullopt;
    }
    // Only the open had to be non-blocking; the read uses ordinary blocking mode.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        problem = u"تعذّر فتح الملف."_s;
        return std::nullopt;
    }
    // One extra byte reveals a file that grew after fstat: with maxBytes 10, getting 11 bytes
    // means refusal.
    QByteArray content = file.read(maxBytes + 1);
    if (content.size() > maxBytes) {
        problem = u"الملف أكبر مما يُقرأ."_s;
        return std::nullopt;
    }
    return content;
}

} // namespace ReaderPlatform
