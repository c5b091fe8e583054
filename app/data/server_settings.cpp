/*
 * Turns the connection settings into a JSON file in the data folder and back, and derives the name
 * the password is kept under. Loading checks the mode first, then the certificate, then whether a
 * server address is complete, and throws at the first failure, so a caller gets either usable
 * settings or an error. The accepted certificate is a path in memory but a fingerprint in the
 * file, and saving and loading convert between the two.
 */
#include "server_settings.h"

#include "app_error.h"
#include "safe_file.h"
#include "server_trust.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

ServerSettings ServerSettings::load(const QString &dataFolder)
{
    QFile file(QDir(dataFolder).filePath(fileName()));
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly)) throw AppError::file(file.fileName(), file.errorString());
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // A failed parse gives an empty object here, so reading the mode is harmless before the error
    // is checked below.
    const QJsonObject o = document.object();
    const QString mode = o.value(u"mode"_s).toString();
    if (error.error != QJsonParseError::NoError || !document.isObject()
        || (mode != u"server"_s && mode != u"local"_s))
        throw AppError::of(AppError::Kind::Damaged,
            u"ملف إعدادات الاتصال بالخادم تالف؛ أعد إعداد الاتصال (mizfar --connect-server)"_s,
            file.fileName() + u": "_s + error.errorString());
    ServerSettings settings;
    settings.useServer = mode == u"server"_s;
    settings.server.host = o.value(u"host"_s).toString();
    // A port that is absent or not a whole number becomes 5432.
    settings.server.port = o.value(u"port"_s).toInt(5432);
    settings.server.database = o.value(u"database"_s).toString();
    settings.server.user = o.value(u"user"_s).toString();
    settings.server.caFile = o.value(u"caFile"_s).toString();
    const QString accepted = o.value(u"certificate"_s).toString();
    if (!accepted.isEmpty()) {
        if (ServerTrust::normalFingerprint(accepted).isEmpty())
            throw AppError::of(AppError::Kind::Damaged,
                u"ملف إعدادات الاتصال بالخادم تالف؛ أعد إعداد الاتصال (mizfar --connect-server)"_s,
                file.fileName() + u": certificate is not a SHA-256 fingerprint"_s);
        settings.server.acceptedCertificate = ServerTrust::keptPath(dataFolder, accepted);
    }
    // An incomplete address is refused only in server mode; with "local" it loads as it stands.
    if (settings.useServer && !settings.server.isComplete())
        throw AppError::of(AppError::Kind::Damaged,
            u"إعدادات الاتصال بالخادم ناقصة؛ أعد إعداد الاتصال (mizfar --connect-server)"_s,
            file.fileName());
    return settings;
}

void ServerSettings::save(const QString &dataFolder) const
{
    if (!QDir().mkpath(dataFolder)) throw AppError::file(dataFolder, u"Cannot create directory"_s);
    QJsonObject o;
    o.insert(u"mode"_s, useServer ? u"server"_s : u"local"_s);
    o.insert(u"host"_s, server.host.trimmed());
    o.insert(u"port"_s, server.port);
    o.insert(u"database"_s, server.database.trimmed());
    o.insert(u"user"_s, server.user.trimmed());
    if (!server.caFile.isEmpty()) o.insert(u"caFile"_s, server.caFile);
    // The accepted certificate by its fingerprint: the file is in the data folder under it.
    if (!server.acceptedCertificate.isEmpty()) {
        // The certificate is read from wherever it lies now and copied under its fingerprint, from
        // which load() rebuilds the path.
        const ServerTrust::Certificate accepted = ServerTrust::read(server.acceptedCertificate);
        ServerTrust::keep(dataFolder, accepted);
        o.insert(u"certificate"_s, accepted.fingerprint);
    }
    // Written last, so an exception while keeping the certificate leaves the earlier settings in
    // place.
    SafeFile::write(QDir(dataFolder).filePath(fileName()), QJsonDocument(o).toJson());
}

QString ServerSettings::credentialKey(const ServerAddress &address)
{
    // Only these four fields count: another certificate or authority file keeps the same key, and
    // " srv " gives the same one as "srv", matching the trimmed values save() writes.
    ServerAddress named;
    named.host = address.host.trimmed();
    named.port = address.port;
    named.database = address.database.trimmed();
    named.user = address.user.trimmed();
    return u"server:"_s + named.name();
}
