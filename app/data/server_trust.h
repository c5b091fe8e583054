#pragma once

#include <QByteArray>
#include <QString>

// How this PC knows the office's server is the office's: by the office's certificate
// authority, when the administrator has its file, or else by the server's own certificate,
// accepted once by the administrator after comparing its fingerprint, kept in the data folder
// and the only one accepted after that. A connection is always encrypted and its certificate
// always checked; no other server ever gets the password or the records.
namespace ServerTrust {

struct Certificate
{
    QByteArray pem;
    // SHA-256 of the certificate, as "AB:CD:…" (what `openssl x509 -fingerprint -sha256`
    // prints), for the administrator to compare with the server's.
    QString fingerprint;
    // Its own issuer: then it may be accepted as it is. A certificate issued by an authority
    // is checked through that authority's file instead.
    bool selfSigned = false;
};

// The certificate the server at host:port presents, asked for the way PostgreSQL's clients do
// (its request for encryption, then the TLS handshake), without trusting it and without
// sending anything else. Any thread but the UI. Throws AppError: kind Refused for a server that
// offers no encryption or is no PostgreSQL server, ConnectionLost when nothing answers.
Certificate fetch(const QString &host, int port);

// The certificate in the PEM file at `path`. Throws AppError when it cannot be read or holds
// none.
Certificate read(const QString &path);

// "AB:CD:…" in upper case, whatever separators and case were typed; empty when `typed` is not
// a SHA-256 fingerprint.
QString normalFingerprint(const QString &typed);

// Where an accepted certificate of fingerprint `fingerprint` is kept in `dataFolder`.
QString keptPath(const QString &dataFolder, const QString &fingerprint);
// Keeps `certificate` in `dataFolder` (written whole or not at all); its path.
QString keep(const QString &dataFolder, const Certificate &certificate);

} // namespace ServerTrust
