/*
 * Computes SHA-256 fingerprints in two ways, both through Sha256, which wraps an OpenSSL digest
 * context. FilePrint::of() reads a file itself, block by block. HashingAlong takes blocks from a
 * caller that already has them and hashes them in order on its own thread, fed through a bounded
 * queue. Its callers add() the blocks and then call finish(), which waits for the thread and gives
 * the result or rethrows its failure.
 */
#include "file_print.h"

#include "app_error.h"

#include <QFile>
#include <QFileInfo>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <openssl/evp.h>
#include <thread>

using namespace Qt::StringLiterals;

struct Sha256::State
{
    EVP_MD_CTX *context = nullptr;
};

Sha256::Sha256()
    : _state(std::make_unique<State>())
{
    // OpenSSL picks the processor's SHA instructions where it has them: several times the
    // speed of a portable implementation, which is what keeps a fingerprint near a copy's cost.
    _state->context = EVP_MD_CTX_new();
    if (!_state->context || EVP_DigestInit_ex(_state->context, EVP_sha256(), nullptr) != 1)
        throw AppError::raw(u"SHA-256 is not available"_s);
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(_state->context);
}

void Sha256::add(const QByteArray &block)
{
    if (EVP_DigestUpdate(_state->context, block.constData(), std::size_t(block.size())) != 1)
        throw AppError::raw(u"SHA-256 failed"_s);
}

// Ends the digest: OpenSSL accepts no more data in this context afterwards, so neither add() nor
// finish() may follow. The 32 bytes come back as 64 lower-case hex digits.
QString Sha256::finish()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(_state->context, digest, &length) != 1)
        throw AppError::raw(u"SHA-256 failed"_s);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

std::optional<FilePrint> FilePrint::of(const QString &path, const std::atomic<bool> *stop)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!QFileInfo::exists(path))
            throw AppError::of(AppError::Kind::NotFound, u"الملف غير موجود"_s, path);
        throw AppError::file(path, file.errorString(), 0);
    }
    Sha256 hash;
    qint64 size = 0;
    constexpr qint64 chunk = 1 << 20;
    QByteArray block(chunk, Qt::Uninitialized);
    for (;;) {
        // Looked at before each read, so a stop takes effect after at most one more block.
        if (stop && stop->load()) return std::nullopt;
        const qint64 read = file.read(block.data(), chunk);
        if (read < 0) throw AppError::file(path, file.errorString(), 0);
        if (read == 0) break;
        // The buffer is reused, so a short read must be cut to its length or bytes of the previous
        // round would be hashed too. A file of 2,500,000 bytes gives two full blocks and one of
        // 402,848.
        hash.add(read == chunk ? block : block.left(read));
        size += read;
    }
    return FilePrint {hash.finish(), size};
}

struct HashingAlong::State
{
    // Counts blocks, not bytes: with blocks of one mebibyte, up to 64 MiB can wait.
    static constexpr std::size_t waitingAtMost = 64;

    // Guards `blocks`, `ended` and `failure` while the thread runs. `size` and `sha256` are
    // written by the thread without it, so they may be read only after the join.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QByteArray> blocks;
    bool ended = false;
    qint64 size = 0;
    QString sha256;
    std::exception_ptr failure;
    std::thread thread;
};

HashingAlong::HashingAlong()
    : _state(std::make_unique<State>())
{
    State *state = _state.get();
    state->thread = std::thread([state] {
        try {
            Sha256 hash;
            for (;;) {
                QByteArray block;
                {
                    std::unique_lock lock(state->mutex);
                    state->changed.wait(
                        lock, [state] { return state->ended || !state->blocks.empty(); });
                    // `ended` alone does not stop the loop: blocks still queued are hashed first.
                    if (state->blocks.empty()) break;
                    block = std::move(state->blocks.front());
                    state->blocks.pop_front();
                }
                // Wakes an add() waiting for room; the hashing that follows runs outside the lock,
                // so blocks can be queued meanwhile.
                state->changed.notify_all();
                hash.add(block);
                state->size += block.size();
            }
            state->sha256 = hash.finish();
        } catch (...) {
            std::lock_guard lock(state->mutex);
            // An exception leaving a std::thread function would terminate the program, so it is
            // kept for add() or finish() to rethrow.
            state->failure = std::current_exception();
            state->blocks.clear();
        }
        state->changed.notify_all();
    });
}

HashingAlong::~HashingAlong()
{
    {
        std::lock_guard lock(_state->mutex);
        _state->ended = true;
        // Without finish() the result is not wanted, so waiting blocks are dropped and the join
        // lasts no longer than the block in hand.
        _state->blocks.clear();
    }
    _state->changed.notify_all();
    if (_state->thread.joinable()) _state->thread.join();
}

void HashingAlong::add(const QByteArray &block)
{
    std::unique_lock lock(_state->mutex);
    // Waits while the queue is full, which holds a fast reader to the hash's pace. A failure also
    // ends the wait, since the thread would never make room again.
    _state->changed.wait(
        lock, [this] { return _state->blocks.size() < State::waitingAtMost || _state->failure; });
    if (_state->failure) std::rethrow_exception(_state->failure);
    // QByteArray shares its bytes instead of copying them, so a block made with fromRawData()
    // needs its memory kept until it is hashed.
    _state->blocks.push_back(block);
    lock.unlock();
    _state->changed.notify_all();
}

FilePrint HashingAlong::finish()
{
    {
        std::lock_guard lock(_state->mutex);
        // Unlike the destructor, this leaves the queue alone, so every block added is in the
        // result.
        _state->ended = true;
    }
    _state->changed.notify_all();
    if (_state->thread.joinable()) _state->thread.join();
    if (_state->failure) std::rethrow_exception(_state->failure);
    return FilePrint {_state->sha256, _state->size};
}
