#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

// A file's content fingerprint: its SHA-256 (lower-case hex) and its size in bytes.
struct FilePrint
{
    QString sha256;
    qint64 size = 0;

    bool operator==(const FilePrint &) const = default;

    // Reads the whole file; off the UI thread. Nothing when `stop` is raised before the end;
    // fails with an AppError (kind NotFound for a file that is not there).
    static std::optional<FilePrint> of(
        const QString &path, const std::atomic<bool> *stop = nullptr);
};

// SHA-256 over blocks given one after another.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void add(const QByteArray &block);
    // Lower-case hex of everything added; the hasher is spent.
    QString finish();

private:
    struct State;
    std::unique_ptr<State> _state;
};

// Hashes blocks on a thread of its own while the caller goes on with them (writing a copy), so
// a copy with its fingerprint costs little more than the copy.
class HashingAlong
{
public:
    HashingAlong();
    ~HashingAlong();
    HashingAlong(const HashingAlong &) = delete;
    HashingAlong &operator=(const HashingAlong &) = delete;

    // Queues the block; waits only while 64 blocks are already waiting (the copy may run that
    // far ahead of the hash, and its disk write overlaps the hash's tail).
    void add(const QByteArray &block);
    // Waits for the queued blocks: the fingerprint of everything added.
    FilePrint finish();

private:
    struct State;
    std::unique_ptr<State> _state;
};
