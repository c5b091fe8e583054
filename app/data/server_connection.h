#pragma once

#include "app_error.h"

#include <QSqlDatabase>
#include <QString>

class QSqlError;

// Where the office's server is, and who this PC is to it. The password travels only here and
// in the operating system's credential store; it is never written to a file or the log.
struct ServerAddress
{
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString password;
    // How the server proves it is the office's (see ServerTrust): the file of the office's
    // certificate authority, whose certificate must also name `host`; or else the server's
    // own certificate, accepted once by the administrator. Neither: no connection is made.
    QString caFile;
    QString acceptedCertificate;

    // Host, database and user are given and the port is one.
    bool isComplete() const;
    // "user@host:port/database", as the log and the settings page name it (no password).
    QString name() const;
    bool operator==(const ServerAddress &) const = default;
};

// Connections to the office's server (Qt's QPSQL driver), each on the thread that opens it,
// always encrypted, to a server whose certificate is checked, and never answering a request for
// the password in clear or as md5: the password is proved by SCRAM bound to the encrypted
// connection, so even a server that passed for the office's would not learn it.
// Nothing waits on a server that does not answer: the connection gives up after a few seconds,
// and a connection whose peer went away (a cable pulled, a server switched off) is found dead
// by the system's keep-alives and time-outs within seconds rather than minutes.
namespace ServerConnection {

// How long a connection attempt waits for the server, in seconds.
inline constexpr int connectSeconds = 5;

// A new connection named `name` (removed by close()). `purpose` names it on the server
// ("mizfar", "mizfar-files"), for its administrator and for the tests. Throws AppError: kind
// ConnectionLost when the server does not answer, Refused for a wrong password, a database
// that is not there, a server without encryption, of another identity or asking the password
// another way, with the reason in Arabic.
QSqlDatabase open(const ServerAddress &address, const QString &name,
    const QString &purpose = QStringLiteral("mizfar"));
void close(const QString &name);

// The Arabic reason of a failed attempt to connect.
AppError refusal(const QSqlError &error, const ServerAddress &address);

// After a failed statement without a state of its own: whether the connection is still there.
// Must run outside a failed transaction.
bool alive(QSqlDatabase &db);

} // namespace ServerConnection
