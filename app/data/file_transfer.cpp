/*
 * Runs file jobs for the office's server on one thread with one database connection. The public
 * methods wrap their work in a lambda for call(), which queues it to an object living on that
 * thread and answers through a QFuture. The connection opens with the first job, is opened anew
 * when the server address changes, and is replaced once when it turns out dead. The connection's
 * state belongs to that thread alone, while the remembered checks and the upload hook are shared
 * under the mutex. ensureLocal() and available() wait for such jobs, so calling them on the
 * transfer thread would block for ever.
 */
#include "file_transfer.h"

#include "app_error.h"
#include "file_contents.h"
#include "sql.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QPromise>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

QString nextName()
{
    // Qt keeps connections by name for the whole process, so each FileTransfer needs its own: the
    // first gets "mizfar-files-0", the second "mizfar-files-1".
    static std::atomic<int> counter {0};
    return u"mizfar-files-%1"_s.arg(counter.fetch_add(1));
}

} // namespace

FileTransfer::FileTransfer(std::function<std::optional<ServerAddress>()> server)
    : _server(std::move(server))
    , _thread(new QThread)
    , _context(new QObject)
    , _name(nextName())
    , _watch(std::make_unique<ServerWatch>(u"mizfar-files"_s))
{
    _thread->setObjectName(u"files"_s);
    // An object with a parent cannot be moved to another thread, so _context has none and is
    // deleted by hand in the destructor. The thread then idles in its event loop; no connection is
    // opened yet.
    _context->moveToThread(_thread);
    _thread->start();
}

FileTransfer::~FileTransfer()
{
    // The connection must be closed on the thread that opened it. The blocking call also waits
    // behind the jobs already queued, so they finish while the members they use still exist. Only
    // once the thread has ended may _context be deleted from here.
    QMetaObject::invokeMethod(
        _context, [this] { close(); }, Qt::BlockingQueuedConnection);
    _thread->quit();
    _thread->wait();
    delete _context;
    delete _thread;
}

template<typename R> QFuture<R> FileTransfer::call(std::function<R(QSqlDatabase &)> job)
{
    // QPromise cannot be copied, so the queued closure shares it by pointer and keeps it alive
    // until finish(). Whatever the job throws is stored in the future and thrown again where the
    // caller asks for the result.
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        _context,
        [this, promise, job = std::move(job)] {
            const ServerWatch::Job watched(*_watch);
            try {
                // A connection that died while idle (the server was restarted, say) is found
                // by the first statement: the job is made again, once, on a new one. Each job
                // is a reading, or a sending that writes all or nothing under a fingerprint.
                for (int attempt = 0;; ++attempt) {
                    // Read before connection(), which sets _open: afterwards a new connection
                    // could not be told from a reused one. A failure to open lies outside the
                    // inner try and is not tried again.
                    const bool reused = _open;
                    QSqlDatabase &db = connection();
                    try {
                        if constexpr (std::is_void_v<R>)
                            job(db);
                        else
                            promise->addResult(job(db));
                        break;
                    } catch (const AppError &e) {
                        Sql::releaseFailed();
                        // A connection found dead is closed, and said as lost.
                        const bool lost = e.kind() == AppError::Kind::ConnectionLost;
                        // With the connection still alive, the error is the job's own and goes to
                        // the caller unchanged.
                        if (!lost && ServerConnection::alive(db)) throw;
                        close();
                        // A second round can follow only attempt 0 on a connection that was
                        // already open. If the new connection fails too, attempt is 1 and the
                        // error goes out as ConnectionLost.
                        if (reused && attempt == 0) continue;
                        if (lost) throw;
                        throw AppError::of(AppError::Kind::ConnectionLost,
                            AppError::reason(AppError::Kind::ConnectionLost), e.detail());
                    }
                }
            } catch (...) {
                // Qt does not support exceptions leaving an event handler, so every kind is caught
                // here and handed to the future.
                promise->setException(std::current_exception());
            }
            promise->finish();
        },
        Qt::QueuedConnection);
    return future;
}

QSqlDatabase &FileTransfer::connection()
{
    const std::optional<ServerAddress> server = _server();
    if (!server)
        throw AppError::of(AppError::Kind::Other, u"هذا الجهاز لا يعمل على خادم"_s,
            u"a file transfer without a server"_s);
    // The server is asked for anew with each job, so a changed address takes effect at the next
    // one. _open is set last: when opening throws, the following job tries again.
    if (_open && _openFor != server) close();
    if (!_open) {
        _db = ServerConnection::open(*server, _name, u"mizfar-files"_s);
        _watch->watch(_db, *server);
        _open = true;
        _openFor = server;
    }
    return _db;
}

void FileTransfer::close()
{
    Sql::releaseFailed();
    _watch->forget();
    // Qt wants no QSqlDatabase handle left when a connection is removed, so the member is emptied
    // before the connection is closed by its name.
    _db = QSqlDatabase();
    ServerConnection::close(_name);
    _open = false;
    _openFor.reset();
}

void FileTransfer::reset()
{
    QMetaObject::invokeMethod(
        _context, [this] { close(); }, Qt::BlockingQueuedConnection);
    // Locked only after the blocking call, so the mutex is not held while queued jobs finish. The
    // remembered checks go because the same full path may mean other content in another archive.
    QMutexLocker lock(&_mutex);
    _checked.clear();
}

void FileTransfer::setUploadHook(std::function<void(qint64)> hook)
{
    QMutexLocker lock(&_mutex);
    _uploadHook = std::move(hook);
}

