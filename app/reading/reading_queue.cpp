#include "reading_queue.h"

#include "data/app_database.h"
#include "data/app_error.h"
#include "data/app_files.h"
#include "data/background.h"
#include "reader_process.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QSaveFile>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace {

ReadingQueue *currentQueue = nullptr;

// What an attachment is read for, as the window's header names it. The number or title is
// isolated from the words around it: "ق/45/2024" keeps its order in a right-to-left line.
QString recordOf(const Row &row)
{
    const QString name = row.text(u"name"_s).trimmed();
    if (name.isEmpty()) return {};
    const QString isolated = QChar(0x2068) + name + QChar(0x2069);
    const QString kind = row.text(u"kind"_s);
    if (kind == u"incoming"_s) return u"الكتاب الوارد رقم "_s + isolated;
    if (kind == u"outgoing"_s) return u"الكتاب الصادر رقم "_s + isolated;
    return u"الوثيقة: "_s + isolated;
}

// The pages of a file read so far, kept beside the archive's database as each page is read, so
// that a reading cut short (the window closed, the power cut) goes on from the next page at the
// next start. One file per stored path; the reader starts again from the first page when the
// content is no longer the one they were read from.
namespace PageCache {

QString fileOf(const QString &databasePath, const QString &storedPath)
{
    if (databasePath.isEmpty()) return {};
    const QByteArray name
        = QCryptographicHash::hash(storedPath.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QFileInfo(databasePath).dir().filePath(u"reading_pages/"_s + QString::fromLatin1(name));
}

ReaderProcess::Partial load(const QString &file)
{
    ReaderProcess::Partial partial;
    if (file.isEmpty()) return partial;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return partial;
    QDataStream s(&in);
    s.setVersion(QDataStream::Qt_6_4);
    quint32 mark = 0;
    s >> mark >> partial.sha256 >> partial.pages;
    if (s.status() != QDataStream::Ok || mark != 1 || partial.sha256.size() != 64) return {};
    return partial;
}

void keep(const QString &file, const ReaderProcess::Partial &partial)
{
    if (file.isEmpty()) return;
    QDir().mkpath(QFileInfo(file).path());
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return;
    QDataStream s(&out);
    s.setVersion(QDataStream::Qt_6_4);
    s << quint32(1) << partial.sha256 << partial.pages;
    if (!out.commit()) qWarning() << "pages read not kept:" << out.errorString();
}

} // namespace PageCache

} // namespace

struct ReadingQueue::Shared
{
    explicit Shared(AppDatabase &database, TextReader::Limits readerLimits)
        : db(database)
        , limits(readerLimits)
    {
        // One file at a time, on the same thread, so the engine is loaded once.
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
    }
    ~Shared()
    {
        halt = true;
        pool.waitForDone();
    }

    AppDatabase &db;
    TextReader::Limits limits;
    // Raised to cut the file being read short: stopping, or pausing.
    std::atomic<bool> halt {false};
    bool stopped = false;
    bool paused = false;
    int pauses = 0; // a file read across a pause is taken up again
    QThreadPool pool;
    // The pages read of files cut short, by full path (the pool's thread only).
    QHash<QString, ReaderProcess::Partial> partial;
    QStringList preferred;
    QList<Row> batch; // unread files, newest first
    QSet<QString> handled; // in this pass (a file asked for first may be in the batch too)
    std::optional<Row> after; // where the pass through the unread files has come to
    std::shared_ptr<QPromise<void>> waiting; // finished to wake the loop
    int done = 0;
    int total = 0;
    bool working = false;
    int page = 0;
    int pages = 0;
    QString record;

    QFuture<void> sleep()
    {
        waiting = std::make_shared<QPromise<void>>();
        waiting->start();
        return waiting->future();
    }
};

ReadingQueue::ReadingQueue(AppDatabase &db, TextReader::Limits limits, QObject *parent)
    : QObject(parent)
    , _shared(std::make_shared<Shared>(db, limits))
{ }

ReadingQueue::~ReadingQueue()
{
    if (currentQueue == this) currentQueue = nullptr;
    stop();
    // The reader is ended at once: the window closes without waiting for its page.
    _shared->pool.waitForDone();
}

ReadingQueue *ReadingQueue::current()
{
    return currentQueue;
}

void ReadingQueue::setCurrent(ReadingQueue *queue)
{
    currentQueue = queue;
}

QCoro::Task<int> ReadingQueue::run()
{
    // Beside the window, the reading takes only what the PC leaves idle: the clerk's work
    // (and the database's) always goes first.
    _shared->pool.setThreadPriority(QThread::IdlePriority);
    return work(_shared, this, true, {});
}

QCoro::Task<int> ReadingQueue::runOnce(std::function<void(int, int)> progress)
{
    return work(_shared, this, false, std::move(progress));
}

void ReadingQueue::stop()
{
    _shared->stopped = true;
    _shared->halt = true;
    wake();
}

void ReadingQueue::setPaused(bool paused)
{
    if (_shared->paused == paused) return;
    _shared->paused = paused;
    if (paused) ++_shared->pauses;
    _shared->halt = paused || _shared->stopped;
    if (!paused) wake();
    emit progressChanged();
}

bool ReadingQueue::paused() const
{
    return _shared->paused;
}

void ReadingQueue::prefer(const QString &path)
{
    if (path.trimmed().isEmpty()) return;
    _shared->preferred.removeAll(path);
    _shared->preferred.prepend(path);
    // Idle, the queue counts what is unread when it wakes, this file with the rest.
    if (_shared->working) ++_shared->total;
    emit progressChanged();
    wake();
}

int ReadingQueue::done() const
{
    return _shared->done;
}

int ReadingQueue::total() const
{
    return _shared->total;
}

