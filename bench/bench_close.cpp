// Closing the window: from the close asked as a window manager asks it to the process's end,
// on an X server of the benchmark's own, for this PC's archive idle and while the reading of
// attachments is in the middle of a page, and for an archive on a PostgreSQL server of the
// benchmark's own, idle. Medians of 9; the budget is a second.
//   bench_close [server]   (the server's cases alone with "server"; they need a credential
//                           store: run it through tests/shell/with_keyring.sh, as the
//                           server's tests are)
#include "pg_server.h"
#include "side_connection.h"
#include "test_scans.h"
#include "x_bench.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <dirent.h>

using namespace Qt::StringLiterals;
using namespace XBench;

namespace {

constexpr int runs = 9;
const QString password = u"bench-close-password"_s;

struct Home
{
    QString path;
    QString dataFolder() const
    {
        return path + u"/.local/share/Mizfar/Mizfar/employee_archive_system"_s;
    }
    QString archiveRoot() const { return path + u"/Documents/employee_archive_files"_s; }
};

std::vector<std::string> windowEnvironment(const Home &home, const std::string &display)
{
    return environmentWith({"DISPLAY=" + display, "HOME=" + home.path.toStdString(),
        "XDG_RUNTIME_DIR=" + (home.path + u"/run"_s).toStdString()});
}

// Whether a process whose parent is `parent` runs `name` (the reader started by the window).
bool hasChild(pid_t parent, const std::string &name)
{
    DIR *proc = opendir("/proc");
    if (!proc) return false;
    bool found = false;
    while (dirent *entry = readdir(proc)) {
        FILE *stat = std::fopen((std::string("/proc/") + entry->d_name + "/stat").c_str(), "r");
        if (!stat) continue;
        int pid = 0;
        char command[256] = {};
        char state = 0;
        int ppid = 0;
        if (std::fscanf(stat, "%d (%255[^)]) %c %d", &pid, command, &state, &ppid) == 4)
            found = found || (ppid == parent && name.rfind(command, 0) == 0);
        std::fclose(stat);
    }
    closedir(proc);
    return found;
}

// One close: the window started and its first screen drawn, then `ready` waited for (at most
// 20 s), then the close asked; the milliseconds to the process's end, or a negative number
// when it did not end within 30 s (it is then killed) or never got so far.
template<typename Ready>
double timeClose(XBench::Display &display, const std::vector<std::string> &environment, Ready ready)
{
    const pid_t pid = spawn({MIZFAR_BINARY}, environment);
    if (pid < 0) return -1;
    const auto window = display.waitForMap(pid, 20000);
    if (window && display.waitForDrawn(*window, 20000)) {
        const auto until = Clock::now() + std::chrono::seconds(20);
        bool isReady = false;
        while (!(isReady = ready(pid)) && Clock::now() < until)
            usleep(5000);
        if (isReady) {
            const auto start = Clock::now();
            display.close(*window);
            if (waitFor(pid, 30000))
                return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
    }
    kill(pid, SIGKILL);
    waitFor(pid, 5000);
    return -1;
}

void report(const char *what, std::vector<double> times)
{
    if (std::any_of(times.begin(), times.end(), [](double t) { return t < 0; })) {
        // Each close: its milliseconds, or -1 for a close that did not end within 30 s.
        std::string each;
        for (double t : times)
            each += " " + std::to_string(int(t));
        std::printf("%-56s %10s%s\n", what, "failed:", each.c_str());
        return;
    }
    const double worst = *std::max_element(times.begin(), times.end());
    std::printf("%-56s %10.1f %10.1f %10s\n", what, median(times), worst, "1000");
}

// A scanned letter of many dense pages waiting to be read, so that a close finds a page in
// the middle of its reading.
void addScannedLetter(const Home &home)
{
    QStringList lines;
    for (int i = 0; i < 40; ++i)
        lines.append(
            u"نرفق لكم طيّاً قائمة بأسماء الموظفين المشمولين بالترقية لهذا العام %1"_s.arg(i));
    QList<QImage> pages;
    for (int p = 0; p < 12; ++p)
        pages.append(TestScans::page(lines, {.degrees = 0.4, .noise = true}));
    QDir().mkpath(home.archiveRoot() + u"/incoming"_s);
    QFile scan(home.archiveRoot() + u"/incoming/1_scan.pdf"_s);
    scan.open(QIODevice::WriteOnly);
    scan.write(TestScans::pdfOfPictures(pages));
    scan.close();
    SideConnection local(home.dataFolder() + u"/archive.db"_s);
    local.exec(u"INSERT INTO incoming_books (bookNo, subject, attachmentPath, createdAt) "
               "VALUES ('1', 'طلب', 'incoming/1_scan.pdf', '2024')"_s);
}

// The letter unread again, so each start reads its first page anew.
void forgetReading(const Home &home)
{
    SideConnection local(home.dataFolder() + u"/archive.db"_s);
    local.exec(u"DELETE FROM attachment_texts"_s);
    QDir(home.dataFolder() + u"/reading_pages"_s).removeRecursively();
}

// The program's command line in `home`, without a window, `input` on its standard input.
int command(const Home &home, const QStringList &arguments, const QString &input = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home.path);
    env.remove(u"DISPLAY"_s);
    env.remove(u"XDG_DATA_HOME"_s);
    env.remove(u"XDG_CONFIG_HOME"_s);
    p.setProcessEnvironment(env);
    p.start(QString::fromUtf8(MIZFAR_BINARY), arguments);
    if (!input.isEmpty()) p.write((input + u'\n').toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) return -1;
    if (p.exitCode() != 0)
        std::fprintf(stderr, "%s: %s\n", qPrintable(arguments.join(u' ')),
            qPrintable(QString::fromUtf8(p.readAllStandardError())));
    return p.exitCode();
}

} // namespace

