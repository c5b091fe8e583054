#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

class QSqlDatabase;

// A PostgreSQL server of the test's own, from the system's PostgreSQL (Debian's postgresql
// package): a cluster made by initdb in a temporary folder, listening only on a Unix socket in
// that folder, with a superuser that the socket trusts. Stopped and removed when destroyed.
// PostgreSQL refuses to run as root: under root the server runs as the system's postgres user.
class PgServer
{
public:
    // The server, started; or nothing, with the reason in `why`.
    static std::unique_ptr<PgServer> start(QString *why);
    ~PgServer();
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    // A new connection (Qt's QPSQL driver) named `name` to the database `database`.
    QSqlDatabase connect(const QString &name, const QString &database = QStringLiteral("postgres"));

    QString socketFolder() const;
    static QString user() { return QStringLiteral("mizfar"); }

private:
    PgServer() = default;
    QString run(const QStringList &command, int timeoutMs) const;

    // In /tmp: the socket's path has to be short, and the server's user has to reach it.
    QTemporaryDir _dir {QStringLiteral("/tmp/mizfar-pg-XXXXXX")};
    QString _bin;
    bool _asPostgres = false;
    bool _started = false;
};
