#pragma once

#include "server_connection.h"

#include <QSqlDatabase>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

// Cuts a connection to the server that stopped answering without closing it: a server's
// machine paused or a hung server process still has its system acknowledge every packet and
// keep-alive, so a statement sent to it would wait for ever and hold its thread with it.
// While a job on the watched connection runs longer than `patience`, the server is asked on a
// short connection of the watch's own; when that goes unanswered too, the watched
// connection's socket is shut, and the statement fails at once as a lost connection (which its
// owner then closes and opens again). A server that answers is left to finish a long job.
class ServerWatch
{
public:
    explicit ServerWatch(QString purpose,
        std::chrono::milliseconds patience = std::chrono::milliseconds(defaultPatienceMs));
    ~ServerWatch();
    ServerWatch(const ServerWatch &) = delete;
    ServerWatch &operator=(const ServerWatch &) = delete;

    // On the connection's thread: once it is open, and before it is closed.
    void watch(const QSqlDatabase &db, const ServerAddress &address);
    void forget();

    // One job on the watched connection, from its construction to its end, on that thread.
    class Job
    {
    public:
        explicit Job(ServerWatch &watch);
        ~Job();
        Job(const Job &) = delete;
        Job &operator=(const Job &) = delete;

    private:
        ServerWatch &_watch;
    };

    // From any thread: shuts the watched connection's socket now if a job is waiting on it,
    // so that the job ends at once; whether it did. For a program that is ending.
    bool cutWaiting();

    // How many connections it has cut (for the tests).
    int cuts() const;

    static constexpr int defaultPatienceMs = 5000;

private:
    void run();
    bool answers(const ServerAddress &address) const;

    const QString _purpose;
    const std::chrono::milliseconds _patience;
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    // Under _mutex.
    bool _stopping = false;
    std::intptr_t _socket = -1;
    std::optional<ServerAddress> _address;
    std::uint64_t _job = 0;
    int _depth = 0;
    std::chrono::steady_clock::time_point _nextLook;
    int _cuts = 0;
    std::thread _thread;
};
