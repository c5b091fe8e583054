/*
 * Runs a private PostgreSQL cluster for the length of a test and harms it on request. start()
 * finds the programs, clears away clusters left by dead test programs, writes the certificate and
 * password, then runs initdb and pg_ctl as the postgres user when the test is root. The statement
 * helpers log in over the socket, while address() and loopback() describe the way in over TLS. The
 * methods that stop or pause processes take their pids from the cluster's lock file, /proc or
 * pg_stat_activity. The port and settings chosen at the start are kept, so restart() brings back
 * the same server at the same address.
 */
#include "pg_server.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The folder of initdb and pg_ctl: pg_config's answer, or the newest Debian version's.
QString binFolder()
{
    // The answer counts when initdb is really in that folder: pg_config can be installed without
    // the server's programs. A pg_config that is absent, slow or failing leads to the Debian
    // folders instead.
    QProcess config;
    config.start(u"pg_config"_s, {u"--bindir"_s});
    if (config.waitForFinished(10000) && config.exitCode() == 0) {
        const QString bin = QString::fromLocal8Bit(config.readAllStandardOutput()).trimmed();
        if (QFileInfo::exists(bin + u"/initdb"_s)) return bin;
    }
    QStringList versions
        = QDir(u"/usr/lib/postgresql"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers, because as text "9" would come before "16". A folder whose name is no
    // number counts as 0 and goes last.
    std::sort(versions.begin(), versions.end(),
        [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    for (const QString &version : versions)
        if (QFileInfo::exists(u"/usr/lib/postgresql/%1/bin/initdb"_s.arg(version)))
            return u"/usr/lib/postgresql/%1/bin"_s.arg(version);
    // An empty path is how start() learns that no initdb was found.
    return {};
}

// The name of the file in a cluster's folder that says which test program started it.
const QString ownerFile = u"owner.pid"_s;

// Clusters that a test program which was killed (a time-out, a crash) left running: stopped and
// removed, so that runs one after another do not pile servers up.
void removeOrphans(const QString &bin, bool asPostgres)
{
    const QDir tmp(u"/tmp"_s);
    for (const QString &name : tmp.entryList({u"mizfar-pg-*"_s}, QDir::Dirs)) {
        const QString folder = tmp.filePath(name);
        QFile owner(QDir(folder).filePath(ownerFile));
        // Without its owner file a folder is left alone: it may belong to a program that has made
        // the folder and not yet written its pid.
        if (!owner.open(QIODevice::ReadOnly)) continue;
        const qint64 pid = owner.readAll().trimmed().toLongLong();
        // Signal 0 delivers nothing and tells whether the process exists. ESRCH alone proves that
        // it is gone; EPERM means that it runs under another user. Zero and negative pids are
        // skipped, since kill() would take them for process groups, and a file that holds no
        // number reads as 0.
        if (pid <= 0 || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        QStringList stop = {bin + u"/pg_ctl"_s, u"-D"_s, QDir(folder).filePath(u"data"_s), u"-m"_s,
            u"immediate"_s, u"-w"_s, u"stop"_s};
        // pg_ctl refuses to run as root, so the stop goes through the same user change as run()
        // makes.
        if (asPostgres) stop = QStringList {u"runuser"_s, u"-u"_s, u"postgres"_s, u"--"_s} + stop;
        // The result is not looked at: when the server is already dead pg_ctl fails, and the
        // folder goes all the same. The stop comes first because pg_ctl finds the server through
        // the data folder.
        QProcess::execute(stop.first(), stop.mid(1));
        QDir(folder).removeRecursively();
    }
}

} // namespace

std::unique_ptr<PgServer> PgServer::start(QString *why, const QStringList &settings)
{
    // Owned from the first line, so an early return deletes the temporary folder with the object;
    // as _started is still false, the destructor then calls no pg_ctl. The constructor is private,
    // which rules out std::make_unique.
    std::unique_ptr<PgServer> server(new PgServer);
    server->_settings = settings;
    server->_bin = binFolder();
    if (server->_bin.isEmpty()) {
        *why = u"PostgreSQL is not installed (scripts/deps installs it)"_s;
        return nullptr;
    }
    if (!server->_dir.isValid()) {
        *why = u"no temporary folder"_s;
        return nullptr;
    }
    // Decided before any command is run, since removeOrphans() and run() both choose their user by
    // it.
    server->_asPostgres = geteuid() == 0;
    removeOrphans(server->_bin, server->_asPostgres);
    {
        // The braces close the file, so the pid is on disk before the cluster exists. If this
        // program is killed later, another one's removeOrphans() finds it there.
        QFile owner(server->_dir.filePath(ownerFile));
        if (owner.open(QIODevice::WriteOnly)) owner.write(QByteArray::number(qint64(getpid())));
    }
    // Made before the folder is given to the server's user: its key is then the server's.
    const QString made = makeCertificate(server->_dir.path(), u"server"_s);
    if (!made.isEmpty()) {
        *why = made;
        return nullptr;
    }
    {
        // Closed by its braces too: initdb opens this file by name later and has to find the whole
        // password in it.
        QFile secret(server->_dir.filePath(u"password"_s));
        if (!secret.open(QIODevice::WriteOnly)) {
            *why = u"cannot write the superuser's password file"_s;
            return nullptr;
        }
        secret.write(password().toUtf8() + '\n');
    }
    if (server->_asPostgres) {
        // The cluster's folder is the server's; the socket stays reachable for root.
        QProcess chown;
        // Run after the owner file, key and password are written, so that all of them change
        // hands. The postgres user must also own the folder itself, as initdb creates the data
        // folder inside it.
        chown.start(u"chown"_s, {u"-R"_s, u"postgres:postgres"_s, server->_dir.path()});
        if (!chown.waitForFinished(10000) || chown.exitCode() != 0) {
            *why = u"cannot give the cluster's folder to the postgres user"_s;
            return nullptr;
        }
    }
    const QString data = server->_dir.filePath(u"data"_s);
    // The socket trusts its superuser; the loopback port asks every account its password.
    QString failure = server->run(
        {server->_bin + u"/initdb"_s, u"-D"_s, data, u"-U"_s, user(), u"--auth-local=trust"_s,
            u"--auth-host=scram-sha-256"_s, u"--pwfile"_s, server->_dir.filePath(u"password"_s),
            u"-E"_s, u"UTF8"_s, u"--locale=C.UTF-8"_s, u"--no-sync"_s},
        120000);
    // Another test program may have taken the port chosen: another is tried.
    for (int attempt = 0; failure.isEmpty() && attempt < 5; ++attempt) {
        // A port from 20000 to 59999, set before startServer(), which puts it on the server's
        // command line.
        server->_port = 20000 + int(QRandomGenerator::global()->bounded(40000));
        failure = server->startServer();
        if (failure.isEmpty()) break;
        // Attempts 0 to 3 clear their failure, which lets the loop go on; the fifth keeps it for
        // `why`. A failure of initdb is not cleared, as the loop is then never entered.
        if (attempt < 4) failure.clear();
    }
    if (!failure.isEmpty()) {
        *why = failure;
        return nullptr;
    }
    // From here on the destructor has a server to stop.
    server->_started = true;
    return server;
}

QString PgServer::startServer()
{
    const QString data = _dir.filePath(u"data"_s);
    // Without fsync, pages already handed to the system still outlive the death of the server's
    // processes, so recovery after killHard() works; a crash of the whole machine would be another
    // matter.
    const QString options = u"-k %1 -p %2 -c listen_addresses='127.0.0.1' -c fsync=off "
                            "-c full_page_writes=off -c max_connections=60 -c ssl=on "
                            "-c ssl_cert_file=%3 -c ssl_key_file=%4"_s.arg(socketFolder())
                                .arg(_port)
                                .arg(certificate(), certificateKey());
    QString extra;
    // Added after the tests' own options, so a setting of the same name wins. The text is passed
    // on as it stands: a value with a space has to bring its own quotes.
    for (const QString &setting : _settings)
        extra += u" -c "_s + setting;
    // With -w pg_ctl returns once the server accepts connections, or gives up after 60 seconds.
    // The limit of 120 seconds in run() is longer, so pg_ctl reports first. The server's own
    // messages go to server.log and not into the returned error.
    return run({_bin + u"/pg_ctl"_s, u"-D"_s, data, u"-l"_s, _dir.filePath(u"server.log"_s),
                   u"-o"_s, options + extra, u"-w"_s, u"-t"_s, u"60"_s, u"start"_s},
        120000);
}

bool PgServer::kill()
{
    // _started stays true, so the destructor asks for a stop again even when restart() was never
    // called; that request then fails without effect.
    return run({_bin + u"/pg_ctl"_s, u"-D"_s, _dir.filePath(u"data"_s), u"-m"_s, u"immediate"_s,
                   u"-w"_s, u"stop"_s},
        60000)
        .isEmpty();
}

bool PgServer::killHard()
{
    QFile lock(_dir.filePath(u"data/postmaster.pid"_s));
    if (!lock.open(QIODevice::ReadOnly)) return false;
    // The first line of the lock file is the main process's pid.
    const pid_t main = pid_t(QString::fromLatin1(lock.readLine()).trimmed().toLongLong());
    lock.close();
    // kill() would take zero or a negative number for a process group.
    if (main <= 0) return false;
    // The children first, found through /proc while their parent still holds them: once the
    // main process is gone they would be handed to another parent.
    QList<pid_t> children;
    const QStringList all = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : all) {
        bool number = false;
        const pid_t pid = pid_t(entry.toLongLong(&number));
        // /proc also holds names such as "self", which are no processes of their own.
        if (!number) continue;
        QFile stat(u"/proc/%1/stat"_s.arg(entry));
        // A process may end between the listing and this open.
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // "pid (name) state ppid …": the name may hold spaces and brackets, the last ")" ends it.
        const QByteArray line = stat.readAll();
        // The +2 skips the bracket and the space after it. From "812 (postgres) S 790 …" this
        // leaves "S", "790", …, so index 1 is the parent's pid.
        const QList<QByteArray> after = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (after.size() > 1 && pid_t(after.at(1).toLongLong()) == main) children.append(pid);
    }
    ::kill(main, SIGSTOP); // no new child is started meanwhile
    // The main process, being stopped, cannot answer these deaths with a restart of its own.
    for (pid_t child : std::as_const(children))
        ::kill(child, SIGKILL);
    // SIGKILL ends a stopped process too, so no SIGCONT is needed before it.
    if (::kill(main, SIGKILL) != 0) return false;
    // Waited for until none runs any more: a process killed is gone from /proc, or a zombie
    // until its parent collects it.
    const auto running = [](pid_t pid) {
        QFile status(u"/proc/%1/status"_s.arg(pid));
        return status.open(QIODevice::ReadOnly) && !status.readAll().contains("State:\tZ");
    };
    // Looks every 10 ms for about ten seconds; the last round gives up instead of sleeping.
    for (int i = 0; i < 1000; ++i) {
        bool alive = running(main);
        for (pid_t child : std::as_const(children))
            alive = alive || running(child);
        if (!alive) break;
        if (i == 999) return false;
        ::usleep(10000);
    }
    // The server's next start takes a main process that still exists, even a zombie, for one
    // that runs: it is given a few seconds to be collected, and then its lock file, which
    // nothing holds any more, is removed as an administrator would after a crash.
    for (int i = 0; i < 500 && ::kill(main, 0) == 0; ++i)
        ::usleep(10000);
    if (::kill(main, 0) == 0) QFile::remove(_dir.filePath(u"data/postmaster.pid"_s));
    return true;
}

bool PgServer::restart()
{
    // The same data folder, port and settings are used again, so addresses handed out earlier stay
    // valid.
    const QString failure = startServer();
    if (!failure.isEmpty()) qWarning().noquote() << failure;
    return failure.isEmpty();
}

ServerAddress PgServer::address(const QString &database) const
{
    return loopback(database, user(), password());
}

ServerAddress PgServer::loopback(
    const QString &database, const QString &account, const QString &secret) const
{
    ServerAddress out;
    out.host = u"127.0.0.1"_s;
    out.port = _port;
    out.database = database;
    out.user = account;
    out.password = secret;
    out.caFile = certificate();
    return out;
}

QString PgServer::certificate() const
{
    return _dir.filePath(u"server.crt"_s);
}

QString PgServer::certificateKey() const
{
    return _dir.filePath(u"server.key"_s);
}

QString PgServer::makeCertificate(const QString &folder, const QString &name)
{
    const QString key = QDir(folder).filePath(name + u".key"_s);
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // -nodes leaves the key without a passphrase, so the server can start with nobody there to
    // type one. The address stands in subjectAltName because clients connect by number.
    openssl.start(u"openssl"_s,
        {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
            u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s, u"-days"_s, u"2"_s, u"-subj"_s,
            u"/CN=localhost"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1,DNS:localhost"_s,
            u"-keyout"_s, key, u"-out"_s, QDir(folder).filePath(name + u".crt"_s)});
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit
        || openssl.exitCode() != 0)
        return u"openssl could not make a certificate: "_s
            + QString::fromLocal8Bit(openssl.readAll());
    // The server refuses a key others may read.
    QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
    return {};
}

QString PgServer::exec(const QString &sql, const QString &database)
{
    // Qt keeps connections in one table by name, and a second one of the same name would replace
    // the first; the UUID prevents that.
    const QString name = u"pg-admin-"_s + QUuid::createUuid().toString(QUuid::Id128);
    QString error;
    {
        // The inner block ends the handle and the query before removeDatabase(), which otherwise
        // warns that the connection is still in use. The error is copied out as text first.
        QSqlDatabase db = connect(name, database);
        if (!db.isOpen()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec(sql)) error = q.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

QVariant PgServer::value(const QString &sql, const QString &database)
{
    const QString name = u"pg-look-"_s + QUuid::createUuid().toString(QUuid::Id128);
    QVariant out;
    {
        QSqlDatabase db = connect(name, database);
        QSqlQuery q(db);
        // A failed connection or statement gives the same invalid value as an answer without rows;
        // exec() is the one that returns errors.
        if (q.exec(sql) && q.next()) out = q.value(0);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

bool PgServer::createDatabase(const QString &name)
{
    // The quotes keep capital letters, which PostgreSQL would otherwise turn into small ones.
    const QString error = exec(u"CREATE DATABASE \"%1\""_s.arg(name));
    if (!error.isEmpty()) qWarning().noquote() << "database not created:" << error;
    return error.isEmpty();
}

int PgServer::cut(const QString &application)
{
    const QString name = u"pg-cut-"_s + QUuid::createUuid().toString(QUuid::Id128);
    int ended = 0;
    {
        QSqlDatabase db = connect(name);
        QSqlQuery q(db);
        // Counts the processes signalled. They may take a moment longer to end, so a caller should
        // not assume that they are gone on return.
        q.prepare(u"SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE "
                  "application_name = ?"_s);
        q.addBindValue(application);
        if (q.exec() && q.next()) ended = q.value(0).toInt();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ended;
}

bool PgServer::freeze(const QString &application)
{
    const QString name = u"pg-freeze-"_s + QUuid::createUuid().toString(QUuid::Id128);
    // The pids are read and this connection closed before anything is paused: with the main
    // process stopped, no new connection would be answered.
    QList<qint64> pids;
    {
        QSqlDatabase db = connect(name);
        QSqlQuery q(db);
        q.prepare(u"SELECT pid FROM pg_stat_activity WHERE application_name = ?"_s);
        q.addBindValue(application);
        if (q.exec())
            while (q.next())
                pids.append(q.value(0).toLongLong());
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    QFile lock(_dir.filePath(u"data/postmaster.pid"_s));
    if (pids.isEmpty() || !lock.open(QIODevice::ReadOnly)) return false;
    // The main process too, so that a new connection is not answered either.
    pids.append(QString::fromLatin1(lock.readLine()).trimmed().toLongLong());
    // A pid enters _frozen once it is really stopped. If one cannot be, thaw() wakes those before
    // it, so a failed freeze leaves nothing paused.
    for (qint64 pid : std::as_const(pids)) {
        if (pid <= 0 || ::kill(pid_t(pid), SIGSTOP) != 0) {
            thaw();
            return false;
        }
        _frozen.append(pid);
    }
    return true;
}

void PgServer::thaw()
{
    // The emptied list makes a second call harmless, which the destructor relies on.
    for (qint64 pid : std::as_const(_frozen))
        ::kill(pid_t(pid), SIGCONT);
    _frozen.clear();
}

PgServer::~PgServer()
{
    // First, because paused processes would not act on the stop request and pg_ctl would wait in
    // vain. The temporary folder is deleted after this body, when _dir is destroyed.
    thaw();
    if (_started)
        run({_bin + u"/pg_ctl"_s, u"-D"_s, _dir.filePath(u"data"_s), u"-m"_s, u"immediate"_s,
                u"-w"_s, u"stop"_s},
            60000);
}

QString PgServer::socketFolder() const
{
    return _dir.path();
}

QString PgServer::run(const QStringList &command, int timeoutMs) const
{
    QStringList argv = command;
    if (_asPostgres) argv = QStringList {u"runuser"_s, u"-u"_s, u"postgres"_s, u"--"_s} + argv;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(argv.first(), argv.mid(1));
    // Also false when the program could not be started at all. The message names command's first
    // word, so it shows the real program even when runuser launched it.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return command.first() + u" did not finish"_s;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return command.first() + u" failed: "_s + QString::fromLocal8Bit(process.readAll());
    return {};
}

QSqlDatabase PgServer::connect(const QString &name, const QString &database)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
    // A host that begins with a slash is taken as the socket's folder, and the port then picks the
    // socket file in it. No password is set, as the socket trusts this user. Whether open() worked
    // is left for the caller to ask.
    db.setHostName(socketFolder());
    db.setPort(_port);
    db.setUserName(user());
    db.setDatabaseName(database);
    db.open();
    return db;
}