int ReadingQueue::page() const
{
    return _shared->page;
}

int ReadingQueue::pages() const
{
    return _shared->pages;
}

QString ReadingQueue::record() const
{
    return _shared->record;
}

bool ReadingQueue::working() const
{
    return _shared->working;
}

void ReadingQueue::wake()
{
    if (auto waiting = std::exchange(_shared->waiting, nullptr)) waiting->finish();
}

QCoro::Task<int> ReadingQueue::work(std::shared_ptr<Shared> s, QPointer<ReadingQueue> self,
    bool keepGoing, std::function<void(int, int)> progress)
{
    const auto changed = [&self] {
        if (self) emit self->progressChanged();
    };
    int kept = 0;
    try {
        // Reads the model file to fingerprint it: off this thread.
        const QString engine = co_await Background::run([] { return TextReader::engine(); });
        bool counted = false;
        while (!s->stopped) {
            if (s->paused) {
                co_await s->sleep();
                continue;
            }
            if (!counted) {
                // What is left now, for "3 of 12".
                const qint64 left = co_await s->db.texts().unreadCount(engine);
                s->total = s->done + int(std::max<qint64>(left, s->preferred.size()));
                counted = true;
                changed();
            }
            QString path;
            s->record.clear();
            if (!s->preferred.isEmpty()) {
                path = s->preferred.takeFirst();
            } else {
                if (s->batch.isEmpty()) {
                    s->batch = co_await s->db.texts().unread(engine, 50, s->after);
                    if (s->stopped) break;
                }
                const bool more = !s->batch.isEmpty();
                while (!s->batch.isEmpty() && path.isEmpty()) {
                    s->after = s->batch.takeFirst();
                    if (!s->handled.contains(s->after->text(u"path"_s))) {
                        path = s->after->text(u"path"_s);
                        s->record = recordOf(*s->after);
                    }
                }
                // Every one of these was read already in this pass: on to the next ones.
                if (path.isEmpty() && more) continue;
            }
            if (path.isEmpty()) {
                // A pass ended: the next one, when woken, starts again from the newest.
                s->after.reset();
                s->handled.clear();
                s->working = false;
                changed();
                if (!keepGoing) break;
                co_await s->sleep();
                counted = false;
                s->done = 0;
                continue;
            }
            if (!s->working) {
                s->working = true;
                changed();
            }
            std::optional<QString> full;
            try {
                full = AppFiles::resolve(path);
            } catch (const AppError &) {
                full.reset(); // outside the archive folder: not the program's file
            }
            std::optional<ReadText> text;
            const int pauses = s->pauses;
            if (full) {
                // This step holds the state until the job has ended, so the job need not (and
                // the pool is never torn down by one of its own threads).
                Shared *state = s.get();
                // Told on the UI thread, while the queue is still there.
                const auto pageRead = [self, path](int page) {
                    QMetaObject::invokeMethod(
                        qApp,
                        [self, path, page] {
                            if (!self) return;
                            Shared &shared = *self->_shared;
                            shared.page = std::min(page + 2, shared.pages);
                            emit self->pageRead(path, page);
                            emit self->progressChanged();
                        },
                        Qt::QueuedConnection);
                };
                // The file's pages counted, with how many were read before.
                const auto pagesCounted = [self](int pages, int read) {
                    QMetaObject::invokeMethod(
                        qApp,
                        [self, pages, read] {
                            if (!self) return;
                            self->_shared->pages = pages;
                            self->_shared->page = std::min(read + 1, pages);
                            emit self->progressChanged();
                        },
                        Qt::QueuedConnection);
                };
                text = co_await QtConcurrent::run(&s->pool,
                    [state, file = *full, path, pageRead,
                        pagesCounted]() -> std::optional<ReadText> {
                        // Another PC's attachment comes from the office's server first.
                        try {
                            AppFiles::ensureLocal(file);
                        } catch (const std::exception &) {
                            return std::nullopt; // read once the server answers again
                        }
                        // Only a file of the archive, and one still there.
                        if (!QFileInfo::exists(file) || !AppFiles::staysInside(file))
                            return std::nullopt;
                        const QString cache = PageCache::fileOf(state->db.path(), path);
                        if (!state->partial.contains(file))
                            state->partial.insert(file, PageCache::load(cache));
                        ReaderProcess::Partial &partial = state->partial[file];
                        std::optional<ReadText> text = ReaderProcess::read(
                            file, state->limits, &state->halt, partial,
                            [&partial, &cache, &pageRead](int page) {
                                PageCache::keep(cache, partial);
                                pageRead(page);
                            },
                            [&partial, &pagesCounted](
                                int pages) { pagesCounted(pages, int(partial.pages.size())); });
                        // Cut short, the pages read stay for the next time; read, they go.
                        if (text) {
                            state->partial.remove(file);
                            if (!cache.isEmpty()) QFile::remove(cache);
                        }
                        return text;
                    });
            }
            s->page = 0;
            s->pages = 0;
            if (s->stopped) break;
            if (pauses != s->pauses) {
                // Paused inside the file: it is read first after the pause.
                s->preferred.prepend(path);
                continue;
            }
            s->handled.insert(path);
            if (text) {
                co_await s->db.texts().keep(path, engine, *text);
                ++kept;
                if (self) emit self->textRead(path);
            }
            ++s->done;
            s->total = std::max(s->total, s->done);
            changed();
            if (progress) progress(s->done, s->total);
        }
    } catch (const std::exception &e) {
        // The archive closed under it, or a write failed: what was kept stays, the rest is
        // read at the next start.
        qWarning() << "reading of attachments stopped:" << e.what();
    }
    s->working = false;
    changed();
    co_return kept;
}
