/*
 * Hashes passwords for storage and checks them against either stored form, choosing by whether the
 * string looks like a SHA-256 digest. The functions that use libsodium initialise it first through
 * ensureSodium(), whose result is kept for the whole run.
 */
#include "passwords.h"

#include "app_error.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <sodium.h>

using namespace Qt::StringLiterals;

namespace {

void ensureSodium()
{
    static const int ready = sodium_init();
    if (ready < 0) throw AppError::exception(u"libsodium could not be initialised"_s);
}

} // namespace

namespace Passwords {

QString sha256Hex(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString hash(const QString &password)
{
    ensureSodium();
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw AppError::exception(u"password hashing ran out of memory"_s);
    return QString::fromLatin1(out);
}

bool isLegacy(const QString &stored)
{
    static const QRegularExpression hex(u"^[0-9a-f]{64}$"_s);
    return hex.match(stored).hasMatch();
}

bool verify(const QString &password, const QString &stored)
{
    ensureSodium();
    if (isLegacy(stored)) {
        const QByteArray expected = stored.toLatin1();
        const QByteArray actual = sha256Hex(password).toLatin1();
        // isLegacy() has already guaranteed 64 characters on both sides; sodium_memcmp takes the
        // same time wherever they differ.
        return sodium_memcmp(expected.constData(), actual.constData(), 64) == 0;
    }
    const QByteArray encoded = stored.toLatin1();
    // A string libsodium made fits in STRBYTES with its terminating zero, so a longer one cannot
    // match.
    if (encoded.size() >= crypto_pwhash_STRBYTES) return false;
    const QByteArray utf8 = password.toUtf8();
    return crypto_pwhash_str_verify(
               encoded.constData(), utf8.constData(), static_cast<unsigned long long>(utf8.size()))
        == 0;
}

const QString &dummyHash()
{
    // Made once, on first use, and shared after that, so the first call also pays for a full hash.
    // The random text is not kept.
    static const QString dummy = [] {
        ensureSodium();
        unsigned char random[32];
        randombytes_buf(random, sizeof random);
        return hash(QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex()));
    }();
    return dummy;
}

} // namespace Passwords
