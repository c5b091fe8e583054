// A ministry's archive on one PostgreSQL server (one this benchmark starts, on loopback), set up
// with roles: 5,000,000 letters (2.5 M per register), 500,000 employees and 1,000,000 documents,
// made on the server itself, and 50 clerks for 120 s, each in a process of its own, on its own
// connection, as its own login role (page loads, searches, adds, edits of shared records,
// follow-up lists):
//  - each operation's median and 95th percentile (budget: a page load 100 ms, a search 200 ms),
//  - every edit of a shared record either kept or refused, none lost (the counters against the
//    edits kept and their audit records), and no other error,
//  - the register page's load at 5 M letters against the same at 200,000 (budget: 2×),
//  - the server's own time per statement (pg_stat_statements), its processes' CPU and memory,
//    and the machine's cores, which the clerks share with the server here.
// Prints its figures; not a test, run it with scripts/bench.
#include "bench_support.h"
#include "correspondence/books_page.h"
#include "data/app_database.h"
#include "data/app_error.h"
#include "data/employee_store.h"
#include "data/follow_up.h"
#include "data/letter_store.h"
#include "data/migrations.h"
#include "data/server_connection.h"
#include "data/server_roles.h"
#include "data/server_schema.h"
#include "data/session.h"
#include "pg_server.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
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
#include <QThread>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using Bench::median;

// The parent and the clerk processes are the same executable, so both sides see the same values.
// Clerk n has the user id firstClerk + n, here 1001 to 1050, and the shared records are those with
// ids 1 to sharedRecords in the employees and incoming letters.
constexpr int clerks = 50;
constexpr int seconds = 120;
constexpr int sharedRecords = 5;
constexpr qint64 firstClerk = 1001;

// Takes the list by value because it sorts it. The index is p * size cut to a whole number: for 50
// values and p = 0.95 it is 47, the 48th smallest. The cap at size - 1 keeps p = 1 inside the
// list, and an empty list gives 0.
double percentile(QList<double> values, double p)
{
    if (values.isEmpty()) return 0;
    std::sort(values.begin(), values.end());
    return values[qsizetype(std::min<double>(values.size() - 1, p * values.size()))];
}

// Words that occur in the generated rows: names, a subject, an employee number, a ministry. Two
// are spelt otherwise than the rows are (احمد for أحمد, فاطمه for فاطمة), so they match those
// names only through the folded search columns.
const QStringList searchWords = {u"احمد"_s, u"ترشيح"_s, u"E-12345"_s, u"وزارة 17"_s, u"فاطمه"_s};

// The role of clerk `n` (0-based): half the office at the registers, the others at the
// personnel files, a few administrators and viewers.
QString roleOf(int n)
{
    // Of every ten clerks, 0 to 4 are correspondence, 5 to 7 hr, 8 admin and 9 viewer, so 50
    // clerks make 25, 15, 5 and 5. The INSERT into users in main spells out the same split in SQL;
    // the two must change together, or a clerk would act in a role its account does not have.
    const int k = n % 10;
    return k < 5 ? u"correspondence"_s : k < 8 ? u"hr"_s : k == 8 ? u"admin"_s : u"viewer"_s;
}

