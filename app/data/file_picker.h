#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>

enum class FileType { Any, Images, Backup };

// What the user chose: a file-system path, or, where the platform's dialog hands over
// contents instead of a path, the name and the bytes.
struct PickedFile
{
    QString path;
    QString name;
    QByteArray contents;
};

// Lets the user choose one existing file. The native dialog implements it in the application;
// tests answer with a chosen file or a cancel.
class FilePicker
{
public:
    virtual ~FilePicker() = default;
    // Nothing when the user cancelled.
    virtual QCoro::Task<std::optional<PickedFile>> pickFile(const QString &title, FileType type)
        = 0;
};
