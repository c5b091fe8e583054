// How well and how fast the program reads office scans it has never seen, against the
// `tesseract` command line on the same pages, both on one thread: words right (after the
// search's folding), numbers exact, lines in order, pages per minute, the program's peak memory.
// Two sets: the same texts in other fonts, angles, grain and seeds. Not a test; run it with
// scripts/bench. `--program` reads with the program only; `--keep DIR` leaves the pages there.
#include "reading/reading_order.h"
#include "reading/text_reader.h"
#include "scored_scans.h"
#include "test_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// Totals for one reader over one set. The files' scores and times are added up here while pages is
// set once from the set, so every reader's speed is worked out over the same page count.
struct Result
{
    ScoredScans::Score score;
    double ms = 0;
    int pages = 0;
};

// Speed is pages * 60000 / ms: 10 pages read in 30,000 ms print as 20.0 pages per minute. The
// column widths match the header line that main prints.
void print(const char *name, const Result &r)
{
    std::printf("%-58s %7.1f %% %7.1f %% %7.1f %% %8.1f\n", name, r.score.wordsRight() * 100,
        r.score.numbersRight() * 100, r.score.linesRight() * 100, r.pages * 60000.0 / r.ms);
}

// What the command line is given: the pictures themselves, and a PDF's embedded pictures as
// they are (it does not read PDFs).
QStringList picturesOf(const QString &file, const QString &folder)
{
    // Anything but a PDF goes to the command line as it stands, as a list of one.
    if (!file.endsWith(u".pdf"_s)) return {file};
    const QString stem = QDir(folder).filePath(QFileInfo(file).completeBaseName());
    // pdfimages writes its pictures beside the PDF as stem-000, stem-001 and so on. Sorting by
    // name below therefore gives them back in the PDF's order, which the joined text relies on.
    QProcess::execute(u"pdfimages"_s, {u"-all"_s, file, stem});
    QStringList out;
    for (const QFileInfo &f : QDir(folder).entryInfoList(
             {QFileInfo(file).completeBaseName() + u"-*"_s}, QDir::Files, QDir::Name))
        out.append(f.filePath());
    return out;
}