// One clerk, in a process of its own: for `seconds`, a random mix of its role's day, each step
// timed. Its answer, one JSON object on the standard output.
int clerk(const QStringList &args)
{
    // The positions follow the argument list main builds when it starts a clerk: --clerk, host,
    // port, database, login, number. The password and the CA file come through the environment, so
    // they do not show in the process's argument list.
    ServerAddress address;
    address.host = args.value(2);
    address.port = args.value(3).toInt();
    address.database = args.value(4);
    address.user = args.value(5);
    address.password = qEnvironmentVariable("MIZFAR_BENCH_PASSWORD");
    address.caFile = qEnvironmentVariable("MIZFAR_BENCH_CA_FILE");
    const int number = args.value(6).toInt();
    const QString role = roleOf(number);
    // Each clerk has a data folder of its own. It is declared before the database, so it is
    // deleted after the database object is gone.
    QTemporaryDir home;
    const QString data = home.filePath(u"data"_s);
    AppDatabase db([data] { return data; });
    // The server is chosen before init, in the same order as main does for the register page.
    await(db.useServer(address));
    await(db.init());
    // The session is set directly, with no sign-in by password. The id has to be that of the
    // account main inserted for this clerk, and the role the one its login was made with.
    Session::setUser(Row {{u"id"_s, firstClerk + number}, {u"fullName"_s, u"موظف %1"_s.arg(number)},
        {u"role"_s, role}});
    // Each clerk has its own fixed seed, so the clerks differ from each other but draw the same
    // sequence from run to run. How far along it they get depends on the server's speed.
    QRandomGenerator random(quint32(20261218 + number));
    QHash<QString, QList<double>> times;
    QHash<QString, int> errors;
    QHash<QString, int> kept; // "e<id>" or "l<id>" -> edits kept
    int refused = 0;
    const bool letters = role == u"correspondence"_s;
    const bool people = role == u"hr"_s || role == u"admin"_s;
    // A fixed day, the one the generated reply dates are laid around, so the late replies do not
    // depend on when the benchmark is run.
    const QDate today(2026, 12, 18);
    QElapsedTimer clock;
    clock.start();
    int step = 0;
    // The clock is read between steps, so a step begun just before the end is still finished and
    // counted.
    while (clock.elapsed() < seconds * 1000) {
        const int pick = random.bounded(100);
        QString op;
        // Viewers draw no writing step: 50 % page loads, 35 % searches, 15 % follow-up lists. The
        // other roles get 35 % page loads, 25 % searches, 10 % follow-up lists, 15 % adds and 15 %
        // edits.
        if (role == u"viewer"_s)
            op = pick < 50 ? u"page load"_s : pick < 85 ? u"search"_s : u"follow-up list"_s;
        else
            op = pick < 35  ? u"page load"_s
                : pick < 60 ? u"search"_s
                : pick < 70 ? u"follow-up list"_s
                : pick < 85 ? u"add"_s
                            : u"edit shared record"_s;
        QElapsedTimer t;
        t.start();
        try {
            if (op == u"page load"_s) {
                // The register's page or the employees' list, as the page reads it.
                if (role == u"hr"_s)
                    await(db.employees().list(QString(), 500));
                else
                    await(db.letters(random.bounded(2) == 0).list(QString(), 500));
            } else if (op == u"search"_s) {
                await(db.searchAll(searchWords.at(random.bounded(int(searchWords.size())))));
            } else if (op == u"follow-up list"_s) {
                await(db.followUp().list(FollowUpStore::List::LateReplies, today, 100));
            } else if (op == u"add"_s && letters) {
                // The clerk's number and step make the letter number differ between clerks and
                // within one clerk's run: clerk 7 at step 42 writes ج7/42.
                await(db.letters(true).add(Row {{u"bookNo"_s, u"ج%1/%2"_s.arg(number).arg(step)},
                    {u"subject"_s, u"كتاب من الموظف %1"_s.arg(number)},
                    {u"fromEntity"_s, u"وزارة التخطيط"_s},
                    {u"createdAt"_s, u"2026-12-18T10:00:00.000"_s}}));
            } else if (op == u"add"_s && people) {
                await(db.employees().add(
                    Row {{u"fullName"_s, u"موظف جديد %1 %2"_s.arg(number).arg(step)},
                        {u"createdAt"_s, u"2026-12-18T10:00:00.000"_s},
                        {u"updatedAt"_s, u"2026-12-18T10:00:00.000"_s}}));
            } else if (op == u"edit shared record"_s && letters) {
                // bounded(5) gives 0 to 4, so the ids are 1 to 5. So few records for so many
                // clerks make two of them often hold the same one open.
                const qint64 id = 1 + random.bounded(sharedRecords);
                // A read, add one, write cycle on a counter kept as text in notes. The row as it
                // was opened goes back with the update, for the store to tell whether someone else
                // has saved in between. The record must exist, as the result is dereferenced
                // unchecked; generate makes these ids first.
                const Row opened = *await(db.letters(true).letter(id));
                Row edited {{u"bookNo"_s, opened.text(u"bookNo"_s)},
                    {u"subject"_s, opened.text(u"subject"_s)},
                    {u"priority"_s, opened.value(u"priority"_s)},
                    {u"notes"_s, QString::number(opened.text(u"notes"_s).toInt() + 1)},
                    {u"createdAt"_s, opened.text(u"createdAt"_s)}};
                try {
                    await(db.letters(true).update(id, edited, {}, opened));
                    // Reached once the update has returned, so a refused or failed edit is not
                    // counted. Keys look like "l3" for letter 3 and "e3" for employee 3, and main
                    // looks them up in that form.
                    ++kept[u"l"_s + QString::number(id)];
                } catch (const AppError &e) {
                    // A conflict is an expected outcome and has its own count. Any other kind is
                    // thrown on to the outer handler, which records it as an error.
                    if (e.kind() != AppError::Kind::Conflict) throw;
                    ++refused;
                }
            } else if (op == u"edit shared record"_s) {
                const qint64 id = 1 + random.bounded(sharedRecords);
                // The same cycle for the hr and admin clerks, with jobNotes of an employee as the
                // counter.
                const Row opened = *await(db.employees().get(id));
                Row edited {{u"fullName"_s, opened.text(u"fullName"_s)},
                    {u"jobNotes"_s, QString::number(opened.text(u"jobNotes"_s).toInt() + 1)},
                    {u"updatedAt"_s, u"2026-12-18T10:00:00.000"_s}};
                try {
                    await(db.employees().update(id, edited, opened));
                    ++kept[u"e"_s + QString::number(id)];
                } catch (const AppError &e) {
                    if (e.kind() != AppError::Kind::Conflict) throw;
                    ++refused;
                }
            }
            // The viewer's reads go through the rows' policies: counted apart.
            times[role == u"viewer"_s ? op + u" (viewer)"_s : op].append(t.nsecsElapsed() / 1e6);
        } catch (const std::exception &e) {
            // The message is part of the key, so repeats of one error add up to a single line in
            // the report.
            ++errors[op + u": "_s + QString::fromUtf8(e.what())];
        }
        ++step;
    }
    Bench::printSession(times, errors, kept, refused);
    return 0;
}

