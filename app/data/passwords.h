#pragma once

#include <QString>

// Password storage. New and changed passwords are stored as Argon2id strings (libsodium's
// crypto_pwhash_str); plain SHA-256 hex digests written by older installations are still
// accepted so that their accounts can log in and be upgraded.
namespace Passwords {

// SHA-256 of the UTF-8 text as 64 lower-case hex characters.
QString sha256Hex(const QString &text);
// A salted Argon2id string for storage. Slow by design: call it off the UI thread.
QString hash(const QString &password);
// True when `stored` is a 64-hex SHA-256 digest of the older form.
bool isLegacy(const QString &stored);
// Checks a password against either stored form. Slow for Argon2id: off the UI thread.
bool verify(const QString &password, const QString &stored);
// A stored form of no one's password, for checks that must cost what a real one does.
const QString &dummyHash();

} // namespace Passwords