// Runs one tesseract process per picture and returns what it wrote to standard output, which the
// "-" argument selects in place of an output file. If the process gives no output, the result is
// an empty string.
QString cli(const QString &picture, const QString &models, const QString &folder,
    const QStringList &options)
{
    QProcess tesseract;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Tesseract spreads its work with OpenMP; this limit holds it to one thread, so that its times
    // can be set against the program's.
    env.insert(u"OMP_THREAD_LIMIT"_s, u"1"_s);
    tesseract.setProcessEnvironment(env);
    tesseract.start(u"tesseract"_s,
        QStringList {picture, u"-"_s, u"-l"_s, models, u"--tessdata-dir"_s, folder} + options);
    // -1 removes QProcess's default limit of 30 seconds, which a slow page could pass and so be
    // cut short.
    tesseract.waitForFinished(-1);
    return QString::fromUtf8(tesseract.readAllStandardOutput());
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const TestHome home; // and the program's modules found where the build made them
    const QStringList args = app.arguments();
    const bool programOnly = args.contains(u"--program"_s);
    QTemporaryDir temporary;
    QString folder = temporary.path();
    // A --keep with no folder after it is ignored and the temporary folder stays in use. That one
    // is deleted when main returns; a folder given by the user is not.
    if (const qsizetype at = args.indexOf(u"--keep"_s); at > 0 && at + 1 < args.size()) {
        folder = args.at(at + 1);
        QDir().mkpath(folder);
    }

    // One way of running the command line: models goes to -l, folder to --tessdata-dir, and
    // options are appended after them.
    struct Cli
    {
        const char *name;
        QString models;
        QString folder;
        QStringList options;
    };
    const QString debian = u"/usr/share/tesseract-ocr/5/tessdata"_s;
    const QString shipped = TextReader::dataFolder();
    const QList<Cli> clis = {
        {"tesseract -l ara (Debian's, fast)", u"ara"_s, debian, {}},
        {"tesseract -l Arabic (script model, fast)", u"Arabic"_s, debian, {}},
        {"tesseract -l ara, the shipped integer best model", u"ara"_s, shipped, {}},
        {"tesseract -l Arabic+ara shipped, --psm 4 (the program's)", u"Arabic+ara"_s, shipped,
            {u"--psm"_s, u"4"_s}},
    };

    for (int set = 0; set < 2; ++set) {
        QStringList missing;
        const QList<ScoredScans::File> files = ScoredScans::files(set, &missing);
        if (!missing.isEmpty())
            std::printf("fonts missing: %s\n", qPrintable(missing.join(u", "_s)));
        const QString here = QDir(folder).filePath(u"set%1"_s.arg(set));
        QDir().mkpath(here);
        QStringList paths;
        int pages = 0;
        for (const ScoredScans::File &file : files) {
            paths.append(QDir(here).filePath(file.name));
            // The file object lives for one pass of the loop, so its destructor has flushed and
            // closed the scan before a reader opens it.
            QFile out(paths.last());
            out.open(QIODevice::WriteOnly);
            out.write(file.content);
            pages += int(file.pages.size());
        }
        std::printf("\nset %d: %lld files, %d pages\n", set, qlonglong(files.size()), pages);
        std::printf("%-58s %9s %9s %9s %8s\n", "reader", "words", "numbers", "lines", "pages/min");

        Result program;
        program.pages = pages;
        {
            // One reader serves the whole set and is built before any timer starts, so its
            // construction is not in the times. The block ends its life before the command lines
            // run.
            TextReader reader;
            for (qsizetype i = 0; i < files.size(); ++i) {
                QElapsedTimer timer;
                timer.start();
                const ReadText text = reader.read(paths.at(i));
                if (text.state != ReadText::State::Done)
                    std::printf(
                        "  %s: %s\n", qPrintable(files.at(i).name), qPrintable(text.reason));
                program.ms += timer.nsecsElapsed() / 1e6;
                // Scoring comes after the time has been added, so it does not slow the figure. A
                // file that was not read to the end is still scored, on whatever text came back.
                const ScoredScans::Score s = ScoredScans::score(files.at(i), text.content);
                program.score += s;
                std::printf("  %-56s %7.1f %% %7.1f %% %7.1f %%   %s\n",
                    qPrintable(files.at(i).name), s.wordsRight() * 100, s.numbersRight() * 100,
                    s.linesRight() * 100, qPrintable(files.at(i).how));
                if (args.contains(u"--text"_s)) std::printf("%s\n", qPrintable(text.content));
            }
        }
        print("the program", program);
        if (programOnly) continue;
        for (const Cli &c : clis) {
            Result r;
            r.pages = pages;
            for (qsizetype i = 0; i < files.size(); ++i) {
                QStringList texts;
                for (const QString &picture : picturesOf(paths.at(i), here)) {
                    // The timer covers the whole process, its start and the loading of its models
                    // included, for each picture. Taking the pictures out of a PDF happens before
                    // it and is not counted.
                    QElapsedTimer timer;
                    timer.start();
                    texts.append(cli(picture, c.models, c.folder, c.options));
                    r.ms += timer.nsecsElapsed() / 1e6;
                }
                // Form feeds, both tesseract's own and those joining the pictures, are put on
                // lines of their own before tidying: "a\fb" becomes "a", a form feed and "b" on
                // three lines.
                r.score += ScoredScans::score(files.at(i),
                    ReadingOrder::tidy(texts.join(u"\f"_s).replace(u"\f"_s, u"\n\f\n"_s)));
            }
            print(c.name, r);
        }
    }
    // A fax of three pages, against the command line with its default model on one thread.
    {
        const ScoredScans::File fax = ScoredScans::fax(3);
        const QString path = QDir(folder).filePath(fax.name);
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(fax.content);
        // Unlike in the loop above, the file object is still alive when the readers open the path,
        // so it must be closed here for its last bytes to be on disk.
        out.close();
        QElapsedTimer timer;
        timer.start();
        // Here the reader is built inside the timed span, as the command line's start is in its
        // own.
        const ReadText text = TextReader().read(path);
        const double programMs = timer.nsecsElapsed() / 1e6;
        const ScoredScans::Score score = ScoredScans::score(fax, text.content);
        // Restarting after the score keeps the scoring out of the command line's time. The ratio
        // printed below is its time over the program's: 12 s against 8 s gives 1.50×.
        timer.restart();
        const QString cliText = cli(path, u"ara"_s, debian, {});
        const double cliMs = timer.nsecsElapsed() / 1e6;
        std::printf("\nthree-page G4 fax: the program %.1f s (words %.1f %%), tesseract -l ara "
                    "%.1f s (words %.1f %%): %.2f× its speed (goal >= 1)\n",
            programMs / 1000, score.wordsRight() * 100, cliMs / 1000,
            ScoredScans::score(
                fax, ReadingOrder::tidy(QString(cliText).replace(u"\f"_s, u"\n\f\n"_s)))
                    .wordsRight()
                * 100,
            cliMs / programMs);
    }
    rusage usage {};
    // RUSAGE_SELF leaves out child processes, so the tesseract runs do not add to the peak. Linux
    // gives ru_maxrss in KiB, hence the division by 1024.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("\npeak memory of the program, MB (goal <= 400): %.0f\n", usage.ru_maxrss / 1024.0);
    return 0;
}