// Runs one statement and ends the whole process if it fails, so callers need no check of their
// own. Statements that took over 2 seconds are listed, to show where the making of the data spends
// its time.
void run(QSqlDatabase &db, const QString &sql)
{
    QElapsedTimer t;
    t.start();
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        std::printf(
            "failed: %s\n%s\n", qPrintable(sql.left(200)), qPrintable(q.lastError().text()));
        std::exit(1);
    }
    if (t.elapsed() > 2000)
        std::printf("  %.1f s: %s\n", t.elapsed() / 1000.0, qPrintable(sql.left(70)));
}

// The first column of the first row. On an error or an empty result it prints the statement and
// returns an invalid QVariant, which callers see as 0 or an empty string after conversion.
QVariant scalar(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next()) {
        std::printf("%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
        return {};
    }
    return q.value(0);
}

// Letters from..to of each register, employees and documents likewise, made by the server; the
// program's triggers are left out for the bulk (every row would write its audit record), and
// what they keep is made as the program makes it: the folded search columns by its own refold,
// their trigram indexes dropped and made again by their own definitions.
void generate(
    QSqlDatabase &db, qint64 lettersFrom, qint64 lettersTo, qint64 employees, qint64 documents)
{
    // In this mode PostgreSQL does not fire ordinary triggers, and foreign keys are checked by
    // triggers too. The rows made below must therefore be consistent by themselves. It holds for
    // this connection until the RESET at the end.
    run(db, u"SET session_replication_role = replica"_s);
    run(db, u"SET statement_timeout = 0"_s);
    // Memory for building the indexes again; like the statement timeout above, it stays set on
    // this connection afterwards.
    run(db, u"SET maintenance_work_mem = '1GB'"_s);
    QStringList indexes;
    {
        // The definitions have to be read before the indexes are dropped, since the catalogue no
        // longer has them afterwards.
        QSqlQuery q(db);
        q.exec(u"SELECT pg_get_indexdef(c.oid) FROM pg_class c WHERE c.relname IN ('%1')"_s.arg(
            ServerSchema::foldIndexes().join(u"', '"_s)));
        while (q.next())
            indexes.append(q.value(0).toString());
    }
    for (const QString &name : ServerSchema::foldIndexes())
        run(db, u"DROP INDEX IF EXISTS "_s + name);
    // The second call passes 0 employees to add letters alone; the documents are made in this
    // block too, as they need employees to belong to.
    if (employees > 0) {
        // Names and jobs follow from g by remainders, so each run makes the same rows. For g =
        // 12345 the number is E-12345, the card 000000012345 and the phone 07700012345. In these
        // templates a remainder is written with a space, as in "g % 10", because arg() would take
        // "%10" for a placeholder. jobNotes starts at '0', as the clerks count in it.
        run(db,
            uR"(INSERT INTO employees ("fullName", "employeeNo", "nationalCardNo", phone, "jobTitle", department, "jobNotes", "createdAt", "updatedAt")
SELECT (ARRAY['أحمد','محمد','علي','حسين','فاطمة','زينب','مريم','عمر','خالد','سارة'])[1 + g % 10] || ' ' ||
       (ARRAY['جاسم','كاظم','عبد الله','حسن','ناصر','سلمان','كريم'])[1 + (g / 10) % 7] || ' ' ||
       (ARRAY['الربيعي','العبيدي','الجبوري','التميمي','الساعدي'])[1 + (g / 70) % 5] || ' ' || g,
       'E-' || g, lpad(g::text, 12, '0'), '0770' || lpad(g::text, 7, '0'),
       (ARRAY['محاسب','مهندس','مدرس','موظف إداري'])[1 + g % 4], (ARRAY['الحسابات','الهندسة','الإدارة','الموارد البشرية'])[1 + g % 4],
       '0', '2024-01-01T00:00:00.000', '2024-01-01T00:00:00.000'
FROM generate_series(1, %1) g)"_s.arg(employees));
        // 1 + g % employees stays within 1 to employees. With 1,000,000 documents for 500,000
        // employees, each gets two.
        run(db,
            uR"(INSERT INTO documents ("employeeId", category, title, "documentNo", "documentDate", "createdAt")
SELECT 1 + g % %2, (ARRAY['شهادة','أمر إداري','هوية','عقد','أخرى'])[1 + g % 5], (ARRAY['شهادة تخرج','أمر تعيين','هوية الأحوال المدنية','عقد عمل','كتاب تأييد'])[1 + g % 5] || ' ' || g,
       'D-' || g, '2023-05-01', '2024-01-01T00:00:00.000'
FROM generate_series(1, %1) g)"_s.arg(documents)
                .arg(employees));
    }
    for (const QString &table : {u"incoming_books"_s, u"outgoing_books"_s}) {
        const bool in = table == u"incoming_books"_s;
        // One template for both registers: the four-argument arg() fills in the table and the
        // columns that differ, then the range goes into %5 and %6. The ids are given outright, so
        // ranges of separate calls must not overlap. For g = 12345 the letter number is
        // 12345/2024; createdAt moves on 30 seconds per letter, so 2,880 letters make a day.
        run(db,
            uR"(INSERT INTO %1 (id, "bookNo", "bookDate", %2, subject, %3, status, notes, "createdAt")
SELECT g, g || '/' || (2020 + g % 7), to_char(date '2020-01-01' + (g % 2500)::int, 'YYYY-MM-DD'),
       'وزارة ' || (g % 40), (ARRAY['ترشيح موظف','طلب إجازة','كتاب شكر','تعميم وزاري','استفسار عن معاملة','نقل خدمات'])[1 + g % 6] || ' ' || g,
       %4, 'قيد المتابعة', '0', to_char(timestamp '2020-01-01' + g * interval '30 seconds', 'YYYY-MM-DD"T"HH24:MI:SS.MS')
FROM generate_series(%5, %6) g)"_s
                .arg(table, in ? u"\"fromEntity\""_s : u"\"toEntity\""_s,
                    in ? u"priority"_s : u"signer"_s,
                    in ? u"CASE WHEN g % 33 = 0 THEN 'سري' WHEN g % 7 = 0 THEN 'عاجل' ELSE 'اعتيادي' END"_s
                       : u"'المدير العام'"_s)
                .arg(lettersFrom)
                .arg(lettersTo));
        // Rows inserted with their own ids do not move the table's sequence. Without this, the
        // clerks' adds would be given ids that are already taken.
        run(db,
            u"SELECT setval(pg_get_serial_sequence('%1', 'id'), (SELECT max(id) FROM %1))"_s.arg(
                table));
    }
    // One incoming letter in twenty awaits a reply, a tenth of those past their date.
    run(db,
        uR"(INSERT INTO reply_deadlines ("incomingId", "replyDue", awaiting)
SELECT g, to_char(date '2026-12-18' + ((g / 20) % 60 - 6)::int, 'YYYY-MM-DD'), 1 FROM generate_series(%1, %2) g WHERE g % 20 = 0)"_s
            .arg(lettersFrom)
            .arg(lettersTo));
    // With the triggers off, the new rows have no folded text yet. It is filled in while the
    // indexes are still dropped, so the server builds each index once over finished columns and
    // need not update it row by row.
    for (const QString &statement : ServerSchema::refoldStatements())
        run(db, statement);
    for (const QString &index : indexes)
        run(db, index);
    run(db, u"RESET session_replication_role"_s);
    // Gives the planner statistics for the new sizes at once; until then it could choose plans for
    // tables as small as they were before.
    run(db, u"ANALYZE"_s);
}

