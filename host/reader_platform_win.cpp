/*
 * Switches the standard streams to bytes, caps the process's memory through a job object, and
 * loads one regular file. Reading goes from a Windows handle to a C runtime descriptor to a QFile,
 * and each step takes over ownership, so the way to close on failure changes along the path.
 */
#include "reader_platform.h"

#include <QFile>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

using namespace Qt::StringLiterals;

namespace ReaderPlatform {

void binaryStreams()
{
    // Text mode would translate CR LF pairs and take Ctrl-Z as the end of input.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

void limitMemory(qint64 bytes)
{
    if (bytes <= 0) return;
    // A job of its own that ends the process with it.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info {};
    // The job handle stays open on purpose: with kill-on-close set, closing the last handle to the
    // job would end this process.
    info.BasicLimitInformation.LimitFlags
        = JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    info.ProcessMemoryLimit = SIZE_T(bytes);
    if (SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info))
        AssignProcessToJobObject(job, GetCurrentProcess());
}

std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes, QString &problem)
{
    // The link itself is opened, never what it leads to; it is then refused as not a file.
    HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ,
        FILE_SHARE_READ, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        problem = u"تعذّر فتح الملف."_s;
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info {};
    // Type and attributes are asked of the open handle, so they describe the very file that is
    // read.
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)
        || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        CloseHandle(handle);
        problem = u"ليس ملفاً عادياً، فلا يُقرأ."_s;
        return std::nullopt;
    }
    // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301.
    const qint64 size = (qint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > maxBytes) {
        CloseHandle(handle);
        problem = u"الملف أكبر مما يُقرأ."_s;
        return std::nullopt;
    }
    // On success the descriptor owns the handle, so later failures close the descriptor and not
    // the handle.
    const int fd = _open_osfhandle(intptr_t(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        problem = u"تعذّر فتح الملف."_s;
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        _close(fd);
        problem = u"تعذّر فتح الملف."_s;
        return std::nullopt;
    }
    // Reading one byte past the limit tells a file of exactly maxBytes from a larger one.
    QByteArray content = file.read(maxBytes + 1);
    if (content.size() > maxBytes) {
        problem = u"الملف أكبر مما يُقرأ."_s;
        return std::nullopt;
    }
    return content;
}

} // namespace ReaderPlatform
