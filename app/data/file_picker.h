#pragma once

#include "safe_file.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>

enum class FileType { Any, Images, Backup };

// What the user chose: a file-system path, or, where the platform's dialog hands over
// contents instead of a path, the name and the bytes.
struct PickedFile
{
    PickedFile(QString path = {}, QString name = {}, QByteArray contents = {})
        : path(std::move(path))
        , name(std::move(name))
        , contents(std::move(contents))
    { }

    QString path;
    QString name;
    QByteArray contents;
    // A file of a folder the program watches (the scan inbox) rather than one the clerk chose:
    // opened by these bytes as the file system names it, without following a link, and copied
    // only while it is still the file that was checked, as it was.
    QByteArray nativePath;
    std::optional<FileIdentity> expected;
};

// Lets the user choose one existing file. The native dialog implements it in the application;
// tests answer with a chosen file or a cancel.
class FilePicker
{
public:
    virtual ~FilePicker() = default;
    // Nothing when the user cancelled. The dialog opens on `startFolder` when one is given.
    virtual QCoro::Task<std::optional<PickedFile>> pickFile(
        const QString &title, FileType type, const QString &startFolder)
        = 0;
};
