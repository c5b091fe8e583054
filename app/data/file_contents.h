#pragma once

#include "file_print.h"

#include <QSqlDatabase>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

// The attached files' contents on the office's server: each content once, under its SHA-256,
// in chunks of a mebibyte, so a file attached twice is stored once and the server's own backup
// holds everything. A content is written whole in one transaction, so no PC ever sees half a
// file, whatever happens to the network meanwhile. The paths the records store stay the
// archive folder's; the server's file_prints say which content each path has. Blocking work on
// a server connection of the calling thread.
namespace FileContents {

inline constexpr qint64 chunkSize = 1 << 20;

// Called after each chunk (bytes so far); tests cut the connection there.
using Progress = std::function<void(qint64 done)>;

// Whether the server holds the whole content.
bool has(QSqlDatabase &db, const QString &sha256);
// Stores the file at `fullPath` under its fingerprint, unless the server holds that content
// already; gives the fingerprint. A file that changes while it is read is refused. Throws
// AppError (ConnectionLost for a cut, NotFound for a file that is not there).
FilePrint upload(QSqlDatabase &db, const QString &fullPath,
    const std::atomic<bool> *cancel = nullptr, const Progress &progress = {});
// Writes the content `print` to `target` (through a temporary file beside it, renamed only once
// its fingerprint is checked). Throws AppError NotFound when the server lacks it.
void download(QSqlDatabase &db, const FilePrint &print, const QString &target,
    const std::atomic<bool> *cancel = nullptr);

} // namespace FileContents
