#include "server_watch.h"

#include "app_error.h"

#include <QDebug>
#include <QSqlDriver>
#include <QUuid>
#include <QVariant>
#include <libpq-fe.h>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

using namespace Qt::StringLiterals;

namespace {

std::intptr_t socketOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // Qt names the type by libpq's struct (pg_conn*) or, in other versions, its typedef.
    if (!handle.isValid()
        || (qstrcmp(handle.typeName(), "PGconn*") != 0
            && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return -1;
    PGconn *connection = *static_cast<PGconn *const *>(handle.data());
    return connection ? std::intptr_t(PQsocket(connection)) : -1;
}

void shut(std::intptr_t socket)
{
    // Shut, not closed: the descriptor stays the driver's until it closes the connection
    // itself, and the statement waiting on it wakes to an ended connection.
#ifdef Q_OS_WIN
    ::shutdown(SOCKET(socket), SD_BOTH);
#else
    ::shutdown(int(socket), SHUT_RDWR);
#endif
}

} // namespace

ServerWatch::ServerWatch(QString purpose, std::chrono::milliseconds patience)
    : _purpose(std::move(purpose))
    , _patience(patience)
    , _thread([this] { run(); })
{ }

ServerWatch::~ServerWatch()
{
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    _thread.join();
}

void ServerWatch::watch(const QSqlDatabase &db, const ServerAddress &address)
{
    const std::intptr_t socket = socketOf(db);
    std::lock_guard lock(_mutex);
    _socket = socket;
    _address = address;
}

void ServerWatch::forget()
{
    // Under the lock: once this returns, the watch never shuts a descriptor the system may
    // give to something else after the connection closes.
    std::lock_guard lock(_mutex);
    _socket = -1;
    _address.reset();
}

bool ServerWatch::cutWaiting()
{
    std::lock_guard lock(_mutex);
    if (_socket < 0 || _depth == 0) return false;
    shut(_socket);
    _socket = -1;
    ++_cuts;
    return true;
}

int ServerWatch::cuts() const
{
    std::lock_guard lock(_mutex);
    return _cuts;
}

ServerWatch::Job::Job(ServerWatch &watch)
    : _watch(watch)
{
    std::lock_guard lock(_watch._mutex);
    // A job inside a job (an event loop run by one) is the same wait.
    if (_watch._depth++ > 0) return;
    ++_watch._job;
    _watch._nextLook = std::chrono::steady_clock::now() + _watch._patience;
}

ServerWatch::Job::~Job()
{
    std::lock_guard lock(_watch._mutex);
    --_watch._depth;
}

void ServerWatch::run()
{
    std::unique_lock lock(_mutex);
    while (!_stopping) {
        _wake.wait_for(lock, std::min(_patience / 4, std::chrono::milliseconds(500)));
        if (_stopping) break;
        const auto now = std::chrono::steady_clock::now();
        if (_socket < 0 || _depth == 0 || now < _nextLook) continue;
        const std::uint64_t job = _job;
        const ServerAddress address = *_address;
        lock.unlock();
        const bool alive = answers(address);
        lock.lock();
        _nextLook = std::chrono::steady_clock::now() + _patience;
        if (alive || _stopping || _socket < 0 || _depth == 0 || _job != job) continue;
        qWarning().noquote() << "the server" << address.name()
                             << "does not answer; the waiting connection is cut";
        shut(_socket);
        _socket = -1;
        ++_cuts;
    }
}

bool ServerWatch::answers(const ServerAddress &address) const
{
    const QString name = u"mizfar-watch-%1"_s.arg(QUuid::createUuid().toString(QUuid::Id128));
    bool alive = false;
    try {
        QSqlDatabase db = ServerConnection::open(address, name, _purpose + u"-watch"_s);
        alive = ServerConnection::alive(db);
    } catch (const AppError &e) {
        // Refusing this connection (too many, say) is an answer too.
        alive = e.kind() != AppError::Kind::ConnectionLost;
    }
    ServerConnection::close(name);
    return alive;
}
