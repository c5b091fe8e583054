// Importing a 200 MB scan into the archive folder, fingerprint included, against a plain copy of
// the same file with cp in the same run: cp alone, and cp followed by sync of the copy (an import
// is on the disk when it returns, as a copy that the clerk relies on must be). Runs interleaved,
// medians of seven. Not a test: run it with scripts/bench.
#include "app_files.h"
#include "test_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double timed(const QString &program, const QStringList &arguments)
{
    QElapsedTimer clock;
    clock.start();
    if (QProcess::execute(program, arguments) != 0) qFatal("%s failed", qPrintable(program));
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestHome home;
    await(AppFiles::init());

    const QString source = QDir(home.path()).filePath(u"مسح ضوئي كبير.pdf"_s);
    {
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write the source");
        QRandomGenerator random(200);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < 200; ++i) {
            random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            f.write(block);
        }
    }
    const QString copy = QDir(home.path()).filePath(u"copy.pdf"_s);
    QList<double> cp, cpSync, import;
    for (int run = 0; run < 8; ++run) {
        const double a = timed(u"cp"_s, {source, copy});
        QFile::remove(copy);
        const double b
            = timed(u"sh"_s, {u"-c"_s, u"cp \"$0\" \"$1\" && sync \"$1\""_s, source, copy});
        QFile::remove(copy);
        QElapsedTimer clock;
        clock.start();
        const StoredFile stored
            = await(AppFiles::importFile(u"incoming"_s, PickedFile {source, {}, {}}));
        const double c = clock.nsecsElapsed() / 1e6;
        QFile::remove(*AppFiles::resolve(stored.path));
        if (run == 0) continue; // the first run warms the page cache
        cp.append(a);
        cpSync.append(b);
        import.append(c);
    }
    std::printf("import of 200 MiB with its SHA-256: %.1f ms\n", median(import));
    std::printf("cp: %.1f ms (import %.2fx)\n", median(cp), median(import) / median(cp));
    std::printf("cp then sync of the copy: %.1f ms (import %.2fx)\n", median(cpSync),
        median(import) / median(cpSync));
    return 0;
}
