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
#include <QTextBoundaryFinder>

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
// the chosen file changes meanwhile. The file is opened once and read only through that handle:
// what was checked (a regular file, the one the inbox listed) is what is copied.
FilePrint writeCopy(const PickedFile &file, const QString &target)
{
    HashingAlong hash;
    if (!file.path.isEmpty() || !file.nativePath.isEmpty()) {
        const QByteArray native
            = file.nativePath.isEmpty() ? SourceFile::nativePath(file.path) : file.nativePath;
        const QString shown = SourceFile::shownPath(native);
        // The chosen file's own failures are told apart from the archive's (a full disk).
        std::optional<SourceFile> in;
        try {
            in.emplace(
                native, file.expected ? SourceFile::Links::Refuse : SourceFile::Links::Follow);
        } catch (const AppError &e) {
            if (e.kind() == AppError::Kind::NotFound)
                throw AppError::of(
                    AppError::Kind::NotFound, u"الملف المختار لم يعد موجوداً في مكانه"_s, shown);
            if (e.kind() == AppError::Kind::Refused || e.kind() == AppError::Kind::Busy) throw;
            throw AppError::of(AppError::Kind::Other,
                u"تعذرت قراءة الملف المختار ("_s + e.text() + u")"_s, e.detail());
        }
        const FileIdentity before = in->identity();
        if (file.expected && !(before == *file.expected))
            throw AppError::of(AppError::Kind::Refused,
                u"تغيّر الملف أو استُبدل بغيره منذ عُرض؛ أعد المحاولة"_s, shown);
        SafeFile out(target);
        constexpr qint64 chunk = 1 << 20;
        constexpr qint64 writeBackEvery = 8 * chunk;
        QByteArray block(chunk, Qt::Uninitialized);
        qint64 written = 0;
        for (;;) {
            qint64 got = 0;
            try {
                got = in->read(block.data(), chunk);
            } catch (const AppError &e) {
                throw AppError::of(AppError::Kind::Other,
                    u"تعذرت قراءة الملف المختار ("_s + e.text() + u")"_s, e.detail());
            }
            if (got == 0) break;
            const QByteArray piece = got == chunk ? block : block.left(got);
            hash.add(piece);
            out.write(piece);
            // The disk works while the hash catches up, instead of all at the end.
            if ((written += got) % writeBackEvery == 0) out.startWriteBack();
        }
        // Written to while it was copied: the copy would be half of each.
        const FileIdentity after = in->identity();
        if (!(after == before) || written != after.size)
            throw AppError::of(AppError::Kind::Refused,
                u"تغيّر الملف أثناء نسخه؛ أعد المحاولة بعد أن يكتمل"_s, shown);
        out.commit();
        return hash.finish();
    }
    SafeFile out(target);
    hash.add(file.contents);
    out.write(file.contents);
    out.commit();
    return hash.finish();
}

// The clerk's name for the file, shortened only where the archive's name for it (`prefix` and
// the name) would not fit the file system, room kept for the temporary name the copy is
// written under first: the start of the name and its ending stay readable, "…" shows where it
// was cut, and no letter is cut in two (nor a letter from its marks).
QString fittedName(const QString &prefix, const QString &name)
{
    static const QString writing = u".XXXXXX"_s; // SafeFile's temporary name adds as much
    if (SourceFile::nameFits(prefix + name + writing)) return name;
    const QString suffix = QFileInfo(name).suffix();
    const QString ending = suffix.isEmpty() || suffix.size() > 16 ? QString() : u'.' + suffix;
    const QString base = name.left(name.size() - ending.size());
    const QString mark = u"…"_s;
    QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, base);
    qsizetype kept = 0;
    for (qsizetype at = letters.toNextBoundary(); at > 0; at = letters.toNextBoundary()) {
        if (!SourceFile::nameFits(prefix + base.left(at) + mark + ending + writing)) break;
        kept = at;
    }
    return base.left(kept).trimmed() + mark + ending;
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
    std::optional<PickedFile> chosen
        = co_await chooser->pickFile(u"Select File"_s, type, QString());
    if (!chosen) co_return std::nullopt;
    co_return co_await importFile(std::move(subfolder), std::move(*chosen));
}

QCoro::Task<StoredFile> AppFiles::importFile(QString subfolder, PickedFile file)
{
    const QString folder = QDir(root()).filePath(subfolder);
    QString name = file.name;
    if (name.isEmpty()) name = QFileInfo(file.path).fileName();
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch()) + u'_';
    const QString storedName = stamp + fittedName(stamp, QFileInfo(name).fileName());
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
