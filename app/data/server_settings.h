#pragma once

#include "server_connection.h"

#include <QString>

// Where this PC's records live, as its administrator set it: on this PC only (the default:
// nothing to set up) or on the office's server. Kept in "server.json" in the data folder,
// beside archive.db, which stays untouched while the PC works on the server. The password is
// not in it: the operating system's credential store keeps it, under credentialKey(). Beside
// the address, how the server is known: the path of the office's certificate authority file,
// or the fingerprint of the server's certificate the administrator accepted (the certificate
// itself is in the data folder, ServerTrust::keptPath()).
struct ServerSettings
{
    bool useServer = false;
    // The last server set, kept when the PC goes back to working alone (without a password).
    ServerAddress server;

    static QString fileName() { return QStringLiteral("server.json"); }
    // What the folder's file says; this PC alone when there is none. A file that cannot be
    // read as settings is refused (AppError), never taken for "this PC alone": the clerk would
    // then work on another archive than the office's without knowing.
    static ServerSettings load(const QString &dataFolder);
    // Written whole or not at all.
    void save(const QString &dataFolder) const;

    // The name the server's password is kept under in the credential store.
    static QString credentialKey(const ServerAddress &address);
};
