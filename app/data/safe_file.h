#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFileDevice>
#include <QList>
#include <QSaveFile>
#include <QString>
#include <optional>

// A file written through a temporary file that replaces the target only once it is complete
// and flushed, so a failure never leaves half a file under the final name. Every failure
// throws an AppError with the system's own reason ("No space left on device"), which Qt's
// short-write reporting would otherwise turn into "Unknown error".
class SafeFile
{
public:
    explicit SafeFile(const QString &path, QFileDevice::Permissions permissions = {});

    void write(const QByteArray &block);
    // Lets the system start putting what is written so far on the disk, without waiting for
    // it, so that commit() waits for little more than the last blocks (Linux; elsewhere the
    // system's own write-behind does this).
    void startWriteBack();
    void commit();

    // The whole file in one step.
    static void write(
        const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions = {});
    // A copy of `source` that takes the name `target` only once it is complete and on the disk.
    static void copy(const QString &source, const QString &target);

private:
    // 0: use Qt's message.
    [[noreturn]] void fail(int systemError);

    QSaveFile _file;
    qint64 _started = 0; // written back from the start up to here, or on its way
};

// What a file is, whatever name leads to it: the volume and the file's number on it, with the
// size and the last change. Two names of one file have the same `volume` and `file`.
struct FileIdentity
{
    quint64 volume = 0;
    quint64 file = 0;
    qint64 size = 0;
    qint64 modified = 0; // in the system's own units (ns on Linux, 100 ns on Windows)

    bool sameFile(const FileIdentity &other) const
    {
        return volume == other.volume && file == other.file;
    }
    bool operator==(const FileIdentity &) const = default;
};

// A file the program did not make (a scan in the inbox, a file the clerk chose), opened once
// and then read, checked and removed only through that handle, so that what was checked is
// what is copied. Opening never waits: a FIFO or a device put where a file was is refused at
// once, and so is a link when links are refused. Blocking: off the UI thread.
class SourceFile
{
public:
    enum class Links { Follow, Refuse };

    // Fails with an AppError whose text is the Arabic reason: not there (NotFound), a link or
    // not a regular file (Refused), held for writing by another program where opening tells
    // (Windows; Busy), or unreadable.
    SourceFile(const QByteArray &nativePath, Links links);
    ~SourceFile();
    SourceFile(const SourceFile &) = delete;
    SourceFile &operator=(const SourceFile &) = delete;

    // The name the system knows a path by: on Linux its bytes as they are, whatever their
    // encoding, so a name that is not UTF-8 still opens.
    static QByteArray nativePath(const QString &path);
    static QByteArray nativeChild(const QByteArray &folder, const QByteArray &name);
    // For messages and the log.
    static QString shownPath(const QByteArray &nativePath);
    // Whether a file's name fits the file system (255 bytes of UTF-8 on Linux, 255 UTF-16 units
    // on Windows).
    static bool nameFits(const QString &name);

    // The file as it is now, from the handle.
    FileIdentity identity() const;
    // The next bytes; 0 at the end; throws on failure.
    qint64 read(char *data, qint64 size);
    // Bytes at `offset`, leaving the position of read() alone.
    qint64 readAt(qint64 offset, char *data, qint64 size) const;
    // Whether another program has the file open for writing, where the system can tell it
    // without waiting (Linux: a read lease cannot be had; Windows: opening already refused).
    bool heldForWriting() const;
    // Removes the file from its folder, only when the name still leads to this very file and
    // it is unchanged since `expected`, and never from a folder that is or lies inside
    // `outsideOf` (the archive folder) with every link followed; fails with Refused otherwise.
    void removeIfStill(const FileIdentity &expected, const QString &outsideOf = {});

    const QByteArray &path() const { return _path; }

private:
    [[noreturn]] void fail(const QString &what, int systemError) const;

    QByteArray _path;
    qintptr _handle = -1;
};

// The entries of a folder, read by their names as the file system keeps them.
namespace NativeFolder {

struct Entry
{
    QByteArray name;
    enum class Type { File, Link, Other } type = Type::Other;
    FileIdentity identity; // from the entry itself (a link's own, not its target's)
};

struct Listing
{
    enum class State { Read, Missing, Unreadable } state = State::Missing;
    qint64 changed = 0; // the folder's own last change, in FileIdentity::modified's units
    QList<Entry> entries;
};

// What a folder is, whatever path leads to it (links, bind mounts and mapped drives
// followed), or nothing when it is not a folder there. Only volume and file are meaningful.
std::optional<FileIdentity> identity(const QByteArray &folder);
// The folder's own last change, or nothing when it cannot be had.
std::optional<qint64> changeTime(const QByteArray &folder);
// Every entry but "." and "..", with what a stat of each gives.
Listing list(const QByteArray &folder);
// The same entry again (one file's stat), for a file that is still being written.
std::optional<Entry> entry(const QByteArray &folder, const QByteArray &name);
// The units of FileIdentity::modified in one second, and the time now in them.
qint64 ticksPerSecond();
qint64 now();
// A time in those units as a date and time.
QDateTime timeOf(qint64 ticks);
// Whether two paths that differ only in case name one file.
Qt::CaseSensitivity caseRule();

} // namespace NativeFolder
