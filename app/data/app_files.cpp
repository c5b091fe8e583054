#include "app_files.h"

#include "app_error.h"
#include "background.h"
#include "safe_file.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

QString &rootFolder()
{
    static QString root;
    return root;
}

FilePicker *&currentPicker()
{
    static FilePicker *picker = nullptr;
    return picker;
}

void writeCopy(const PickedFile &file, const QString &target)
{
    SafeFile out(target);
    if (!file.path.isEmpty()) {
        QFile in(file.path);
        if (!in.open(QIODevice::ReadOnly)) throw AppError::raw(in.errorString());
        constexpr qint64 chunk = 1 << 20;
        while (!in.atEnd()) {
            const QByteArray block = in.read(chunk);
            if (block.isEmpty() && in.error() != QFileDevice::NoError)
                throw AppError::raw(in.errorString());
            out.write(block);
        }
    } else {
        out.write(file.contents);
    }
    out.commit();
}

} // namespace

const QStringList &AppFiles::imageExtensions()
{
    static const QStringList extensions
        = {u"bmp"_s, u"gif"_s, u"jpeg"_s, u"jpg"_s, u"png"_s, u"webp"_s};
    return extensions;
}

QCoro::Task<> AppFiles::init()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) throw AppError::exception(u"مجلد المستندات غير متاح"_s);
    const QString root = QDir(documents).filePath(folderName());
    co_await Background::run([root]() {
        if (!QDir().mkpath(root)) throw AppError::raw(u"Cannot create directory: %1"_s.arg(root));
    });
    rootFolder() = root;
}

QString AppFiles::root()
{
    if (rootFolder().isEmpty()) throw AppError::badState(u"AppFiles.init() was not called"_s);
    return rootFolder();
}

std::optional<QString> AppFiles::resolve(const std::optional<QString> &stored)
{
    if (!stored || stored->trimmed().isEmpty()) return std::nullopt;
    // A stored path comes from the database or from a restored backup, so it is read as
    // outside input: either separator is accepted (archives move between Windows and other
    // systems), and whatever does not end up inside the archive folder is refused.
    const QString root = QDir::cleanPath(AppFiles::root());
    const QString path = QString(*stored).replace(u'\\', u'/');
    const bool foreign = path.startsWith(u'/') || (path.size() >= 2 && path.at(1) == u':');
    const QString full = QDir::cleanPath(foreign ? path : root + u'/' + path);
#ifdef Q_OS_WIN
    constexpr Qt::CaseSensitivity caseRule = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity caseRule = Qt::CaseSensitive;
#endif
    if (!full.startsWith(root + u'/', caseRule) || full.size() <= root.size() + 1)
        throw AppError::exception(u"المسار خارج مجلد الأرشيف: "_s + *stored);
    return QDir::toNativeSeparators(full);
}

QCoro::Task<std::optional<QString>> AppFiles::pickAndImport(QString subfolder, FileType type)
{
    FilePicker *chooser = picker();
    if (!chooser) throw AppError::exception(u"no file picker is installed"_s);
    std::optional<PickedFile> chosen = co_await chooser->pickFile(u"Select File"_s, type);
    if (!chosen) co_return std::nullopt;
    co_return co_await importFile(std::move(subfolder), std::move(*chosen));
}

QCoro::Task<QString> AppFiles::importFile(QString subfolder, PickedFile file)
{
    const QString folder = QDir(root()).filePath(subfolder);
    QString name = file.name;
    if (name.isEmpty()) name = QFileInfo(file.path).fileName();
    const QString storedName
        = QString::number(QDateTime::currentMSecsSinceEpoch()) + u'_' + QFileInfo(name).fileName();
    const QString target = QDir(folder).filePath(storedName);

    co_await Background::run([folder, target, file = std::move(file)]() {
        if (!QDir().mkpath(folder))
            throw AppError::raw(u"Cannot create directory: %1"_s.arg(folder));
        writeCopy(file, target);
    });
    co_return subfolder + QDir::separator() + storedName;
}

void AppFiles::setPicker(FilePicker *picker)
{
    currentPicker() = picker;
}

FilePicker *AppFiles::picker()
{
    return currentPicker();
}
