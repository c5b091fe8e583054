#pragma once

#include "data/server_connection.h"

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

} // namespace ServerAccess