int main(int argc, char *argv[])
{
    // The scans are drawn with the program's fonts; the program's windows go to the
    // benchmark's X server, not this.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir folder;
    const Home local {folder.path() + u"/local"_s};
    const Home office {folder.path() + u"/office"_s};
    for (const Home &home : {local, office}) {
        QDir().mkpath(home.path + u"/run"_s);
        QFile::setPermissions(
            home.path + u"/run"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const std::string displayName = ":" + std::to_string(80 + getpid() % 9);
    const pid_t server = spawn(
        {XVFB_BINARY, displayName, "-noreset", "-nolisten", "tcp", "-screen", "0", "1366x768x24"},
        environmentWith({}));
    {
        XBench::Display display(displayName);
        if (!display.ok()) {
            std::fprintf(stderr, "no X server on %s\n", displayName.c_str());
            return 1;
        }
        std::printf("\n%-56s %10s %10s %10s\n", "close to the process's end (9 closes)", "median",
            "worst", "budget");
        const auto idle = [](pid_t) { return true; };
        const auto settled = [](pid_t) {
            // The start's own background work (the check, the fingerprints) is over.
            usleep(1500 * 1000);
            return true;
        };

        // The first start makes the archive.
        const auto here = windowEnvironment(local, displayName);
        const bool localCases = argc < 2 || std::strcmp(argv[1], "server") != 0;
        std::vector<double> times;
        if (localCases) {
            timeClose(display, here, idle);
            for (int run = 0; run < runs; ++run)
                times.push_back(timeClose(display, here, settled));
            report("this PC's archive, idle", times);

            addScannedLetter(local);
            times.clear();
            for (int run = 0; run < runs; ++run) {
                forgetReading(local);
                times.push_back(timeClose(display, here, [](pid_t pid) {
                    if (!hasChild(pid, "mizfar-reader")) return false;
                    // Into the page: the reader has it decoded and is reading its lines.
                    usleep(700 * 1000);
                    return hasChild(pid, "mizfar-reader");
                }));
            }
            report("this PC's archive, a page being read", times);
        }

        QString why;
        const std::unique_ptr<PgServer> pg = PgServer::start(&why);
        bool ready = pg && pg->createDatabase(u"close_office"_s)
            && pg->exec(u"CREATE ROLE close_clerk LOGIN PASSWORD '%1'; ALTER DATABASE "
                        "close_office OWNER TO close_clerk"_s.arg(password))
                   .isEmpty();
        if (!pg) std::fprintf(stderr, "no PostgreSQL server: %s\n", qPrintable(why));
        ready = ready && command(office, {u"--check-archive"_s}) == 0
            && command(office,
                   {u"--move-to-server"_s, u"--host"_s, u"127.0.0.1"_s, u"--port"_s,
                       QString::number(pg->port()), u"--database"_s, u"close_office"_s, u"--user"_s,
                       u"close_clerk"_s, u"--ca-file"_s, pg->certificate()},
                   password)
                == 0;
        if (ready) {
            const auto there = windowEnvironment(office, displayName);
            times.clear();
            for (int run = 0; run < runs; ++run)
                times.push_back(timeClose(display, there, settled));
            report("the office's server, idle", times);
            // A server whose machine hangs: the connections stay open, nothing answers.
            times.clear();
            for (int run = 0; run < 3; ++run) {
                times.push_back(timeClose(display, there, [&](pid_t) {
                    usleep(1500 * 1000);
                    return pg->freeze(u"mizfar"_s);
                }));
                pg->thaw();
            }
            report("the office's server, not answering (3 closes)", times);
        } else {
            std::printf("%-56s %10s\n", "the office's server, idle", "not run");
        }
    }
    kill(server, SIGTERM);
    waitFor(server, 5000);
    return 0;
}