// Shows the register page in a real window and returns the median of 21 timed loads, in which a
// slow first load carries no weight. It works on the application's database, so main must have
// called useServer and init before it.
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

// The server's processes: the main one (its number in postmaster.pid) and its children.
QList<qint64> serverProcesses(const QString &dataFolder)
{
    QFile lock(dataFolder + u"/postmaster.pid"_s);
    // With no lock file the list is empty, and usage() then gives zeros.
    if (!lock.open(QIODevice::ReadOnly)) return {};
    const qint64 main = QString::fromLatin1(lock.readLine()).trimmed().toLongLong();
    QList<qint64> out {main};
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(u"/proc/"_s + entry + u"/stat"_s);
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QString line = QString::fromLatin1(stat.readAll());
        // The process name stands in parentheses and may itself hold spaces or brackets, so the
        // fields are split from after the last ')'. That leaves the state at index 0 and the
        // parent's number at index 1: "123 (postgres) S 100" gives S, then 100.
        const QStringList fields = line.mid(line.lastIndexOf(u')') + 2).split(u' ');
        if (fields.value(1).toLongLong() == main) out.append(entry.toLongLong());
    }
    return out;
}

// CPU seconds and resident memory (MiB) of those processes.
std::pair<double, double> usage(const QList<qint64> &processes)
{
    // The kernel counts CPU time in clock ticks and resident memory in pages; these two turn them
    // into seconds and MiB.
    const double tick = double(sysconf(_SC_CLK_TCK));
    const double page = double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    double cpu = 0;
    double rss = 0;
    for (qint64 pid : processes) {
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        // A process that has ended since the list was made is passed over, and its CPU time drops
        // out of the sum.
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QString line = QString::fromLatin1(stat.readAll());
        const QStringList fields = line.mid(line.lastIndexOf(u')') + 2).split(u' ');
        // utime, stime, rss: fields 14, 15 and 24 of stat, counted from the state (3).
        cpu += (fields.value(11).toDouble() + fields.value(12).toDouble()) / tick;
        rss += fields.value(21).toDouble() * page;
    }
    return {cpu, rss};
}

} // namespace