QFuture<FilePrint> FileTransfer::upload(QString fullPath)
{
    std::function<void(qint64)> hook;
    {
        // The hook is copied under the lock and used without it, so the mutex is free while the
        // file is sent. A later setUploadHook() affects only later uploads.
        QMutexLocker lock(&_mutex);
        hook = _uploadHook;
    }
    return call<FilePrint>([fullPath, hook](QSqlDatabase &db) {
        return FileContents::upload(db, fullPath, nullptr, hook);
    });
}

void FileTransfer::ensureLocal(const QString &archiveFolder, const QString &fullPath)
{
    if (!active()) return;
    const QFileInfo info(fullPath);
    const bool here = info.isFile();
    if (here) {
        QMutexLocker lock(&_mutex);
        // An unchanged size and modification time stand for unchanged content, which spares both
        // the query and hashing the whole file.
        const auto found = _checked.constFind(fullPath);
        if (found != _checked.cend() && found->size == info.size()
            && found->modified == info.lastModified().toMSecsSinceEpoch())
            return;
    }
    // The path as stored, with either separator.
    const QString relative = QDir(archiveFolder).relativeFilePath(fullPath);
    std::optional<FilePrint> print;
    try {
        print = call<std::optional<FilePrint>>([relative](QSqlDatabase &db) {
            const Rows rows = Sql::select(db,
                u"SELECT sha256, size FROM file_prints WHERE replace(path, '\\', '/') = ? LIMIT 1"_s,
                {relative});
            if (rows.isEmpty()) return std::optional<FilePrint>();
            return std::optional<FilePrint>(FilePrint {
                rows.first().text(u"sha256"_s), rows.first().integer(u"size"_s).value_or(0)});
        }).result();
    } catch (const AppError &e) {
        // The copy here is the content its path has always named: better shown unchecked
        // than not at all while the server is away.
        if (here) {
            qWarning().noquote() << "file used unchecked:" << relative << e.text();
            return;
        }
        throw;
    }
    // Nothing to compare with. The path is not remembered, so the next call asks the server again.
    if (!print) return;
    // Size and time are read from the disk again, because after a download the values in `info`
    // are out of date.
    const auto remember = [this, &fullPath, &print] {
        const QFileInfo now(fullPath);
        QMutexLocker lock(&_mutex);
        _checked.insert(
            fullPath, {now.size(), now.lastModified().toMSecsSinceEpoch(), print->sha256});
    };
    if (here) {
        std::optional<FilePrint> actual;
        try {
            // A file that cannot be read leaves `actual` empty and is fetched again, just like one
            // whose hash or size differs.
            actual = FilePrint::of(fullPath);
        } catch (const AppError &) { }
        if (actual && *actual == *print) {
            remember();
            return;
        }
    }
    const FilePrint wanted = *print;
    // waitForFinished() throws the job's exception again, so a failed download never reaches
    // remember().
    call<void>([wanted, fullPath](QSqlDatabase &db) {
        FileContents::download(db, wanted, fullPath);
    }).waitForFinished();
    remember();
}

bool FileTransfer::available(const QString &archiveFolder, const QString &fullPath)
{
    // A file that is here counts without its content being compared; that is left to
    // ensureLocal().
    if (QFileInfo(fullPath).isFile()) return true;
    if (!active()) return false;
    const QString relative = QDir(archiveFolder).relativeFilePath(fullPath);
    try {
        return call<bool>([relative](QSqlDatabase &db) {
            const QVariant sha = Sql::value(db,
                u"SELECT sha256 FROM file_prints WHERE replace(path, '\\', '/') = ? LIMIT 1"_s,
                {relative});
            return !sha.isNull() && FileContents::has(db, sha.toString());
        }).result();
    } catch (const AppError &e) {
        qWarning().noquote() << "file not looked for on the server:" << relative << e.text();
        return false;
    }
}

QFuture<QSet<QString>> FileTransfer::held(QStringList sha256s)
{
    return call<QSet<QString>>([sha256s](QSqlDatabase &db) {
        QSet<QString> out;
        constexpr qsizetype batch = 500;
        // Batches keep the number of placeholders in a statement bounded: 1,200 fingerprints go as
        // 500, 500 and 200. An empty list runs no query.
        for (qsizetype from = 0; from < sha256s.size(); from += batch) {
            const QStringList some = sha256s.mid(from, batch);
            QVariantList args;
            for (const QString &sha : some)
                args.append(sha);
            // Content counts as whole when its chunks add up to the noted size: 3,000 bytes noted
            // with 2,000 stored is left out. COALESCE lets an empty file, with size 0 and no
            // chunks, count as held.
            const Rows rows = Sql::select(db,
                u"SELECT c.sha256 FROM file_contents c WHERE c.sha256 IN (%1) AND c.size = "
                "COALESCE((SELECT SUM(length(k.data)) FROM file_chunks k WHERE k.sha256 = "
                "c.sha256), 0)"_s.arg(QStringList(some.size(), u"?"_s).join(u", "_s)),
                args);
            for (const Row &row : rows)
                out.insert(row.text(u"sha256"_s));
        }
        return out;
    });
}

QFuture<QStringList> FileTransfer::printedPaths()
{
    // The paths come as they are stored, with either separator, unlike the lookups above, which
    // compare them with "/".
    return call<QStringList>([](QSqlDatabase &db) {
        QStringList out;
        for (const Row &row : Sql::select(db, u"SELECT path FROM file_prints ORDER BY path"_s))
            out.append(row.text(u"path"_s));
        return out;
    });
}
