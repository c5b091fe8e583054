// Backup and restore of a generated archive of 512 MiB (about 60 % photos and scans, which are
// already compressed, and 40 % documents that compress, about 1,000 files in nested folders,
// some with Arabic names), against Info-ZIP's zip and unzip on the same files in the same run.
// The program is started as a scheduled backup would start it (mizfar --backup / --restore),
// so its time and peak memory are the whole program's. Not a test: run it with scripts/bench.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 MiB = 1 << 20;

// Text that compresses as office documents do: words drawn from a small vocabulary.
QByteArray documentBytes(QRandomGenerator &random, qint64 size)
{
    static const QList<QByteArray> words = {"وزارة", "التربية", "كتاب", "رسمي", "المديرية",
        "العامة", "بناءً", "على", "طلب", "الموظف", "تعيين", "نقل", "إجازة", "2024", "قرار",
        "الإدارة", "المالية", "للعام", "الدراسي", "مع", "التقدير", "Report", "section", "total"};
    QByteArray out;
    out.reserve(size);
    while (out.size() < size) {
        out += words[random.bounded(int(words.size()))];
        out += random.bounded(12) == 0 ? '\n' : ' ';
    }
    out.truncate(size);
    return out;
}

// What a JPEG or a scanned PDF looks like to a compressor: no redundancy left.
QByteArray mediaBytes(QRandomGenerator &random, qint64 size)
{
    QByteArray out(size, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32 *>(out.data()), size / 4);
    return out;
}

qint64 generate(const QString &root)
{
    QRandomGenerator random(512);
    const qint64 target = 512 * MiB;
    qint64 written = 0;
    int index = 0;
    while (written < target) {
        const bool media = index % 5 < 3; // 60 % of the files, and of the bytes below
        const qint64 size = media ? 300 * 1024 + random.bounded(100 * 1024)
                                  : 200 * 1024 + random.bounded(100 * 1024);
        const QString folder
            = u"%1/%2/%3"_s.arg(media ? u"photos"_s : u"documents"_s)
                  .arg(2015 + index % 10)
                  .arg(index % 7 == 0 ? u"الشؤون الإدارية"_s : u"dept-%1"_s.arg(index % 5));
        const QString name = index % 3 == 0 ? u"كتاب رقم %1"_s.arg(index) : u"file_%1"_s.arg(index);
        QDir(root).mkpath(folder);
        QFile f(QDir(root).filePath(folder + u"/"_s + name + (media ? u".jpg"_s : u".txt"_s)));
        f.open(QIODevice::WriteOnly);
        f.write(media ? mediaBytes(random, size) : documentBytes(random, size));
        written += size;
        ++index;
    }
    return index;
}

struct Run
{
    double seconds = 0;
    long peakKiB = 0;
    int exitCode = -1;
};

// Runs a program and measures its wall time and its own peak memory (wait4's usage of that
// one child).
Run measure(const QString &program, const QStringList &arguments, const QString &home,
    const QString &workingFolder = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home);
    env.remove(u"DISPLAY"_s);
    p.setProcessEnvironment(env);
    if (!workingFolder.isEmpty()) p.setWorkingDirectory(workingFolder);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    p.start(program, arguments);
    p.waitForStarted();
    const pid_t pid = pid_t(p.processId());
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    Run run;
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.peakKiB = usage.ru_maxrss;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    p.waitForFinished(1000);
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    const QString home = work.path();
    const QString root = home + u"/Documents/employee_archive_files"_s;
    const QString mizfar = QString::fromUtf8(MIZFAR_BINARY);
    std::printf("generating 512 MiB of archive files...\n");
    const qint64 files = generate(root);
    const QString out = home + u"/backups"_s;
    QDir().mkpath(out);
    // The first start makes the database (small beside the files).
    measure(mizfar, {u"--backup"_s, out}, home);
    for (const QString &f : QDir(out).entryList(QDir::Files))
        QFile::remove(QDir(out).filePath(f));

    const Run ours = measure(mizfar, {u"--backup"_s, out}, home);
    const QString ourZip = QDir(out).filePath(QDir(out).entryList(QDir::Files).value(0));
    const QString dataFolder = home + u"/.local/share/Mizfar/Mizfar/employee_archive_system"_s;
    const QString zipCopy = home + u"/zip-r.zip"_s;
    // Info-ZIP over the same entries: the database at the root and the folder by its name.
    QFile::copy(dataFolder + u"/archive.db"_s, home + u"/Documents/archive.db"_s);
    const Run zip = measure(u"zip"_s,
        {u"-r"_s, u"-q"_s, zipCopy, u"archive.db"_s, u"employee_archive_files"_s}, home,
        home + u"/Documents"_s);

    const Run restore = measure(mizfar, {u"--restore"_s, ourZip, u"--yes"_s}, home);
    const QString unzipped = home + u"/unzipped"_s;
    QDir().mkpath(unzipped);
    const Run unzip = measure(u"unzip"_s, {u"-q"_s, u"-o"_s, ourZip, u"-d"_s, unzipped}, home);

    const double ourMb = QFileInfo(ourZip).size() / double(MiB);
    const double zipMb = QFileInfo(zipCopy).size() / double(MiB);
    std::printf("\n%lld files, 512 MiB\n", files);
    std::printf("%-34s %10s %12s %10s\n", "", "seconds", "peak MiB", "exit");
    std::printf("%-34s %10.2f %12.1f %10d\n", "mizfar --backup", ours.seconds,
        ours.peakKiB / 1024.0, ours.exitCode);
    std::printf("%-34s %10.2f %12.1f %10d\n", "zip -r (default level)", zip.seconds,
        zip.peakKiB / 1024.0, zip.exitCode);
    std::printf("%-34s %10.2f %12.1f %10d\n", "mizfar --restore --yes", restore.seconds,
        restore.peakKiB / 1024.0, restore.exitCode);
    std::printf("%-34s %10.2f %12.1f %10d\n", "unzip", unzip.seconds, unzip.peakKiB / 1024.0,
        unzip.exitCode);
    std::printf(
        "\nbackup speed-up over zip -r: %.2f x (target >= 2)\n", zip.seconds / ours.seconds);
    std::printf("backup size: %.1f MiB against zip's %.1f MiB: %.3f x (target <= 1.05)\n", ourMb,
        zipMb, ourMb / zipMb);
    std::printf(
        "restore speed-up over unzip: %.2f x (target >= 1.5)\n", unzip.seconds / restore.seconds);
    std::printf("peak memory: backup %.1f MiB, restore %.1f MiB (target <= 64)\n",
        ours.peakKiB / 1024.0, restore.peakKiB / 1024.0);
    return 0;
}
