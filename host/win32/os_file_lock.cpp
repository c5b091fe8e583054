#include "os_file_lock.h"

#include <windows.h>

namespace {

// The locked byte lies far beyond the file's few bytes of text: a lock on a range blocks other
// handles from reading or writing it, and readers of the text must not be blocked.
constexpr DWORD lockedOffsetHigh = 0x40000000;

OVERLAPPED lockedRange()
{
    OVERLAPPED range {};
    range.Offset = 0;
    range.OffsetHigh = lockedOffsetHigh;
    return range;
}

} // namespace

namespace Win32 {

FileLock TryLockFile(const std::wstring &path, bool exclusive)
{
    FileLock lock;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    // A lock file that cannot be written (left by another account, made read-only) still
    // takes the lock: it is the lock that counts, not the text.
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        file = CreateFileW(path.c_str(), GENERIC_READ,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        lock.error = GetLastError();
        // Another program that opened the file without sharing it holds it too.
        lock.state = lock.error == ERROR_SHARING_VIOLATION ? FileLock::State::Busy
                                                           : FileLock::State::Failed;
        return lock;
    }
    OVERLAPPED range = lockedRange();
    const DWORD flags
        = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? DWORD(LOCKFILE_EXCLUSIVE_LOCK) : DWORD(0));
    if (!LockFileEx(file, flags, 0, 1, 0, &range)) {
        lock.error = GetLastError();
        CloseHandle(file);
        lock.state = lock.error == ERROR_LOCK_VIOLATION || lock.error == ERROR_IO_PENDING
            ? FileLock::State::Busy
            : FileLock::State::Failed;
        return lock;
    }
    lock.state = FileLock::State::Held;
    lock.handle = file;
    return lock;
}

void ReleaseFileLock(FileLock &lock)
{
    if (!lock.handle) return;
    OVERLAPPED range = lockedRange();
    UnlockFileEx(static_cast<HANDLE>(lock.handle), 0, 1, 0, &range);
    CloseHandle(static_cast<HANDLE>(lock.handle));
    lock.handle = nullptr;
    lock.state = FileLock::State::Failed;
}

bool WriteLockText(const FileLock &lock, const std::string &text)
{
    if (!lock.handle) return false;
    HANDLE file = static_cast<HANDLE>(lock.handle);
    LARGE_INTEGER start {};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) return false;
    DWORD written = 0;
    return WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr)
        && written == text.size();
}

bool IsDiskFull(unsigned long error)
{
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

} // namespace Win32
