#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QSaveFile>
#include <QString>

// A file written through a temporary file that replaces the target only once it is complete
// and flushed, so a failure never leaves half a file under the final name. Every failure
// throws an AppError with the system's own reason ("No space left on device"), which Qt's
// short-write reporting would otherwise turn into "Unknown error".
class SafeFile
{
public:
    explicit SafeFile(const QString &path, QFileDevice::Permissions permissions = {});

    void write(const QByteArray &block);
    // Lets the system start putting what is written so far on the disk, without waiting for
    // it, so that commit() waits for little more than the last blocks (Linux; elsewhere the
    // system's own write-behind does this).
    void startWriteBack();
    void commit();

    // The whole file in one step.
    static void write(
        const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions = {});
    // A copy of `source` that takes the name `target` only once it is complete and on the disk.
    static void copy(const QString &source, const QString &target);

private:
    // 0: use Qt's message.
    [[noreturn]] void fail(int systemError);

    QSaveFile _file;
    qint64 _started = 0; // written back from the start up to here, or on its way
};
