#include "server_settings.h"

#include "app_error.h"
#include "safe_file.h"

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
    settings.server.port = o.value(u"port"_s).toInt(5432);
    settings.server.database = o.value(u"database"_s).toString();
    settings.server.user = o.value(u"user"_s).toString();
    if (settings.useServer && !settings.server.isComplete())
        throw AppError::of(AppError::Kind::Damaged,
            u"إعدادات الاتصال بالخادم ناقصة؛ أعد إعداد الاتصال (mizfar --connect-server)"_s,
            file.fileName());
    return settings;
}

void ServerSettings::save(const QString &dataFolder) const
{
    QJsonObject o;
    o.insert(u"mode"_s, useServer ? u"server"_s : u"local"_s);
    o.insert(u"host"_s, server.host.trimmed());
    o.insert(u"port"_s, server.port);
    o.insert(u"database"_s, server.database.trimmed());
    o.insert(u"user"_s, server.user.trimmed());
    if (!QDir().mkpath(dataFolder)) throw AppError::file(dataFolder, u"Cannot create directory"_s);
    SafeFile::write(QDir(dataFolder).filePath(fileName()), QJsonDocument(o).toJson());
}

QString ServerSettings::credentialKey(const ServerAddress &address)
{
    return u"server:"_s
        + ServerAddress {address.host.trimmed(), address.port, address.database.trimmed(),
            address.user.trimmed(), {}}
              .name();
}
