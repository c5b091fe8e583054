#include "app_files.h"

#include "app_database.h"
#include "app_error.h"
#include "background.h"
#include "file_print.h"
#include "file_transfer.h"
#include "safe_file.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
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

// The copy's fingerprint is taken from the very blocks written, so it is the copy's even when
// the chosen file changes meanwhile.
FilePrint writeCopy(const PickedFile &file, const QString &target)
{
    SafeFile out(target);
    HashingAlong hash;
    if (!file.path.isEmpty()) {
        QFile in(file.path);
        // The chosen file's own failures are told apart from the archive's (a full disk).
        const auto unreadable = [&in, &file] {
            if (!QFileInfo::exists(file.path))
                return AppError::of(
                    AppError::Kind::NotFound, u"الملف المختار لم يعد موجوداً في مكانه"_s, file.path);
            return AppError::of(AppError::Kind::Other,
                u"تعذرت قراءة الملف المختار ("_s + in.errorString() + u")"_s, file.path);
        };
        if (!in.open(QIODevice::ReadOnly)) throw unreadable();
        constexpr qint64 chunk = 1 << 20;
        constexpr qint64 writeBackEvery = 8 * chunk;
        qint64 written = 0;
        while (!in.atEnd()) {
            const QByteArray block = in.read(chunk);
            if (block.isEmpty() && in.error() != QFileDevice::NoError) throw unreadable();
            hash.add(block);
            out.write(block);
            // The disk works while the hash catches up, instead of all at the end.
            if ((written += block.size()) % writeBackEvery == 0) out.startWriteBack();
        }
    } else {
        hash.add(file.contents);
        out.write(file.contents);
    }
    out.commit();
    return hash.finish();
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
        if (QDir().mkpath(root)) return;
        const AppError cause = AppError::file(root, u"Cannot create directory"_s);
        QString text = u"تعذر إنشاء مجلد الأرشيف: "_s + QDir::toNativeSeparators(root);
        if (cause.kind() != AppError::Kind::Other) text += u" ("_s + cause.text() + u")"_s;
        throw AppError::of(cause.kind(), text, cause.detail());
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
    return resolveIn(AppFiles::root(), stored);
}

std::optional<QString> AppFiles::resolveIn(
    const QString &archiveFolder, const std::optional<QString> &stored)
{
    if (!stored || stored->trimmed().isEmpty()) return std::nullopt;
    // A stored path comes from the database or from a restored backup, so it is read as
    // outside input: either separator is accepted (archives move between Windows and other
    // systems), and whatever does not end up inside the archive folder is refused.
    const QString root = QDir::cleanPath(archiveFolder);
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

void AppFiles::ensureLocal(const QString &fullPath)
{
    if (rootFolder().isEmpty()) return;
    FileTransfer &transfer = AppDatabase::instance().transfer();
    if (!transfer.active()) return;
    const QString root = QDir::cleanPath(rootFolder());
    const QString full = QDir::cleanPath(fullPath);
    if (!full.startsWith(root + u'/')) return;
    transfer.ensureLocal(root, full);
}

bool AppFiles::isAvailable(const QString &fullPath)
{
    if (QFileInfo(fullPath).isFile()) return true;
    if (rootFolder().isEmpty()) return false;
    FileTransfer &transfer = AppDatabase::instance().transfer();
    const QString root = QDir::cleanPath(rootFolder());
    const QString full = QDir::cleanPath(fullPath);
    if (!transfer.active() || !full.startsWith(root + u'/')) return false;
    return transfer.available(root, full);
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

const QStringList &AppFiles::documentTypes()
{
    // What an office archives: PDF and scans, photos, Office documents that cannot carry
    // macros (the old binary formats included, which open with macros switched off), OpenDocument,
    // plain text. Anything else may run code when the system opens it (programs, scripts,
    // help files, installers, disk images, web pages, pictures with scripts in them), and an
    // archive may come from another computer's backup.
    static const QStringList endings
        = {u"pdf"_s, u"jpg"_s, u"jpeg"_s, u"jpe"_s, u"png"_s, u"gif"_s, u"bmp"_s, u"tif"_s,
            u"tiff"_s, u"webp"_s, u"heic"_s, u"heif"_s, u"doc"_s, u"docx"_s, u"xls"_s, u"xlsx"_s,
            u"ppt"_s, u"pptx"_s, u"odt"_s, u"ods"_s, u"odp"_s, u"rtf"_s, u"txt"_s, u"csv"_s};
    return endings;
}

bool AppFiles::isDocumentType(const QString &fileName)
{
    const QString name = QFileInfo(QString(fileName).replace(u'\\', u'/')).fileName();
    // Windows ignores trailing dots and spaces: "run.exe." is run.exe.
    QString trimmed = name;
    while (trimmed.endsWith(u'.') || trimmed.endsWith(u' '))
        trimmed.chop(1);
    const qsizetype dot = trimmed.lastIndexOf(u'.');
    return dot >= 0 && documentTypes().contains(trimmed.mid(dot + 1).toLower());
}

QCoro::Task<std::optional<StoredFile>> AppFiles::pickAndImport(QString subfolder, FileType type)
{
    FilePicker *chooser = picker();
    if (!chooser) throw AppError::exception(u"no file picker is installed"_s);
    std::optional<PickedFile> chosen = co_await chooser->pickFile(u"Select File"_s, type);
    if (!chosen) co_return std::nullopt;
    co_return co_await importFile(std::move(subfolder), std::move(*chosen));
}

QCoro::Task<StoredFile> AppFiles::importFile(QString subfolder, PickedFile file)
{
    const QString folder = QDir(root()).filePath(subfolder);
    QString name = file.name;
    if (name.isEmpty()) name = QFileInfo(file.path).fileName();
    const QString storedName
        = QString::number(QDateTime::currentMSecsSinceEpoch()) + u'_' + QFileInfo(name).fileName();
    const QString target = QDir(folder).filePath(storedName);

    const FilePrint print = co_await Background::run([folder, target, file = std::move(file)]() {
        if (!QDir().mkpath(folder)) throw AppError::file(folder, u"Cannot create directory"_s);
        return writeCopy(file, target);
    });
    co_return StoredFile {subfolder + QDir::separator() + storedName, print};
}

QCoro::Task<> AppFiles::removeUnused(QStringList storedPaths)
{
    QStringList full;
    for (const QString &stored : std::as_const(storedPaths)) {
        try {
            if (const std::optional<QString> path = resolve(stored)) full.append(*path);
        } catch (const AppError &) {
            // Not inside the archive: not the program's to remove.
        }
    }
    if (full.isEmpty()) co_return;
    co_await Background::run([full] {
        for (const QString &path : full)
            QFile::remove(path);
    });
}

QString AppFiles::originalName(const QString &storedPath)
{
    const QString name = QFileInfo(QString(storedPath).replace(u'\\', u'/')).fileName();
    static const QRegularExpression stamp(u"^\\d{13}_"_s);
    const QRegularExpressionMatch match = stamp.match(name);
    return match.hasMatch() && match.capturedLength() < name.size()
        ? name.mid(match.capturedLength())
        : name;
}

void AppFiles::setPicker(FilePicker *picker)
{
    currentPicker() = picker;
}

FilePicker *AppFiles::picker()
{
    return currentPicker();
}