// Started with --clerk, the program is one clerk; otherwise it is the benchmark itself. That one
// starts the server, times the register page at both sizes, lets the clerks loose on it, and then
// compares what they say they saved with what the database holds.
int main(int argc, char *argv[])
{
    // The arguments are read before any application object exists, because they decide which kind
    // is made: a clerk needs no window and gets a QCoreApplication.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    if (args.value(1) == u"--clerk"_s) {
        QCoreApplication app(argc, argv);
        return clerk(args);
    }
    QApplication app(argc, argv);
    // Line buffering lets each progress line appear at once even when the output goes to a file or
    // a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    AppHarness::start();
    QString why;
    // pg_stat_statements must be loaded when the server starts; creating the extension later is
    // not enough. 300 connections leave ample room for the 50 clerks and the benchmark's own.
    std::unique_ptr<PgServer> server = PgServer::start(&why,
        {u"max_connections=300"_s, u"shared_buffers=2GB"_s, u"max_wal_size=16GB"_s,
            u"shared_preload_libraries=pg_stat_statements"_s, u"pg_stat_statements.max=2000"_s});
    if (!server) {
        std::printf("no PostgreSQL server: %s\n", qPrintable(why));
        return 1;
    }
    const QString database = u"ministry"_s;
    server->createDatabase(database);
    {
        // The handle lives in a block of its own so that no copy is left when the connection is
        // closed by name after it; Qt warns of a connection still in use otherwise.
        QSqlDatabase owner
            = ServerConnection::open(server->address(database), u"owner"_s, u"mizfar-set-up"_s);
        Migrations::run(owner, QString());
        ServerRoles::setUp(owner);
    }
    ServerConnection::close(u"owner"_s);
    QSqlDatabase bulk = server->connect(u"bulk"_s, database);
    QElapsedTimer made;
    made.start();
    std::printf(
        "making 200,000 letters, 500,000 employees and 1,000,000 documents on the server...\n");
    // 100,000 in each of the two registers, which makes the 200,000 letters of the small
    // measurement.
    generate(bulk, 1, 100000, 500000, 1000000);
    std::printf("made in %.0f s\n", made.elapsed() / 1000.0);

    // The clerks' accounts, each with its login in its role's group.
    const QString password = u"Clerk-Bench-2026"_s;
    // With the triggers off, making these accounts writes no audit records.
    run(bulk, u"SET session_replication_role = replica"_s);
    // Ids 1001 to 1050 with the roles of roleOf. The password hash is a mere filler: the clerks
    // come in through their PostgreSQL logins, which are made next with the password above.
    run(bulk,
        uR"(INSERT INTO users (id, username, "fullName", "passwordHash", role, active, "createdAt")
SELECT %1 + g, 'clerk' || g, 'موظف ' || g, 'x', CASE WHEN g % 10 < 5 THEN 'correspondence' WHEN g % 10 < 8 THEN 'hr' WHEN g % 10 = 8 THEN 'admin' ELSE 'viewer' END, 1, '2026-01-01' FROM generate_series(0, %2) g)"_s
            .arg(firstClerk)
            .arg(clerks - 1));
    run(bulk, u"RESET session_replication_role"_s);
    {
        QSqlDatabase owner = server->connect(u"logins"_s, database);
        for (int n = 0; n < clerks; ++n)
            ServerRoles::keepLogin(owner, firstClerk + n, password);
    }
    QSqlDatabase::removeDatabase(u"logins"_s);
    // An administrator's PC for the register page (clerk 8).
    const ServerAddress admin
        = server->loopback(database, ServerRoles::loginRole(database, firstClerk + 8), password);
    AppDatabase &db = AppDatabase::instance();
    // The program's own connection is open just for the measurement. It is left again before the
    // next bulk load, which drops and rebuilds the search indexes.
    await(db.useServer(admin));
    await(db.init());
    const double smallLoad = registerLoad();
    std::printf("register page at 200,000 letters: %.2f ms (median of 21)\n", smallLoad);
    await(db.useServer(std::nullopt));

    made.restart();
    std::printf("making the letters up to 5,000,000...\n");
    // Goes on where the first call ended: 2,400,000 more per register make 2,500,000 each. With no
    // employees asked for, that part is skipped.
    generate(bulk, 100001, 2500000, 0, 0);
    std::printf("made in %.0f s; the database takes %s\n", made.elapsed() / 1000.0,
        qPrintable(scalar(bulk, u"SELECT pg_size_pretty(pg_database_size(current_database()))"_s)
                       .toString()));
    await(db.useServer(admin));
    await(db.init());
    const double bigLoad = registerLoad();
    std::printf(
        "register page at 5,000,000 letters: %.2f ms (median of 21), ratio %.2f (budget <= 2)\n",
        bigLoad, bigLoad / smallLoad);
    await(db.useServer(std::nullopt));

    // The shared records' counters, and where the audit log stands before the clerks.
    run(bulk, u"SET session_replication_role = replica"_s);
    run(bulk, u"UPDATE employees SET \"jobNotes\" = '0' WHERE id <= %1"_s.arg(sharedRecords));
    run(bulk,
        u"UPDATE incoming_books SET notes = '0', priority = 'اعتيادي' WHERE id <= %1"_s.arg(
            sharedRecords));
    run(bulk, u"RESET session_replication_role"_s);
    // Records with a higher id than this were written by the clerks; an empty log gives 0.
    const qint64 auditBefore
        = scalar(bulk, u"SELECT COALESCE(max(id), 0) FROM audit_log"_s).toLongLong();
    QSqlDatabase stats = server->connect(u"stats"_s);
    // The extension is created in the database this connection is on, but its view covers
    // statements from the whole server. The reset clears what the bulk loads left there.
    run(stats, u"CREATE EXTENSION IF NOT EXISTS pg_stat_statements"_s);
    run(stats, u"SELECT pg_stat_statements_reset()"_s);
    // CPU time adds up from each process's start, so this figure is taken off the later one to
    // leave the clerks' share.
    const auto [cpuBefore, rssBefore] = usage(serverProcesses(server->socketFolder() + u"/data"_s));

    std::printf("\n%d clerks for %d s, each its own login, on %d cores...\n", clerks, seconds,
        QThread::idealThreadCount());
    QList<QProcess *> running;
    for (int n = 0; n < clerks; ++n) {
        auto *p = new QProcess;
        // Standard output carries the clerk's JSON and must stay free of warnings, which go to
        // standard error.
        p->setProcessChannelMode(QProcess::SeparateChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"MIZFAR_BENCH_PASSWORD"_s, password);
        environment.insert(u"MIZFAR_BENCH_CA_FILE"_s, admin.caFile);
        p->setProcessEnvironment(environment);
        // Starts this same executable again; the order of these arguments is the one clerk()
        // reads.
        p->start(QCoreApplication::applicationFilePath(),
            {u"--clerk"_s, admin.host, QString::number(admin.port), database,
                ServerRoles::loginRole(database, firstClerk + n), QString::number(n)});
        running.append(p);
    }
    double peakRss = rssBefore;
    QHash<QString, QList<double>> times;
    QHash<QString, int> errors;
    QHash<QString, qint64> kept;
    qint64 refused = 0;
    double cpuAfter = cpuBefore;
    for (QProcess *p : running) {
        // The 2-second timeout is also the sampling interval: each time it passes, the server's
        // processes are measured. The highest CPU sum is kept because a connection's process takes
        // its time with it when it ends, and sums taken later can be lower.
        while (!p->waitForFinished(2000)) {
            const auto [cpu, rss] = usage(serverProcesses(server->socketFolder() + u"/data"_s));
            peakRss = std::max(peakRss, rss);
            cpuAfter = std::max(cpuAfter, cpu);
        }
    }
    for (QProcess *p : running) {
        // Output that is no JSON object parses to an empty one. The clerk's last error text is
        // then shown, and the loops below add nothing for it.
        const QJsonObject out = QJsonDocument::fromJson(p->readAllStandardOutput()).object();
        if (out.isEmpty())
            std::printf(
                "a clerk said nothing: %s\n", p->readAllStandardError().right(2000).constData());
        const QJsonObject t = out.value(u"times"_s).toObject();
        // The clerks' single times are pooled, so the median and percentile are those of all
        // operations together and not averages of the clerks' own figures.
        for (auto it = t.begin(); it != t.end(); ++it)
            for (const QJsonValue &v : it.value().toArray())
                times[it.key()].append(v.toDouble());
        const QJsonObject e = out.value(u"errors"_s).toObject();
        for (auto it = e.begin(); it != e.end(); ++it)
            errors[it.key()] += it.value().toInt();
        const QJsonObject k = out.value(u"kept"_s).toObject();
        for (auto it = k.begin(); it != k.end(); ++it)
            kept[it.key()] += it.value().toInt();
        refused += out.value(u"refused"_s).toInt();
        delete p;
    }
    std::printf(
        "%-28s %8s %10s %10s %10s\n", "operation", "count", "median ms", "p95 ms", "budget");
    for (const QString &op :
        {u"page load"_s, u"page load (viewer)"_s, u"search"_s, u"search (viewer)"_s,
            u"follow-up list"_s, u"follow-up list (viewer)"_s, u"add"_s, u"edit shared record"_s}) {
        // The prefix also matches the "(viewer)" rows, which are held to the same budget.
        // Operations without a budget leave the column empty.
        const QString budget = op.startsWith(u"page load"_s) ? u"100"_s
            : op.startsWith(u"search"_s)                     ? u"200"_s
                                                             : QString();
        std::printf("%-28s %8lld %10.1f %10.1f %10s\n", op.toUtf8().constData(),
            qint64(times.value(op).size()), times.value(op).isEmpty() ? 0 : median(times.value(op)),
            percentile(times.value(op), 0.95), budget.toUtf8().constData());
    }
    int lost = 0;
    qint64 keptTotal = 0;
    // For each kind: the prefix the clerks use in their keys, the table, the column with the
    // counter, and the name the audit log gives the entity.
    for (const auto &[kind, table, column, entity] :
        {std::tuple {u"e"_s, u"employees"_s, u"jobNotes"_s, u"الموظفون"_s},
            std::tuple {u"l"_s, u"incoming_books"_s, u"notes"_s, u"الوارد"_s}}) {
        for (int id = 1; id <= sharedRecords; ++id) {
            const qint64 counter
                = scalar(bulk, u"SELECT \"%1\" FROM %2 WHERE id = %3"_s.arg(column, table).arg(id))
                      .toString()
                      .toLongLong();
            const qint64 audited = scalar(bulk,
                u"SELECT count(*) FROM audit_log WHERE id > %1 AND action = 'تعديل' AND entity = "
                "'%2' AND \"entityId\" = %3"_s.arg(auditBefore)
                    .arg(entity)
                    .arg(id))
                                       .toLongLong();
            const qint64 k = kept.value(kind + QString::number(id));
            keptTotal += k;
            // Three counts must agree. Had two clerks both read 7 and both saved 8, the counter
            // would show 8 with 9 edits kept. lost counts records that disagree, not single edits.
            if (counter != k || audited != k) ++lost;
            std::printf("shared %s %d: counter %lld, edits kept %lld, their audit records %lld\n",
                qPrintable(table), id, counter, k, audited);
        }
    }
    std::printf("edits kept %lld, refused as concurrent %lld, records whose count disagrees %d\n",
        keptTotal, refused, lost);
    int otherErrors = 0;
    // Refused edits are not among these, as the clerks count them apart. The sum goes into the
    // exit code.
    for (auto it = errors.cbegin(); it != errors.cend(); ++it) {
        otherErrors += it.value();
        std::printf("error ×%d: %s\n", it.value(), it.key().toUtf8().constData());
    }
    std::printf("errors other than refused concurrent edits: %d\n", otherErrors);
    // Cores busy is CPU seconds over the run's length: 600 CPU s in 120 s is 5.0 cores.
    std::printf("server processes: %.0f CPU s over the %d s (%.1f cores busy on average), "
                "resident memory up to %.0f MiB (shared buffers counted once per process that "
                "touched them)\n",
        cpuAfter - cpuBefore, seconds, (cpuAfter - cpuBefore) / seconds, peakRss);

    std::printf(
        "\nthe server's own time per statement (pg_stat_statements, the clerks' logins):\n");
    std::printf("%10s %10s %10s %10s  %s\n", "calls", "mean ms", "max ms", "total s", "statement");
    // The inner query cuts off the "PREPARE qpsqlpstmt_… AS " that Qt's driver puts in front and
    // turns runs of white space into one space, so equal statements fall into one group. The mean
    // is total time over total calls, not a mean of means. The join on roles leaves out the
    // benchmark's own statements.
    QSqlQuery top(stats);
    // Each connection prepares the same statement under a name of its own: summed by its text.
    top.exec(u"SELECT sum(s.calls), sum(s.total_exec_time) / sum(s.calls), max(s.max_exec_time), "
             "sum(s.total_exec_time) / 1000, q FROM (SELECT s.*, regexp_replace(regexp_replace("
             "s.query, '^PREPARE qpsqlpstmt_\\w+ AS ', ''), '\\s+', ' ', 'g') AS q FROM "
             "pg_stat_statements s JOIN pg_roles r ON r.oid = s.userid WHERE r.rolname LIKE "
             "'%_mizfar_user_%') s GROUP BY q ORDER BY sum(s.total_exec_time) DESC LIMIT 15"_s);
    while (top.next())
        std::printf("%10lld %10.2f %10.1f %10.1f  %s\n", top.value(0).toLongLong(),
            top.value(1).toDouble(), top.value(2).toDouble(), top.value(3).toDouble(),
            top.value(4).toString().left(160).toUtf8().constData());
    std::printf("\nchecking the audit log's links...\n");
    {
        QElapsedTimer t;
        t.start();
        // Opened in a block so that the handle is gone before removeDatabase. If the check gives
        // no result, the line shows 0 records and 0 broken.
        QSqlDatabase owner = server->connect(u"links"_s, database);
        const std::optional<ServerRoles::AuditLinks> links = ServerRoles::checkAuditLinks(owner);
        std::printf("%lld records checked in %.1f s, %lld broken\n", links ? links->checked : 0,
            t.elapsed() / 1000.0, links ? qint64(links->broken.size()) : 0);
    }
    QSqlDatabase::removeDatabase(u"links"_s);
    // The query holds on to its connection, so it is let go first, then the connection is closed,
    // its handle emptied and its name removed. Removing a name while a query or handle still uses
    // it would leave that one unusable.
    top = QSqlQuery();
    stats.close();
    stats = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"stats"_s);
    // Closed before main returns, since the server is stopped when its pointer goes out of scope.
    // The exit code is 0 when the counts agree and no other errors occurred; the time budgets are
    // printed but do not affect it.
    bulk.close();
    bulk = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"bulk"_s);
    // The server and its folder go with it.
    return lost == 0 && otherErrors == 0 ? 0 : 1;
}
