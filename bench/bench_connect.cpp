// A PC's connection to the office's server as every connection is made: TCP, TLS with the
// certificate checked, SCRAM bound to the channel, the session's settings, and the comparison
// of the server's objects with the program's. The first one of a process also builds the
// objects expected (rolled back); the others only read the catalogue.
#include "migrations.h"
#include "pg_server.h"
#include "server_connection.h"
#include "server_objects.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// One connection opened and closed, in milliseconds.
double connectOnce(const ServerAddress &address)
{
    QElapsedTimer clock;
    clock.start();
    ServerConnection::open(address, u"bench-connect"_s);
    const double ms = clock.nsecsElapsed() / 1e6;
    ServerConnection::close(u"bench-connect"_s);
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString why;
    std::unique_ptr<PgServer> server = PgServer::start(&why);
    if (!server) {
        std::printf("no PostgreSQL server: %s\n", qPrintable(why));
        return 1;
    }
    server->createDatabase(u"office"_s);
    const ServerAddress address = server->address(u"office"_s);
    {
        QSqlDatabase db = ServerConnection::open(address, u"bench-build"_s);
        Migrations::run(db, QString());
    }
    ServerConnection::close(u"bench-build"_s);
    // Opened on an empty database, the connection above built nothing: the first one now
    // builds the expected objects of the archive's version.
    const double first = connectOnce(address);
    QList<double> connects;
    for (int i = 0; i < 21; ++i)
        connects.append(connectOnce(address));
    QList<double> checks;
    {
        QSqlDatabase db = ServerConnection::open(address, u"bench-check"_s);
        for (int i = 0; i < 21; ++i) {
            QElapsedTimer clock;
            clock.start();
            ServerObjects::check(db);
            checks.append(clock.nsecsElapsed() / 1e6);
        }
    }
    ServerConnection::close(u"bench-check"_s);
    std::printf(
        "%-62s %10.2f\n", "first connection of a process (builds the expected set), ms", first);
    std::printf(
        "%-62s %10.2f\n", "a connection with its checks (median of 21), ms", median(connects));
    std::printf("%-62s %10.2f\n", "the objects' check alone (median of 21), ms", median(checks));
    return 0;
}
