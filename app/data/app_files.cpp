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

QCoro::Task<> AppFiles::copyDirectory(QString source, QString destination)
{
    co_await Background::run([source, destination]() { copyTree(source, destination); });
}

void AppFiles::copyTree(const QString &source, const QString &destination)
{
    if (!QDir().mkpath(destination))
        throw AppError::raw(
            u"Cannot create directory: %1"_s.arg(QDir::toNativeSeparators(destination)));
    const QFileInfoList entries = QDir(source).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        const QString target = QDir(destination).filePath(entry.fileName());
        if (entry.isSymLink()) continue;
        if (entry.isDir()) {
            copyTree(entry.filePath(), target);
        } else if (entry.isFile()) {
            if (QFileInfo::exists(target) && !QFile::remove(target))
                throw AppError::raw(
                    u"Cannot replace file: %1"_s.arg(QDir::toNativeSeparators(target)));
            QFile file(entry.filePath());
            if (!file.copy(target))
                throw AppError::raw(u"%1: %2"_s.arg(
                    QDir::toNativeSeparators(entry.filePath()), file.errorString()));
        }
    }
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

bool AppFiles::staysInside(const QString &fullPath)
{
    if (rootFolder().isEmpty()) return false;
    const QString real = QFileInfo(fullPath).canonicalFilePath();
    const QString realRoot = QFileInfo(rootFolder()).canonicalFilePath();
#ifdef Q_OS_WIN
    constexpr Qt::CaseSensitivity caseRule = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity caseRule = Qt::CaseSensitive;
#endif
    return !real.isEmpty() && !realRoot.isEmpty() && real.startsWith(realRoot + u'/', caseRule);
}

bool AppFiles::runsPrograms(const QString &fileName)
{
    // What Windows' shell executes or hands to a script host on "open", and the Linux
    // desktop's counterparts. A scan or a document never needs any of these endings.
    static const QStringList endings = {u"exe"_s, u"com"_s, u"bat"_s, u"cmd"_s, u"scr"_s, u"pif"_s,
        u"cpl"_s, u"msi"_s, u"msp"_s, u"mst"_s, u"lnk"_s, u"url"_s, u"hta"_s, u"js"_s, u"jse"_s,
        u"vbs"_s, u"vbe"_s, u"vb"_s, u"wsf"_s, u"wsh"_s, u"ws"_s, u"ps1"_s, u"psm1"_s, u"psd1"_s,
        u"ps1xml"_s, u"psc1"_s, u"msc"_s, u"msh"_s, u"jar"_s, u"reg"_s, u"inf"_s, u"scf"_s,
        u"gadget"_s, u"application"_s, u"appref-ms"_s, u"settingcontent-ms"_s, u"library-ms"_s,
        u"dll"_s, u"sys"_s, u"sh"_s, u"bash"_s, u"run"_s, u"bin"_s, u"appimage"_s, u"desktop"_s,
        u"py"_s, u"pyw"_s, u"pl"_s, u"rb"_s, u"command"_s, u"app"_s};
    const QString name = QFileInfo(QString(fileName).replace(u'\\', u'/')).fileName();
    // Windows ignores trailing dots and spaces: "run.exe." is run.exe.
    QString trimmed = name;
    while (trimmed.endsWith(u'.') || trimmed.endsWith(u' '))
        trimmed.chop(1);
    const qsizetype dot = trimmed.lastIndexOf(u'.');
    return dot >= 0 && endings.contains(trimmed.mid(dot + 1).toLower());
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
