#pragma once

#include "file_print.h"
#include "server_connection.h"
#include "server_watch.h"

#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QThread;
class QObject;

// The attached files between this PC and the office's server, on a thread and a connection of
// their own, so a big scan going up or coming down never holds back the pages' database work.
// On the server, the archive folder of the PC is a cache: a file attached here is sent before
// its record can be saved with it, and a file another PC attached is fetched before it is
// shown, opened or read, and checked by its fingerprint on the way. A stored path always names
// the same content, so a copy found sound once is taken as it is; one that cannot be checked
// because the server does not answer is used as it is rather than not at all.
class FileTransfer
{
public:
    // `server` gives the server the PC works on now (nothing: this PC alone, nothing to do).
    explicit FileTransfer(std::function<std::optional<ServerAddress>()> server);
    ~FileTransfer();
    FileTransfer(const FileTransfer &) = delete;
    FileTransfer &operator=(const FileTransfer &) = delete;

    bool active() const { return _server().has_value(); }

    // Sends the file's content (unless the server holds it already) and gives its fingerprint.
    QFuture<FilePrint> upload(QString fullPath);
    // Blocking, on any thread but the UI: makes sure the archive's file at `fullPath` (below
    // `archiveFolder`) is here with the content the server keeps for its path. Nothing to do on
    // a PC that works alone, or for a path the server has no fingerprint of. Throws AppError
    // NotFound when neither here nor on the server, ConnectionLost when it is not here and the
    // server does not answer.
    void ensureLocal(const QString &archiveFolder, const QString &fullPath);
    // Blocking: whether the file is here, or the server holds its whole content (it is then
    // fetched when it is used). False when neither, or the server does not answer.
    bool available(const QString &archiveFolder, const QString &fullPath);
    // Of these fingerprints, those whose whole content the server holds.
    QFuture<QSet<QString>> held(QStringList sha256s);
    // The paths the server has fingerprints of.
    QFuture<QStringList> printedPaths();

    // The connection closes (the PC goes over to another archive); the next job opens one.
    void reset();
    // Called with the bytes sent of each upload, on the transfer's thread (tests cut the
    // connection there).
    void setUploadHook(std::function<void(qint64)> hook);

private:
    template<typename R> QFuture<R> call(std::function<R(QSqlDatabase &)> job);
    QSqlDatabase &connection();
    void close();

    std::function<std::optional<ServerAddress>()> _server;
    QThread *_thread = nullptr;
    QObject *_context = nullptr;
    QString _name;
    QSqlDatabase _db; // transfer thread only
    bool _open = false;
    std::optional<ServerAddress> _openFor; // transfer thread only
    // Cuts the connection when the server stops answering in the middle of a file.
    std::unique_ptr<ServerWatch> _watch;

    QMutex _mutex;
    // Copies found sound: full path -> (size, modification time in ms, fingerprint).
    struct Checked
    {
        qint64 size = 0;
        qint64 modified = 0;
        QString sha256;
    };
    QHash<QString, Checked> _checked; // under _mutex
    std::function<void(qint64)> _uploadHook; // under _mutex
};
