#pragma once

// An operating-system lock on a file, the Windows half of the program's file locks. The file is
// created when missing; the lock lasts until the handle is closed, and Windows releases it when
// the process ends in any way (a crash, a kill, a power cut), so it can never go stale. Plain
// Win32, tested under Wine.
#include <string>

namespace Win32 {

struct FileLock
{
    enum class State { Held, Busy, Failed };
    State state = State::Failed;
    void *handle = nullptr; // the file's handle while held
    unsigned long error = 0; // GetLastError() when it failed
};

// Locks the file exclusively or shared, without waiting: Busy when another handle (in this
// process or another) holds a lock that conflicts.
FileLock TryLockFile(const std::wstring &path, bool exclusive);
// Releases the lock and closes the handle.
void ReleaseFileLock(FileLock &lock);
// Replaces the file's contents with `text`; false when it cannot be written. The lock lies
// beyond any such text, so other programs can read it.
bool WriteLockText(const FileLock &lock, const std::string &text);
// Whether the error means the disk is full.
bool IsDiskFull(unsigned long error);

} // namespace Win32
