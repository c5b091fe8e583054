#pragma once

#include "file_picker.h"
#include "file_print.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

// A file copied into the archive folder: its stored path and the copy's fingerprint.
struct StoredFile
{
    QString path;
    FilePrint print;
};

// The archive folder under the user's Documents folder. Attached files are copied into its
// subfolders and referred to by a path relative to it.
class AppFiles
{
public:
    static QString folderName() { return QStringLiteral("employee_archive_files"); }
    // The image endings the photo picker offers.
    static const QStringList &imageExtensions();

    // Finds the Documents folder and creates the archive folder in it if missing.
    static QCoro::Task<> init();
    // The archive root; fails with "Bad state: AppFiles.init() was not called" before init.
    static QString root();
    // Full path of a stored path (either separator), or nothing for nothing or blank text.
    // Fails for a path that is not inside the archive folder once cleaned: "..", another
    // drive, a share, or an absolute path elsewhere.
    static std::optional<QString> resolve(const std::optional<QString> &stored);
    // The same inside another archive folder (one being moved or restored); any thread.
    static std::optional<QString> resolveIn(
        const QString &archiveFolder, const std::optional<QString> &stored);

    // On a PC that works on the office's server, makes sure the archive's file at `fullPath`
    // is here, fetched from the server when it is missing or differs from its fingerprint
    // there; nothing to do on a PC that works alone or for a file outside the archive folder.
    // Blocking, off the UI thread: before a file is shown, opened or read. Throws AppError
    // (NotFound, ConnectionLost) when the file cannot be had.
    static void ensureLocal(const QString &fullPath);
    // Whether the file can be had: here, or (on the office's server) held there whole.
    // Blocking, off the UI thread; it fetches nothing.
    static bool isAvailable(const QString &fullPath);

    // Whether an existing file is inside the archive folder with every link followed, so a
    // link placed in the archive cannot lead out of it. Reads the disk: off the UI thread.
    static bool staysInside(const QString &fullPath);

    // The endings of the files that are handed to the system's opener: documents, scans and
    // photos. Every other file may run code when opened and stays closed.
    static const QStringList &documentTypes();
    static bool isDocumentType(const QString &fileName);

    // Lets the user choose a file and copies it into the subfolder; nothing on cancel.
    static QCoro::Task<std::optional<StoredFile>> pickAndImport(
        QString subfolder, FileType type = FileType::Any);
    // Copies a chosen file to <root>/<subfolder>/<UTC ms>_<name>, fingerprinting it on the way,
    // and returns "<subfolder><separator><stored name>" with the fingerprint. A name too long
    // for the file system with the time before it is shortened in its middle.
    static QCoro::Task<StoredFile> importFile(QString subfolder, PickedFile file);

    // Copies the tree of `source` into `destination` (created with its parents): folders by
    // the same rule, files replacing ones of the same name, links skipped; files only in the
    // destination stay. Off the UI thread; needs no archive root.
    static QCoro::Task<> copyDirectory(QString source, QString destination);
    // The same, blocking, for work already off the UI thread.
    static void copyTree(const QString &source, const QString &destination);

    // Removes files that were imported for a record that was then not saved with them (a
    // dialog cancelled, an attachment replaced before saving): no record names them. Off the
    // UI thread; a file that cannot be removed stays.
    static QCoro::Task<> removeUnused(QStringList storedPaths);

    // The name the clerk gave the file, without the time the archive put before it
    // ("1734267000123_scan.pdf" → "scan.pdf").
    static QString originalName(const QString &storedPath);

    static void setPicker(FilePicker *picker);
    static FilePicker *picker();
};
