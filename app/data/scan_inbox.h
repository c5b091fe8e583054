#pragma once

#include "file_print.h"
#include "safe_file.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <chrono>

// The folder a scanner saves into ("scan to folder", a network share): the scans waiting in it
// to be registered as letters or documents. Everything in it is someone else's until checked:
// a scan is taken only once it is whole and still the file that was checked, and nothing in
// the archive folder is ever reached through it. Reads the disk: off the UI thread.
namespace ScanInbox {

// The office's setting that names the folder.
QString settingKey();
// The files the inbox lists: PDFs and pictures.
bool accepts(const QString &fileName);

// How long a scan must stay unchanged before it is taken for finished: scanners that write a
// scan in pieces pause between them, for seconds on a slow share.
inline constexpr std::chrono::milliseconds settleTime {5000};
// A file that has not changed for this long and still is not whole is no longer being
// written: it is said to be incomplete, and may be deleted.
inline constexpr std::chrono::milliseconds givenUpTime {60000};
// However still the folder looks, it is listed whole at least this often (a share that does
// not tell its changes).
inline constexpr std::chrono::milliseconds relistTime {30000};

enum class State {
    Writing, // still changing, not quiet long enough, not yet whole, or open for writing
    Ready, // may be registered
    TooLarge, // a whole picture too large to be drawn: registered, not shown
    Empty, // no content: may only be deleted
    Incomplete, // unchanged for long and still not whole: may only be deleted
    Refused, // a link, not a regular file, unreadable, or inside the archive: never touched
};

struct File
{
    QString path; // full path, as shown and drawn
    QString name; // as the clerk reads it (a name written in code page 1256 decoded)
    QByteArray nativePath; // the name as the file system holds it: what is opened
    qint64 size = 0;
    QDateTime modified;
    // The file itself, from its handle once it was opened (the listing's before).
    FileIdentity identity;
    State state = State::Writing;
    QString note; // why it is not ready, in Arabic; empty when ready
    // Since when it has been as it is (the caller's clock), and what a look inside found then.
    std::chrono::milliseconds since {0};
    bool whole = false;
    bool large = false;
    bool held = false;
    // Not whole yet, and unchanged for the settling time: most likely a scan the scanner gave
    // up on (a jam, a dropped connection). Still never registered, but the clerk need not
    // wait for it to be given up to delete it.
    bool stalled = false;
    qint64 listedSize = -1, listedChange = -1; // the listing's, which tell a change

    // Whether it may be registered.
    bool settled() const { return state == State::Ready || state == State::TooLarge; }
    // Whether the clerk may delete it from the inbox.
    bool deletable() const
    {
        return settled() || state == State::Empty || state == State::Incomplete
            || (state == State::Writing && stalled);
    }
    // Whether its name, as shown, still opens it (not so for a name that is not UTF-8).
    bool openableByPath() const;
    bool operator==(const File &) const = default;
};

struct Reading
{
    QString folder;
    bool available = false; // false: the folder is not there (a share offline, a drive out)
    bool unreadable = false; // there, but the program may not read it
    QString refusal; // the folder is not the inbox's to read (it leads into the archive)
    QList<File> files; // newest first

    // When and how it was listed: a folder unchanged since is not listed again.
    qint64 folderChange = -1;
    bool changeTrusted = false;
    std::chrono::milliseconds listedAt {0};

    // The same to the clerk (the listing's bookkeeping aside).
    bool operator==(const Reading &other) const
    {
        return folder == other.folder && available == other.available
            && unreadable == other.unreadable && refusal == other.refusal && files == other.files;
    }
};

// What a reading is judged by.
struct Look
{
    QString archive; // the archive folder, never reached into
    std::chrono::milliseconds now {0}; // a steady clock's time
    std::chrono::milliseconds settle = settleTime;
};

// The folder as it is now; `previous` is the last reading, which tells what stopped changing
// and what need not be opened again.
Reading read(const QString &folder, const Reading &previous, const Look &look);

// Why a folder may not be the inbox: it is the archive folder, inside it, or holds it, once
// every link is followed. Empty when it may.
QString folderRefusal(const QString &folder, const QString &archive);

// Deletes a listed file from the inbox: only that very file, unchanged since it was listed,
// and never in a folder that leads into the archive. Fails with the reason in Arabic.
void remove(const File &file, const QString &archive);

// Once a file of the inbox is registered: removes it from the inbox when it is still the file
// that was copied and its copy in the archive (`archived`, a full path) has its content. Never
// removes it otherwise; fails with the reason in Arabic.
void removeRegistered(const File &file, const QString &archived, const QString &archive);

} // namespace ScanInbox
