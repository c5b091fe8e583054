#include "scan_inbox.h"

#include "app_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace ScanInbox {

QString settingKey()
{
    return u"scanInbox.folder"_s;
}

bool accepts(const QString &fileName)
{
    static const QStringList endings = {u"pdf"_s, u"jpg"_s, u"jpeg"_s, u"png"_s, u"tif"_s,
        u"tiff"_s, u"bmp"_s, u"gif"_s, u"webp"_s};
    return endings.contains(QFileInfo(fileName).suffix().toLower());
}

Reading read(const QString &folder, const Reading &previous)
{
    Reading out;
    const QFileInfo where(folder);
    if (folder.isEmpty() || !where.isDir()) return out;
    out.available = true;
    const QFileInfoList entries
        = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        // The scanner's own temporary files and anything that is not a scan stay out of sight.
        if (entry.isSymLink() || entry.fileName().startsWith(u'.') || !accepts(entry.fileName()))
            continue;
        File file {entry.absoluteFilePath(), entry.fileName(), entry.size(),
            entry.lastModified(), false};
        const auto before = std::find_if(previous.files.cbegin(), previous.files.cend(),
            [&file](const File &f) { return f.path == file.path; });
        if (before != previous.files.cend() && before->size == file.size
            && before->modified == file.modified && file.size > 0) {
            // A scanner that still writes it holds it locked (on Windows) or keeps it growing.
            QFile probe(file.path);
            file.settled = probe.open(QIODevice::ReadOnly);
        }
        out.files.append(file);
    }
    std::sort(out.files.begin(), out.files.end(), [](const File &a, const File &b) {
        return a.modified != b.modified ? a.modified > b.modified : a.name < b.name;
    });
    return out;
}

void removeRegistered(const QString &inboxFile, const QString &archived)
{
    std::optional<FilePrint> copy;
    try {
        copy = FilePrint::of(archived);
    } catch (const AppError &) {
        throw AppError::of(AppError::Kind::NotFound,
            u"لم تُعثر على نسخته في الأرشيف، فبقي في صندوق المسح"_s, archived);
    }
    std::optional<FilePrint> original;
    try {
        original = FilePrint::of(inboxFile);
    } catch (const AppError &) {
        return; // gone from the inbox already: nothing to remove
    }
    if (!copy || !original || *copy != *original)
        throw AppError::of(AppError::Kind::Refused,
            u"تغيّر الملف في صندوق المسح بعد تسجيله، فبقي فيه"_s, inboxFile);
    QFile file(inboxFile);
    if (!file.remove())
        throw AppError::file(inboxFile, file.errorString());
}

} // namespace ScanInbox
