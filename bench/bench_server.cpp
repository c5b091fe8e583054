// The archive on an office's PostgreSQL server (one this benchmark starts, on loopback):
//  - the registers' page load against the same archive in a SQLite file (budget: 2×),
//  - the search over 600,000 records through the folded trigram indexes against a sequential
//    ILIKE scan of the same columns on the same server (budget: 0.1×),
//  - eight clerk processes working for 60 s at once (letters added, shared personnel files
//    edited, searches, attachments): every edit either kept or refused, none lost (the final
//    counters against the edits kept and their audit records), no other error, and each
//    operation's 95th percentile.
// Prints its figures; not a test, run it with scripts/bench.
#include "bench_support.h"
#include "correspondence/books_page.h"
#include "data/app_database.h"
#include "data/app_error.h"
#include "data/app_files.h"
#include "data/backups.h"
#include "data/document_store.h"
#include "data/employee_store.h"
#include "data/file_store.h"
#include "data/file_transfer.h"
#include "data/letter_store.h"
#include "data/search_keeper.h"
#include "data/session.h"
#include "pg_server.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

using Bench::median;

// A step that may take minutes (the move of the whole archive): waited for without the tests'
// time limit.
template<typename T> T awaitLong(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::optional<T> result;
    std::exception_ptr error;
    auto driver = [&]() -> QCoro::Task<> {
        try {
            result = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    }();
    // A task that finishes without suspending has already called quit() before the loop runs, and
    // a quit() before exec() has no effect, so exec() would then wait for ever; `done` tells the
    // two cases apart.
    if (!done) loop.exec();
    // A failure inside the coroutine is carried out of the event loop and thrown again here, so
    // the caller sees it as if it had awaited the task itself. Past this line `result` holds a
    // value.
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

// Sorts its own copy and takes the value at index p × size, rounded down and held to the last one:
// of 50 values at 0.95, 47.5 gives index 47, the 48th smallest; of 10 values, 9.5 gives index 9,
// the largest. An empty list gives 0.
double percentile(QList<double> values, double p)
{
    if (values.isEmpty()) return 0;
    std::sort(values.begin(), values.end());
    return values[qsizetype(std::min<double>(values.size() - 1, p * values.size()))];
}

// Chosen against the seeded rows: "وزارة 17" stands in 5,000 letters of each register (i % 40 ==
// 17), "E-12345" in 11 employee numbers (itself and E-123450 to E-123459). The first and last
// words are spelled without the hamza and the final ة that the seeded names have, so a plain ILIKE
// finds no seeded name by them.
const QStringList searchWords = {u"احمد"_s, u"ترشيح"_s, u"E-12345"_s, u"وزارة 17"_s, u"فاطمه"_s};
// The files are the employees with ids 1 to this number. The clerks' choice, the reset of the
// counters and the final tally in main all rely on that range.
constexpr int sharedFiles = 5;

// One clerk, in a process of its own: for `seconds`, a random mix of the day's work, each step
// timed. Its answer, one JSON object on the standard output.
int clerk(const QStringList &args)
{
    // The test server's password and certificate come in the environment, not the arguments.
    ServerAddress address;
    // The positions follow the argument list main builds when it starts a clerk: 2 host, 3 port, 4
    // database, 5 seconds, 6 the clerk's number. A change there must be made here too.
    address.host = args.value(2);
    address.port = args.value(3).toInt();
    address.database = args.value(4);
    address.user = PgServer::user();
    address.password = qEnvironmentVariable("MIZFAR_BENCH_PASSWORD");
    address.caFile = qEnvironmentVariable("MIZFAR_BENCH_CA_FILE");
    const int seconds = args.value(5).toInt();
    const int number = args.value(6).toInt();
    // Each clerk has a temporary data folder of its own, so what the eight processes share is the
    // server's archive and not local files.
    QTemporaryDir home;
    const QString data = home.filePath(u"data"_s);
    AppDatabase db([data] { return data; });
    await(db.useServer(address));
    await(db.init());
    Session::setUser(Row {
        {u"id"_s, qint64(1)}, {u"fullName"_s, u"موظف %1"_s.arg(number)}, {u"role"_s, u"admin"_s}});
    // The seed is fixed per clerk: the choices differ between clerks but come in the same sequence
    // on the next run. How far a clerk gets along that sequence depends on the server's speed.
    QRandomGenerator random(quint32(20261217 + number));
    QHash<QString, QList<double>> times;
    QHash<QString, int> errors;
    QHash<QString, int> kept; // shared file id -> edits kept
    int refused = 0;
    QElapsedTimer clock;
    clock.start();
    int step = 0;
    // The time is checked between steps, so a step begun just before the end is still finished and
    // counted, and the session may run somewhat over.
    while (clock.elapsed() < seconds * 1000) {
        // Of 100 draws, 0–29 add a letter, 30–59 edit a shared file, 60–84 search and 85–99 attach
        // a file: 30, 30, 25 and 15 per cent.
        const int pick = random.bounded(100);
        const QString op = pick < 30 ? u"add letter"_s
            : pick < 60              ? u"edit shared file"_s
            : pick < 85              ? u"search"_s
                                     : u"attach"_s;
        QElapsedTimer t;
        t.start();
        try {
            if (op == u"add letter"_s) {
                await(db.letters(true).add(Row {{u"bookNo"_s, u"%1/%2"_s.arg(number).arg(step)},
                    {u"subject"_s, u"كتاب من الموظف %1"_s.arg(number)},
                    {u"createdAt"_s, u"2026-12-17T10:00:00.000"_s}}));
            } else if (op == u"edit shared file"_s) {
                const qint64 id = 1 + random.bounded(sharedFiles);
                // The record as read is kept and handed to update() beside the edited one, as the
                // state the edit was based on. The result is dereferenced unchecked, so the shared
                // ids must exist on the server.
                const Row opened = *await(db.employees().get(id));
                // jobNotes serves as a counter, raised by one from the value read. If two clerks
                // both read 7 and both writes were kept, it would stand at 8 after two kept edits,
                // and the tally in main would show the difference.
                Row edited {{u"fullName"_s, opened.text(u"fullName"_s)},
                    {u"jobNotes"_s, QString::number(opened.text(u"jobNotes"_s).toInt() + 1)},
                    {u"updatedAt"_s, u"2026-12-17T10:00:00.000"_s}};
                try {
                    await(db.employees().update(id, edited, opened));
                    ++kept[QString::number(id)];
                } catch (const AppError &e) {
                    // A conflict is an expected outcome here and is counted apart; anything else
                    // goes on to the outer handler and is reported as an error. A refused edit
                    // still ends the step normally, so its time is among the edit times.
                    if (e.kind() != AppError::Kind::Conflict) throw;
                    ++refused;
                }
            } else if (op == u"search"_s) {
                await(db.searchAll(searchWords.at(random.bounded(int(searchWords.size())))));
            } else {
                // The clerk's number and step keep the names apart between clerks and within one
                // session, since all of them go under the same documents/ prefix on the server.
                const QString name = u"%1_%2_%3.pdf"_s.arg(number).arg(step).arg(random.generate());
                const QString full = home.filePath(u"documents/"_s + name);
                QDir().mkpath(QFileInfo(full).path());
                QFile file(full);
                file.open(QIODevice::WriteOnly);
                // The buffer starts uninitialized because the loop below overwrites all 40 KB.
                // Random content does not compress and makes the files differ from one another.
                QByteArray bytes(40 * 1024, Qt::Uninitialized);
                for (char &c : bytes)
                    c = char(random.bounded(256));
                file.write(bytes);
                file.close();
                const QString stored = u"documents/"_s + name;
                // The upload gives the print that record() files under the stored path; the
                // document row that names this path is added last, after both have succeeded.
                const FilePrint print = await(db.transfer().upload(full));
                await(db.files().record(stored, print));
                await(db.documents().add(
                    Row {{u"category"_s, u"أخرى"_s}, {u"title"_s, u"مرفق %1"_s.arg(step)},
                        {u"filePath"_s, stored}, {u"createdAt"_s, u"2026-12-17T10:00:00.000"_s}}));
            }
            // Reached when the step did not throw, so the percentiles leave failed steps out.
            times[op].append(t.nsecsElapsed() / 1e6);
        } catch (const std::exception &e) {
            // Keyed by operation and message, so that repeats of one error add up to a single line
            // in the parent's report.
            ++errors[op + u": "_s + QString::fromUtf8(e.what())];
        }
        // Advances after a failed step as well, so a book number or file name is not used again.
        ++step;
    }
    // The parent parses the clerk's whole standard output as one JSON document; anything else
    // printed there would make the session unreadable.
    Bench::printSession(times, errors, kept, refused);
    return 0;
}

// The first column of the first row. A failed or empty query is printed and gives an invalid
// QVariant, which the callers' toLongLong() turns into 0.
QVariant scalar(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next()) {
        std::printf("%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
        return {};
    }
    return q.value(0);
}

// The four blocks of the global search as plain ILIKE statements over the unfolded columns,
// each read row by row (no index), summed: what a server without the folded indexes does.
double sequentialScan(QSqlDatabase &db, const QString &word, int runs)
{
    QSqlQuery q(db);
    // These settings belong to the session, so they bind the scans run on this connection and
    // leave the application's own searches alone.
    q.exec(u"SET enable_indexscan = off"_s);
    q.exec(u"SET enable_bitmapscan = off"_s);
    QList<double> times;
    for (int r = 0; r < runs; ++r) {
        double total = 0;
        for (const SearchKeeper::Source &s : SearchKeeper::sources()) {
            // LIKE ignores the case of ASCII letters in SQLite but not in PostgreSQL; ILIKE keeps
            // the comparison case-insensitive on the server.
            QString statement = SearchKeeper::plainStatement(s).replace(u" LIKE "_s, u" ILIKE "_s);
            QSqlQuery run(db);
            run.prepare(Dialect::forServer(statement));
            // The statement has one placeholder per searched column, and each gets the same
            // pattern.
            for (int i = 0; i < s.columns.size(); ++i)
                run.addBindValue(u"%"_s + word + u"%"_s);
            QElapsedTimer t;
            t.start();
            if (!run.exec()) std::printf("scan failed: %s\n", qPrintable(run.lastError().text()));
            // The rows are read to the end inside the timing, as a search has to deliver them too.
            while (run.next()) { }
            total += t.nsecsElapsed() / 1e6;
        }
        times.append(total);
    }
    // The connection is used again for the next word and for the final counts, so the planner's
    // defaults are restored.
    q.exec(u"RESET enable_indexscan"_s);
    q.exec(u"RESET enable_bitmapscan"_s);
    return median(times);
}

// Builds a new page and times it on whichever archive is in use at the call: main calls it before
// and after switching to the server. The window has to be exposed first, because the timed load
// ends with a repaint of the list.
double registerLoad()
{
    auto *page = new BooksPage(true);
    AppHarness::window(page, 1280, 720);
    if (!QTest::qWaitForWindowExposed(page->window())) std::printf("the window was not shown\n");
    QList<double> loads;
    for (int i = 0; i < 21; ++i)
        loads.append(Bench::timeLoad(page));
    return median(loads);
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    // Decided before anything else is set up: a process may have one application object, a clerk
    // needs no windows, and it must use the parent's server instead of starting another.
    if (args.value(1) == u"--clerk"_s) {
        QCoreApplication app(argc, argv);
        return clerk(args);
    }
    QApplication app(argc, argv);
    // Line buffering lets the progress of a run of several minutes appear as it happens, even when
    // the output goes to a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    AppHarness::start();
    QString why;
    std::unique_ptr<PgServer> server = PgServer::start(&why);
    if (!server) {
        std::printf("no PostgreSQL server: %s\n", qPrintable(why));
        return 1;
    }
    // 150,000 + 2 × 200,000 + 50,000 = 600,000 records; the totals in the printed texts are
    // written out and must be changed along with these.
    const int employees = 150000;
    const int letters = 200000;
    const int documents = 50000;
    std::printf("seeding %d employees, 2 × %d letters and %d documents (600,000 records)...\n",
        employees, letters, documents);
    AppDatabase &db = AppDatabase::instance();
    const QString path = db.path();
    Bench::seed(path, employees, letters, documents);
    Bench::seedFollowUp(path, letters, documents);
    // The seeding wrote through a connection of its own, so the archive is reopened, and the
    // search index is waited for before anything is timed.
    await(db.close());
    await(db.init());
    await(db.searchIndexSettled());
    // The SQLite figures have to be taken now: after useServer() below, the same AppDatabase
    // object answers from the server.
    const double localLoad = registerLoad();
    QList<std::pair<QString, double>> localSearch;
    for (const QString &word : searchWords)
        localSearch.append({word, Bench::timeSearch(word, 11)});

    const QString database = u"office"_s;
    server->createDatabase(database);
    const ServerAddress address = server->address(database);
    QElapsedTimer moving;
    moving.start();
    const ServerTransfer::Report moved
        = awaitLong(db.backups().moveToServer(address, AppFiles::root()));
    const double moveSeconds = moving.nsecsElapsed() / 1e9;
    await(db.useServer(address));
    await(db.init());
    const double serverLoad = registerLoad();

    std::printf(
        "\n%-62s %10s %10s\n", "register page: load() to 500 rows on screen", "ms", "budget");
    std::printf("%-62s %10.2f\n", "this PC's SQLite file (median of 21)", localLoad);
    std::printf("%-62s %10.2f\n", "the server on loopback (median of 21)", serverLoad);
    // Budgets are printed beside the figures for the reader; exceeding one does not change the
    // exit status.
    std::printf("%-62s %10.2f %10s\n", "ratio", serverLoad / localLoad, "<= 2");

    std::printf("\n%-28s %12s %12s %12s %10s %12s\n", "search (600,000 records)", "server ms",
        "ILIKE scan", "ratio", "budget", "SQLite ms");
    // A plain connection beside the application's own, for the scans, the reset of the counters
    // and the final counts.
    QSqlDatabase side = server->connect(u"scan"_s, database);
    for (qsizetype i = 0; i < searchWords.size(); ++i) {
        const QString &word = searchWords.at(i);
        // The application's search, by now on the server, against the scan of the same word: 20 ms
        // against 400 ms would print 0.050, inside the budget.
        const double folded = Bench::timeSearch(word, 11);
        const double scan = sequentialScan(side, word, 5);
        std::printf("%-28s %12.2f %12.2f %12.3f %10s %12.2f\n", word.toUtf8().constData(), folded,
            scan, folded / scan, "<= 0.1", localSearch.at(i).second);
    }
    std::printf("moving the archive there: %.1f s (%s)\n", moveSeconds,
        moved.summary().toUtf8().constData());

    if (args.contains(u"--hold"_s)) {
        // The server kept for a look at its plans, until the standard input ends.
        std::printf("server: psql -h %s -p %d -U %s %s\n", qPrintable(address.host), address.port,
            qPrintable(address.user), qPrintable(database));
        QFile in;
        in.open(stdin, QIODevice::ReadOnly);
        in.readAll();
    }
    if (args.contains(u"--no-clerks"_s)) return 0;
    // Eight clerks at once, on five personnel files shared between them.
    QSqlQuery(side).exec(
        u"UPDATE employees SET \"jobNotes\" = '0' WHERE id <= %1"_s.arg(sharedFiles));
    // Read after the counters are set to 0 and before the clerks start, so that audit records
    // already in the archive stay out of the count.
    const qint64 auditBefore = scalar(side, u"SELECT max(id) FROM audit_log"_s).toLongLong();
    const int clerks = 8;
    const int seconds = 60;
    std::printf("\n%d clerks for %d s...\n", clerks, seconds);
    QList<QProcess *> processes;
    for (int i = 0; i < clerks; ++i) {
        auto *p = new QProcess;
        p->setProcessChannelMode(QProcess::SeparateChannels);
        // setProcessEnvironment() replaces the whole environment, so the two values are added to a
        // copy of the parent's.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"MIZFAR_BENCH_PASSWORD"_s, address.password);
        environment.insert(u"MIZFAR_BENCH_CA_FILE"_s, address.caFile);
        p->setProcessEnvironment(environment);
        p->start(QCoreApplication::applicationFilePath(),
            {u"--clerk"_s, address.host, QString::number(address.port), database,
                QString::number(seconds), QString::number(i + 1)});
        processes.append(p);
    }
    QHash<QString, QList<double>> times;
    QHash<QString, int> errors;
    QHash<qint64, qint64> kept;
    qint64 refused = 0;
    // All clerks are running before the first wait, so waiting for them in turn takes about as
    // long as the slowest one. Each wait allows 60 s of work and 120 s more for connecting and
    // finishing.
    for (QProcess *p : processes) {
        p->waitForFinished(seconds * 1000 + 120000);
        const QJsonObject out = QJsonDocument::fromJson(p->readAllStandardOutput()).object();
        if (out.isEmpty())
            std::printf("a clerk said nothing: %s\n", p->readAllStandardError().constData());
        // The times of all clerks are pooled per operation, so the percentile is that of the whole
        // load and not an average of eight.
        const QJsonObject t = out.value(u"times"_s).toObject();
        for (auto it = t.begin(); it != t.end(); ++it)
            for (const QJsonValue &v : it.value().toArray())
                times[it.key()].append(v.toDouble());
        const QJsonObject e = out.value(u"errors"_s).toObject();
        for (auto it = e.begin(); it != e.end(); ++it)
            errors[it.key()] += it.value().toInt();
        const QJsonObject k = out.value(u"kept"_s).toObject();
        for (auto it = k.begin(); it != k.end(); ++it)
            kept[it.key().toLongLong()] += it.value().toInt();
        refused += out.value(u"refused"_s).toInt();
        // Deleting a QProcess that is still running kills it, so a clerk that outlasted its wait
        // does not go on editing during the tally.
        delete p;
    }
    std::printf("%-28s %8s %10s %10s\n", "operation", "count", "median ms", "p95 ms");
    // These names must match those the clerk gives its steps; one that has no times prints as
    // zeros.
    for (const QString &op : {u"add letter"_s, u"edit shared file"_s, u"search"_s, u"attach"_s})
        std::printf("%-28s %8lld %10.1f %10.1f\n", op.toUtf8().constData(),
            qint64(times.value(op).size()), times.value(op).isEmpty() ? 0 : median(times.value(op)),
            percentile(times.value(op), 0.95));
    // Counts files that disagree, not edits.
    int lost = 0;
    qint64 keptTotal = 0;
    for (int id = 1; id <= sharedFiles; ++id) {
        const qint64 counter
            = scalar(side, u"SELECT \"jobNotes\" FROM employees WHERE id = %1"_s.arg(id))
                  .toString()
                  .toLongLong();
        const qint64 audited = scalar(side,
            u"SELECT count(*) FROM audit_log WHERE id > %1 AND action = 'تعديل' AND entity = "
            "'الموظفون' AND \"entityId\" = %2"_s.arg(auditBefore)
                .arg(id))
                                   .toLongLong();
        keptTotal += kept.value(id);
        // Three figures must agree for a file: with 40 edits kept, a counter of 39 means one was
        // overwritten, and 39 audit records mean one went unrecorded.
        if (counter != kept.value(id) || audited != kept.value(id)) ++lost;
        std::printf("shared file %d: counter %lld, edits kept %lld, their audit records %lld\n", id,
            counter, kept.value(id), audited);
    }
    std::printf("edits kept %lld, refused as concurrent %lld, files whose count disagrees %d\n",
        keptTotal, refused, lost);
    int otherErrors = 0;
    for (auto it = errors.cbegin(); it != errors.cend(); ++it) {
        otherErrors += it.value();
        std::printf("error ×%d: %s\n", it.value(), it.key().toUtf8().constData());
    }
    std::printf("errors other than refused concurrent edits: %d\n", otherErrors);
    side.close();
    // Qt wants no QSqlDatabase object left on a connection when it is removed, so the handle is
    // emptied first.
    side = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"scan"_s);
    await(db.useServer(std::nullopt));
    // Success rests on the clerks' results alone: no file disagreeing and no error besides refused
    // edits.
    return lost == 0 && otherErrors == 0 ? 0 : 1;
}
