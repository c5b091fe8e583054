#pragma once

#include "data/backup_archive.h"
#include "data/server_connection.h"
#include "data/server_transfer.h"

#include <QCoroTask>
#include <optional>

// This PC's way to its records, as its administrator sets it: its own file, or the office's
// server with the password from the operating system's credential store.
namespace ServerAccess {

// Whether this PC is set to work on the office's server (or its settings cannot be read, which
// is the server's business too): a start that fails then says so instead of offering a restore.
QCoro::Task<bool> wanted();

// The server this PC works on, with its password; nothing when it works alone. Fails (AppError)
// when the settings cannot be read or the password is not in the credential store: the PC is
// never quietly put on its own file instead of the office's archive.
QCoro::Task<std::optional<ServerAddress>> configured();

// Puts this PC on `server` (its password kept in the credential store, never in a file) or,
// with nothing, back on its own file (the server's password forgotten): the settings written,
// the database switched over, and the session ended, since its account is the other archive's.
// The window, if any, shows the login next.
QCoro::Task<> switchTo(std::optional<ServerAddress> server);

// Moves this PC's archive (with the files of `archiveFolder`) onto the empty `server` and puts
// this PC on it, as one step that ends whole or leaves a way on: until this PC works there, the
// server stays marked as being moved, so that a switch that fails at the very end (the
// credential store refusing the password) leaves this PC on its own archive and a move that no
// PC opens, made again from here or cancelled from any PC, as the Arabic failure says.
QCoro::Task<ServerTransfer::Report> moveTo(
    ServerAddress server, QString archiveFolder, BackupArchive::Control control = {});

} // namespace ServerAccess
