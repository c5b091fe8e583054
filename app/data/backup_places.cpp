/*
 * Keeps a single folder path under one key of a small JSON file, which reader and writer both
 * locate through the same helper. Reading turns a missing, oversized or unusable file into an
 * empty string, and a failed write ends as a logged warning.
 */
#include "backup_places.h"

#include "safe_file.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

QString placesFile(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(u"backup_places.json"_s);
}

} // namespace

namespace BackupPlaces {

QString lastFolder(const QString &dataFolder)
{
    QFile file(placesFile(dataFolder));
    // A few hundred bytes at most; anything larger is not ours.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024) return {};
    // Malformed JSON gives a null document, whose object is empty, so the lookup below yields an
    // empty string without a separate parse check.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QString folder = document.object().value(u"lastFolder"_s).toString();
    // Checked at each read, since the folder may be on a drive now unplugged; the record stays, so
    // it counts again once the drive is back.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return {};
    return folder;
}

void remember(const QString &dataFolder, const QString &backupFile)
{
    // Absolute, so a relative backup path still names the same folder when read from another
    // working directory: "D:/Copies/a.zip" is kept as "D:/Copies".
    const QString folder = QFileInfo(backupFile).absolutePath();
    try {
        SafeFile::write(placesFile(dataFolder),
            QJsonDocument(QJsonObject {{u"lastFolder"_s, folder}}).toJson());
    } catch (const std::exception &e) {
        // Only a convenience: the backup itself was made.
        qWarning() << "last backup folder not kept:" << e.what();
    }
}

} // namespace BackupPlaces
