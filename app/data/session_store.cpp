/*
 * Carries a login from one run to the next in a small JSON file: the user's id, the time of
 * saving, and an HMAC-SHA-256 proof over both. The proof's key is a separate file in the
 * database's folder. Saving signs with that key, creating it if needed; restoring checks the proof
 * before it asks the database for the account, and then hands the row to Session. Whatever fails
 * on the way ends in clearing, which logs out, replaces the key and removes the file. File work
 * runs as background jobs on copied paths.
 */
#include "session_store.h"

#include "app_database.h"
#include "app_error.h"
#include "app_files.h"
#include "background.h"
#include "date_text.h"
#include "safe_file.h"
#include "session.h"

#include <QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <sodium.h>

using namespace Qt::StringLiterals;

namespace {

QString sessionFile()
{
    return QDir(AppFiles::root()).filePath(SessionStore::fileName());
}

// The key follows the open database's folder; with an empty database path the default folder is
// used.
QString keyFile(AppDatabase &database)
{
    QString folder;
    const QString dbPath = database.path();
    folder = dbPath.isEmpty() ? AppDatabase::defaultFolder() : QFileInfo(dbPath).absolutePath();
    return QDir(folder).filePath(SessionStore::keyFileName());
}

// A missing, unreadable or wrongly sized key file all give an empty array, which callers take as
// "no key". The exact size matters because libsodium reads a fixed number of bytes from the
// pointer it is given.
QByteArray readKey(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray key = file.readAll();
    return key.size() == crypto_auth_hmacsha256_KEYBYTES ? key : QByteArray();
}

// Writes a new random key, readable by the owner alone, in place of any earlier one.
QByteArray writeNewKey(const QString &path)
{
    if (sodium_init() < 0) throw AppError::exception(u"libsodium could not be initialised"_s);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray key(crypto_auth_hmacsha256_KEYBYTES, '\0');
    crypto_auth_hmacsha256_keygen(reinterpret_cast<unsigned char *>(key.data()));
    SafeFile::write(path, key, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return key;
}

// The installation's key, made on first use.
QByteArray readOrCreateKey(const QString &path)
{
    // A key of the wrong length is replaced just like a missing one, and proofs made with an
    // earlier key stop holding from then on.
    const QByteArray key = readKey(path);
    return key.isEmpty() ? writeNewKey(path) : key;
}

// The line break keeps the two parts apart: without it, id 1 with a text starting "2" and id 12
// would sign the same bytes. Saving and restoring must both build the text here, or no proof would
// match.
QByteArray signedText(qint64 userId, const QString &savedAt)
{
    return QByteArray::number(userId) + '\n' + savedAt.toUtf8();
}

QByteArray proofOf(const QByteArray &key, const QByteArray &text)
{
    QByteArray mac(crypto_auth_hmacsha256_BYTES, '\0');
    crypto_auth_hmacsha256(reinterpret_cast<unsigned char *>(mac.data()),
        reinterpret_cast<const unsigned char *>(text.constData()),
        static_cast<unsigned long long>(text.size()),
        reinterpret_cast<const unsigned char *>(key.constData()));
    return mac.toHex();
}

// The length is checked first because the verify call reads a full MAC from the pointer, whatever
// the array holds. That call also compares in constant time, unlike ==.
bool proofHolds(const QByteArray &key, const QByteArray &text, const QString &proof)
{
    const QByteArray mac = QByteArray::fromHex(proof.toLatin1());
    if (key.isEmpty() || mac.size() != crypto_auth_hmacsha256_BYTES) return false;
    return crypto_auth_hmacsha256_verify(reinterpret_cast<const unsigned char *>(mac.constData()),
               reinterpret_cast<const unsigned char *>(text.constData()),
               static_cast<unsigned long long>(text.size()),
               reinterpret_cast<const unsigned char *>(key.constData()))
        == 0;
}

QByteArray jsonString(const QString &text)
{
    // A one-element array gives the string with JSON's escaping; strip the brackets.
    const QByteArray array = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    // For the text a"b the array is ["a\"b"]; dropping the first and last byte leaves the quoted,
    // escaped string.
    return array.mid(1, array.size() - 2);
}

// The "userId" member: a whole number, or text that reads as one ("3"); 3.5 does not.
std::optional<qint64> userIdOf(const QJsonValue &value)
{
    // A whole JSON number arrives as an integer variant, whereas 3.5 arrives as a double, is no
    // string either, and is turned down.
    const QVariant v = value.toVariant();
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) return v.toLongLong();
    if (!value.isString()) return std::nullopt;
    bool ok = false;
    const qint64 id = value.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

} // namespace

QCoro::Task<> SessionStore::save(Row user)
{
    const std::optional<qint64> id = user.integer(u"id"_s);
    // A row without an id saves nothing and leaves any earlier session file in place.
    if (!id) co_return;
    const QString target = sessionFile();
    const QString keyPath = keyFile(AppDatabase::instance());
    const QString savedAt = DateText::now();
    co_await Background::run([target, keyPath, id = *id, savedAt]() {
        const QByteArray key = readOrCreateKey(keyPath);
        const QByteArray json = "{\"userId\":" + QByteArray::number(id) + ",\"savedAt\":"
            + jsonString(savedAt) + ",\"proof\":\"" + proofOf(key, signedText(id, savedAt)) + "\"}";
        SafeFile::write(target, json);
    });
}

QCoro::Task<bool> SessionStore::restore()
{
    return restore(AppDatabase::instance());
}

QCoro::Task<bool> SessionStore::restore(AppDatabase &database)
{
    try {
        const QString path = sessionFile();
        const QString keyPath = keyFile(database);
        struct Read
        {
            bool exists = false;
            QByteArray content;
            QByteArray key;
        };
        const Read read = co_await Background::run([path, keyPath]() {
            Read r;
            QFile file(path);
            // An absent file is the ordinary case of no saved login, not an error: the caller gets
            // false and neither the key nor the current session is touched.
            if (!file.exists()) return r;
            r.exists = true;
            if (!file.open(QIODevice::ReadOnly)) throw AppError::raw(file.errorString());
            r.content = file.readAll();
            r.key = readKey(keyPath);
            return r;
        });
        if (!read.exists) co_return false;

        const QJsonDocument document = QJsonDocument::fromJson(read.content);
        bool valid = document.isObject();
        std::optional<qint64> id;
        if (valid) {
            const QJsonObject object = document.object();
            id = userIdOf(object.value(u"userId"_s));
            // The id is signed again as the number parsed, so "3" and 3 in the file check against
            // the same text. A missing time or proof reads as an empty string.
            valid = id.has_value()
                && proofHolds(read.key, signedText(*id, object.value(u"savedAt"_s).toString()),
                    object.value(u"proof"_s).toString());
        }
        std::optional<Row> user;
        // The proof vouches for the id alone; the account is read afresh, so one no longer
        // returned as active cannot be resumed.
        if (valid) user = co_await database.activeUserById(*id);
        if (user) {
            Session::setUser(std::move(user));
            co_return true;
        }
    } catch (const std::exception &e) {
        qWarning() << "session restore failed:" << e.what();
    }
    // Reached after a bad file, a failed proof, no account or an exception. It stands after the
    // try block because co_await is not allowed inside a catch handler.
    co_await clear();
    co_return false;
}

QCoro::Task<> SessionStore::clear()
{
    Session::setUser(std::nullopt);
    try {
        const QString path = sessionFile();
        const QString keyPath = keyFile(AppDatabase::instance());
        co_await Background::run([path, keyPath]() {
            // A new key first: a copy of the file taken before now (or carried in a backup)
            // then proves nothing, even if the file itself cannot be removed.
            try {
                // Caught on its own, so that a key that cannot be written does not stop the file's
                // removal below.
                writeNewKey(keyPath);
            } catch (const std::exception &e) {
                qWarning() << "session key could not be renewed:" << e.what();
            }
            QFile::remove(path);
        });
    } catch (const std::exception &e) {
        qWarning() << "session file could not be removed:" << e.what();
    }
}
