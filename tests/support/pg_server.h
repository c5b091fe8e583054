#pragma once

#include "server_connection.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>

class QSqlDatabase;

// A PostgreSQL server of the test's own, from the system's PostgreSQL (Debian's postgresql
// package): a cluster made by initdb in a temporary folder, listening on a Unix socket in that
// folder, where a superuser is trusted, and on a loopback port of its own, where accounts log
// in with their passwords (SCRAM) over TLS, with a self-signed certificate made for the test,
// as on an office's server. Stopped and removed when
// destroyed. PostgreSQL refuses to run as root: under root the server runs as the system's
// postgres user.
class PgServer
{
public:
    // The server, started; or nothing, with the reason in `why`. `settings` ("name=value") are
    // given to the server beside the tests' own (a benchmark's larger one).
    static std::unique_ptr<PgServer> start(QString *why, const QStringList &settings = {});
    ~PgServer();
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    // A new connection (Qt's QPSQL driver) named `name` to the database `database`, as the
    // superuser over the socket.
    QSqlDatabase connect(const QString &name, const QString &database = QStringLiteral("postgres"));
    // Where the program finds `database`: the loopback port, as the superuser, the server's
    // certificate given as the office's authority.
    ServerAddress address(const QString &database) const;
    // The same as `user` with `password`.
    ServerAddress loopback(
        const QString &database, const QString &user, const QString &password) const;

    // The server's self-signed certificate (for 127.0.0.1 and localhost) and its key.
    QString certificate() const;
    QString certificateKey() const;
    // A self-signed certificate for 127.0.0.1 and localhost, "<name>.crt", with its key,
    // "<name>.key", made by openssl in `folder`; the error, or nothing.
    static QString makeCertificate(const QString &folder, const QString &name);

    // Runs one statement as the superuser; the error's text, or nothing.
    QString exec(const QString &sql, const QString &database = QStringLiteral("postgres"));
    // The first value of a statement's answer in `database`, as the superuser; nothing when
    // there is none.
    QVariant value(const QString &sql, const QString &database);
    // A new empty database (its name is the program's choice).
    bool createDatabase(const QString &name);
    // Ends the server's processes serving connections named `application` (a network cut, as
    // the program sees it).
    int cut(const QString &application);

    // Pauses the server's main process and those serving connections named `application`, as
    // a server's machine that hangs: their system still acknowledges what is sent, nothing
    // answers. thaw() lets them go on (so does the end of the server).
    bool freeze(const QString &application);
    void thaw();

    // Stops the server at once, as a power cut would (nothing is flushed), and starts it again.
    bool kill();
    bool restart();
    // Ends the main process and every one of its children with SIGKILL, as a machine that
    // dies does: nothing is shut down, nothing flushed. restart() starts it again on the same
    // data, which then recovers from its write-ahead log.
    bool killHard();

    QString socketFolder() const;
    int port() const { return _port; }
    static QString user() { return QStringLiteral("mizfar"); }
    // The superuser's password over the loopback port.
    static QString password() { return QStringLiteral("mizfar-test-superuser"); }

private:
    PgServer() = default;
    QString run(const QStringList &command, int timeoutMs) const;
    QString startServer();

    // In /tmp: the socket's path has to be short, and the server's user has to reach it.
    QTemporaryDir _dir {QStringLiteral("/tmp/mizfar-pg-XXXXXX")};
    QString _bin;
    int _port = 0;
    bool _asPostgres = false;
    bool _started = false;
    QList<qint64> _frozen;
    QStringList _settings;
};
