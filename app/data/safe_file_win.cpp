// The files from outside and their folders, as Windows opens them.
#include "app_error.h"
#include "safe_file.h"

#include <QDir>
#include <QFileInfo>
#include <windows.h>

using namespace Qt::StringLiterals;

namespace {

// Opens, reads, checks and deletes outside files through Windows handles, and describes folders
// without opening the files in them. SourceFile checks its file once in the constructor and then
// answers through that handle, so reads and identity queries do not go back to the path. Its
// read() and readAt() share the handle's one file position. Paths travel as UTF-8 bytes and become
// wide text only at the system call. Times are kept as FILETIME ticks throughout, so a listing, an
// opened file and the clock can be compared directly.
std::wstring wide(const QByteArray &nativePath)
{
    return QDir::toNativeSeparators(QString::fromUtf8(nativePath)).toStdWString();
}

// The high half is widened to 64 bits before the shift, since shifting a 32-bit DWORD by 32 is
// undefined. High 1 and low 5 give 4294967301.
qint64 ticksOf(FILETIME time)
{
    return qint64((quint64(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// On failure neither out nor attributes is written, so callers start attributes at zero and test
// the result before trusting either.
bool identityOf(HANDLE handle, FileIdentity &out, DWORD *attributes = nullptr)
{
    BY_HANDLE_FILE_INFORMATION info {};
    if (!GetFileInformationByHandle(handle, &info)) return false;
    out.volume = info.dwVolumeSerialNumber;
    out.file = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    out.size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    out.modified = ticksOf(info.ftLastWriteTime);
    if (attributes) *attributes = info.dwFileAttributes;
    return true;
}

// Opened for checking: the link itself rather than what it leads to (when links are refused),
// and others may read it meanwhile but not write it, so a scanner that still writes it makes
// the open fail.
HANDLE openForReading(const QByteArray &path, SourceFile::Links links, DWORD access)
{
    DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;
    if (links == SourceFile::Links::Refuse) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    // Sharing deletion is what lets removeIfStill open the same path with DELETE access while this
    // object's first handle is still open; without it that second open would be a sharing
    // violation.
    return CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, flags, nullptr);
}

QString systemText(DWORD error)
{
    return qt_error_string(int(error));
}

} // namespace

// Ends with a checked handle or throws. A destructor does not run for an object whose constructor
// threw, so the handle is closed by hand on the refusal path.
SourceFile::SourceFile(const QByteArray &nativePath, Links links)
    : _path(nativePath)
{
    HANDLE handle = openForReading(nativePath, links, GENERIC_READ);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            throw AppError::of(AppError::Kind::NotFound, u"الملف غير موجود"_s,
                shownPath(nativePath) + u": "_s + systemText(error));
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
            throw AppError::of(AppError::Kind::Busy,
                u"الملف مفتوح للكتابة في برنامج آخر؛ أعد المحاولة بعد قليل"_s,
                shownPath(nativePath) + u": "_s + systemText(error));
        if (error == ERROR_ACCESS_DENIED)
            throw AppError::of(AppError::Kind::Refused, u"لا يملك البرنامج إذن قراءة الملف"_s,
                shownPath(nativePath) + u": "_s + systemText(error));
        throw AppError::file(shownPath(nativePath), systemText(error), int(error));
    }
    FileIdentity identity;
    DWORD attributes = 0;
    const bool known = identityOf(handle, identity, &attributes);
    // The attributes describe what was opened: under Links::Refuse that is the link itself, so a
    // link is caught here instead of its target being read.
    const bool link = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
    const bool regular = GetFileType(handle) == FILE_TYPE_DISK
        && !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
    if (!known || link || !regular) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        if (!known) throw AppError::file(shownPath(nativePath), systemText(error), int(error));
        throw AppError::of(AppError::Kind::Refused,
            link ? u"الملف اختصار (رابط) إلى ملف في مكان آخر، فلا يؤخذ"_s
                 : u"ليس ملفاً عادياً، فلا يؤخذ"_s,
            shownPath(nativePath));
    }
    _handle = qintptr(handle);
}

SourceFile::~SourceFile()
{
    if (_handle != -1) CloseHandle(HANDLE(_handle));
}

// Forward slashes matter to the callers: ScanInbox::read cuts a file's name after the last '/',
// and File::openableByPath compares these bytes exactly.
QByteArray SourceFile::nativePath(const QString &path)
{
    return QDir::fromNativeSeparators(path).toUtf8();
}

QByteArray SourceFile::nativeChild(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') || folder.endsWith('\\') ? folder + name : folder + '/' + name;
}

QString SourceFile::shownPath(const QByteArray &nativePath)
{
    return QDir::toNativeSeparators(QString::fromUtf8(nativePath));
}

bool SourceFile::nameFits(const QString &name)
{
    // QString counts UTF-16 units, so a character outside the basic plane uses two of the 255.
    return name.size() <= 255;
}

FileIdentity SourceFile::identity() const
{
    FileIdentity out;
    if (!identityOf(HANDLE(_handle), out)) fail(u"GetFileInformationByHandle"_s, GetLastError());
    return out;
}

// May return less than asked, as one call is capped at 1 GiB to fit a DWORD. Zero means the end of
// the file and failures throw, so a caller loops until zero, as removeRegistered does.
qint64 SourceFile::read(char *data, qint64 size)
{
    DWORD got = 0;
    const DWORD wanted = DWORD(std::min<qint64>(size, 1 << 30));
    if (!ReadFile(HANDLE(_handle), data, wanted, &got, nullptr))
        fail(u"ReadFile"_s, GetLastError());
    return got;
}

qint64 SourceFile::readAt(qint64 offset, char *data, qint64 size) const
{
    // A positioned read moves the handle's position: it is put back for read().
    LARGE_INTEGER zero {}, was {};
    SetFilePointerEx(HANDLE(_handle), zero, &was, FILE_CURRENT);
    OVERLAPPED at {};
    // The offset is split over two 32-bit fields: 5368709120 (5 GiB) becomes OffsetHigh 1 and
    // Offset 1073741824.
    at.Offset = DWORD(quint64(offset) & 0xffffffffu);
    at.OffsetHigh = DWORD(quint64(offset) >> 32);
    DWORD got = 0;
    const DWORD wanted = DWORD(std::min<qint64>(size, 1 << 30));
    const bool done = ReadFile(HANDLE(_handle), data, wanted, &got, &at);
    // Taken before the position is restored, because that call may overwrite the last error.
    const DWORD error = GetLastError();
    SetFilePointerEx(HANDLE(_handle), was, nullptr, FILE_BEGIN);
    // With an OVERLAPPED offset, reading at or past the end fails with ERROR_HANDLE_EOF; it is
    // turned into a zero count, which ends the loop in bytesAt.
    if (!done && error != ERROR_HANDLE_EOF) fail(u"ReadFile"_s, error);
    return done ? qint64(got) : 0;
}

// A writer shows up here as the Busy error thrown by the constructor, which ScanInbox::check turns
// into held.
bool SourceFile::heldForWriting() const
{
    // The handle was opened without sharing writes: had another program held the file open for
    // writing, the open would have failed.
    return false;
}

void SourceFile::removeIfStill(const FileIdentity &expected, const QString &outsideOf)
{
    // Opened again for removal, and removed through that handle once it is found to be the very
    // file held here, unchanged: the file removed is the one checked, whatever the name leads to
    // a moment later.
    const FileIdentity held = identity();
    // DELETE is needed to set the disposition below, FILE_READ_ATTRIBUTES to query the identity.
    // Links are refused here even if this object was opened by following one.
    HANDLE handle = openForReading(_path, Links::Refuse, DELETE | FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return; // gone already
        throw AppError::file(shownPath(_path), systemText(error), int(error));
    }
    FileIdentity now;
    DWORD attributes = 0;
    // Three identities must agree: what the caller saw earlier, what this object holds, and what
    // the path leads to now.
    const bool same = identityOf(handle, now, &attributes)
        && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && now == held && held == expected;
    if (!same) {
        CloseHandle(handle);
        throw AppError::of(AppError::Kind::Refused, u"تغيّر الملف أو استُبدل بغيره، فبقي في مكانه"_s,
            shownPath(_path));
    }
    // Where the handle's file lies, whatever its path leads to a moment later.
    const QString archive = QFileInfo(outsideOf).canonicalFilePath();
    if (!archive.isEmpty()) {
        std::wstring place(32768, L'\0');
        const DWORD length = GetFinalPathNameByHandleW(
            handle, place.data(), DWORD(place.size()), FILE_NAME_NORMALIZED);
        // The call returns 0 on failure and the needed size when the buffer is too short. Both
        // leave the text empty, which is refused below: a file whose place is unknown is not
        // deleted.
        QString real = length > 0 && length < place.size()
            ? QDir::fromNativeSeparators(QString::fromWCharArray(place.data(), int(length)))
            : QString();
        // The longer prefix is tested first because it also begins with the shorter one.
        // "//?/UNC/server/in/a.pdf" becomes "//server/in/a.pdf", and "//?/C:/in/a.pdf" becomes
        // "C:/in/a.pdf", the form the archive path has.
        if (real.startsWith(u"//?/UNC/"_s))
            real = u"//"_s + real.mid(8);
        else if (real.startsWith(u"//?/"_s))
            real = real.mid(4);
        // The added slash keeps a sibling apart: "C:/Archive2/a.pdf" does not lie in "C:/Archive".
        if (real.isEmpty() || real.startsWith(archive + u'/', Qt::CaseInsensitive)) {
            CloseHandle(handle);
            throw AppError::of(AppError::Kind::Refused,
                u"الملف في مجلد يقع داخل مجلد الأرشيف، فلا يُحذف"_s, shownPath(_path));
        }
    }
    // This only marks the file; Windows removes it once the open handles to it are closed, the one
    // this object holds included.
    FILE_DISPOSITION_INFO disposition {};
    disposition.DeleteFile = TRUE;
    const bool removed
        = SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (!removed) fail(u"SetFileInformationByHandle"_s, int(error));
}

// Always throws, so code after a call to it runs only when the system call succeeded.
void SourceFile::fail(const QString &what, int systemError) const
{
    throw AppError::file(
        shownPath(_path), what + u": "_s + systemText(DWORD(systemError)), systemError);
}

namespace NativeFolder {

namespace {

// The link test comes first because a link to a folder carries the directory attribute too. Volume
// and file index are not filled in, as this data lacks them; ScanInbox::read therefore compares
// only size and time between listings.
Entry entryOf(const QByteArray &name, const WIN32_FILE_ATTRIBUTE_DATA &data)
{
    Entry out;
    out.name = name;
    out.type = data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT ? Entry::Type::Link
        : data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)
        ? Entry::Type::Other
        : Entry::Type::File;
    out.identity.size = qint64((quint64(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    out.identity.modified = ticksOf(data.ftLastWriteTime);
    return out;
}

} // namespace

// Links are followed, so a junction or mapped path yields the identity of the folder it leads to.
// ScanInbox relies on that to recognise an archive folder under another name.
std::optional<FileIdentity> identity(const QByteArray &folder)
{
    // A folder is opened by the backup flag; nothing is read or locked.
    HANDLE handle = CreateFileW(wide(folder).c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    FileIdentity out;
    DWORD attributes = 0;
    const bool known = identityOf(handle, out, &attributes);
    CloseHandle(handle);
    if (!known || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    return out;
}

std::optional<qint64> changeTime(const QByteArray &folder)
{
    WIN32_FILE_ATTRIBUTE_DATA data {};
    if (!GetFileAttributesExW(wide(folder).c_str(), GetFileExInfoStandard, &data)
        || !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return ticksOf(data.ftLastWriteTime);
}

std::optional<Entry> entry(const QByteArray &folder, const QByteArray &name)
{
    WIN32_FILE_ATTRIBUTE_DATA data {};
    if (!GetFileAttributesExW(
            wide(SourceFile::nativeChild(folder, name)).c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    return entryOf(name, data);
}

Listing list(const QByteArray &folder)
{
    Listing out;
    // Taken before the names are read: a name that arrives during the walk then leaves the folder
    // with a later time than the one stored, and the next reading can notice it.
    const std::optional<qint64> changed = changeTime(folder);
    if (!changed) {
        out.state = GetLastError() == ERROR_ACCESS_DENIED ? Listing::State::Unreadable
                                                          : Listing::State::Missing;
        return out;
    }
    out.changed = *changed;
    WIN32_FIND_DATAW found {};
    const std::wstring pattern = wide(SourceFile::nativeChild(folder, "*"));
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
        FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        // No match at all is an empty folder, as a drive root has no "." entry to find; it counts
        // as read, with no entries.
        out.state = GetLastError() == ERROR_FILE_NOT_FOUND ? Listing::State::Read
                                                           : Listing::State::Unreadable;
        return out;
    }
    out.state = Listing::State::Read;
    do {
        const QString name = QString::fromWCharArray(found.cFileName);
        // In a do-while loop, continue still evaluates the condition, so the search moves on to
        // the next name.
        if (name == u"."_s || name == u".."_s) continue;
        // Copied into the structure entry() uses, so that both routes classify a file by the same
        // rule.
        WIN32_FILE_ATTRIBUTE_DATA data {};
        data.dwFileAttributes = found.dwFileAttributes;
        data.nFileSizeHigh = found.nFileSizeHigh;
        data.nFileSizeLow = found.nFileSizeLow;
        data.ftLastWriteTime = found.ftLastWriteTime;
        out.entries.append(entryOf(name.toUtf8(), data));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return out;
}

qint64 ticksPerSecond()
{
    // A tick is 100 nanoseconds. ScanInbox::read doubles this for its two-second margin, 20000000
    // ticks.
    return 10000000;
}

qint64 now()
{
    FILETIME time {};
    GetSystemTimeAsFileTime(&time);
    return ticksOf(time);
}

Qt::CaseSensitivity caseRule()
{
    return Qt::CaseInsensitive;
}

QDateTime timeOf(qint64 ticks)
{
    // FILETIME counts from 1601.
    return QDateTime::fromMSecsSinceEpoch(ticks / 10000 - 11644473600000);
}

} // namespace NativeFolder
