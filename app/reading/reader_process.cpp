#include "reader_process.h"

#include "data/program_modules.h"
#include "reader_protocol.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QProcessEnvironment>
#include <exception>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

const QString pageBreak = u"\n\f\n"_s;

// How often a stop or a limit is looked at while the reader works.
constexpr int tickMs = 40;
// What the reader may send at once before it is taken for a runaway.
constexpr qint64 maxBuffered = qint64(512) << 20;

ReadText failed(const QString &reason, const QString &sha256 = {})
{
    ReadText out;
    out.state = ReadText::State::Failed;
    out.reason = reason;
    out.sha256 = sha256;
    return out;
}

// Why the reader ended before it told its result, in a few words after tooComplex().
enum class Overrun { None, Page, File, Died, Garbled };

QString overrunText(Overrun overrun, const TextReader::Limits &limits)
{
    switch (overrun) {
    case Overrun::Page:
        return u" (استغرقت صفحة منه أكثر من %1 ثانية)"_s.arg(std::max(1, limits.pageMs / 1000));
    case Overrun::File:
        return u" (استغرقت قراءته أكثر من %1 ثانية)"_s.arg(std::max(1, limits.fileMs / 1000));
    case Overrun::Died:
        return u" (احتاج ذاكرة أكثر من المسموح بها أو توقف القارئ فيه)"_s;
    case Overrun::Garbled:
    case Overrun::None:
        break;
    }
    return u" (توقف القارئ فيه)"_s;
}

// What the reader writes to its error output ("terminate called…", Qt's warnings in English)
// is the program's diagnostics, never the console's: shown with MIZFAR_DEBUG set, or with the
// logging rule "mizfar.reader.debug=true".
Q_LOGGING_CATEGORY(readerLog, "mizfar.reader", QtInfoMsg)
// At most this much of one reader's error output is kept; a reader that writes without end
// is read and dropped, never left blocked on a full pipe.
constexpr qint64 maxLogged = 64 * 1024;

void enableDebugWhenAsked()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (qEnvironmentVariableIsSet("MIZFAR_DEBUG"))
            const_cast<QLoggingCategory &>(readerLog()).setEnabled(QtDebugMsg, true);
    });
}

// Raised when the program quits: every reader still running is ended, so that nothing waits
// on it (the thread pools are waited for on the way out).
std::atomic<bool> quitting {false};

void watchQuitting()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (auto *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { quitting = true; });
    });
}

// One run of the reader: started with the request, then read message by message until it ends,
// overruns a limit or is stopped.
class Run
{
public:
    Run(const ReaderProtocol::Request &request, const std::atomic<bool> *stop)
        : _request(request)
        , _stop(stop)
    {
        auto env = QProcessEnvironment::systemEnvironment();
        // Each thread's own heap would count whole against the reader's address space.
        env.insert(u"MALLOC_ARENA_MAX"_s, u"2"_s);
        // And each of the recognition's threads its stack: a thread per core (15 here) left no
        // room for a large page, and the recognition then waited for threads that never came.
        // Four read a page as fast.
        if (!env.contains(u"OMP_THREAD_LIMIT"_s)) env.insert(u"OMP_THREAD_LIMIT"_s, u"4"_s);
        _process.setProcessEnvironment(env);
        _process.setProcessChannelMode(QProcess::SeparateChannels);
        enableDebugWhenAsked();
        _process.setProgram(ReaderProcess::program());
        watchQuitting();
    }
    ~Run() { end(); }

    bool start()
    {
        if (_process.program().isEmpty()) return false;
        _process.start();
        if (!_process.waitForStarted(10'000)) {
            qWarning() << "reader did not start:" << _process.errorString();
            return false;
        }
        ReaderProtocol::write(_process, _request);
        _process.closeWriteChannel();
        _file.start();
        _page.start();
        return true;
    }

    // The next message, or nothing when the reader ended, was stopped or overran (then
    // overrun() says which).
    std::optional<ReaderProtocol::Message> next()
    {
        for (;;) {
            logErrors();
            try {
                if (auto message = ReaderProtocol::next(_process)) {
                    _page.restart();
                    return message;
                }
            } catch (const std::exception &e) {
                qWarning() << "reader said something else:" << e.what();
                _overrun = Overrun::Garbled;
                end();
                return std::nullopt;
            }
            if ((_stop && _stop->load()) || quitting || QCoreApplication::closingDown()) {
                _stopped = true;
                end();
                return std::nullopt;
            }
            if (_page.elapsed() > _request.limits.pageMs) {
                _overrun = Overrun::Page;
                end();
                return std::nullopt;
            }
            if (_file.elapsed() > _request.limits.fileMs) {
                _overrun = Overrun::File;
                end();
                return std::nullopt;
            }
            if (_process.bytesAvailable() > maxBuffered) {
                _overrun = Overrun::Garbled;
                end();
                return std::nullopt;
            }
            if (_process.state() == QProcess::NotRunning) {
                // What it wrote before it ended is read first.
                if (_process.bytesAvailable() > 0 && _drained++ < 2) continue;
                _overrun = Overrun::Died;
                return std::nullopt;
            }
            _process.waitForReadyRead(tickMs);
        }
    }

    bool stopped() const { return _stopped; }
    Overrun overrun() const { return _overrun; }

private:
    void end()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(1000);
        }
        logErrors();
    }

    // The reader's error output so far, line by line, into the log.
    void logErrors()
    {
        const QByteArray chunk = _process.readAllStandardError();
        if (chunk.isEmpty()) return;
        _errors += chunk;
        qsizetype newline = _errors.lastIndexOf('\n');
        if (newline < 0 && _errors.size() < 4096 && _process.state() != QProcess::NotRunning)
            return; // the rest of the line comes later
        if (newline < 0) newline = _errors.size() - 1;
        const QByteArray lines = _errors.left(newline + 1);
        _errors.remove(0, newline + 1);
        for (const QByteArray &line : lines.split('\n')) {
            if (line.trimmed().isEmpty()) continue;
            if (_logged > maxLogged) break;
            _logged += line.size();
            qCDebug(readerLog).noquote() << QString::fromLocal8Bit(line.trimmed());
        }
    }

    ReaderProtocol::Request _request;
    const std::atomic<bool> *_stop;
    QProcess _process;
    QElapsedTimer _file;
    QElapsedTimer _page;
    QByteArray _errors; // a line not ended yet
    qint64 _logged = 0;
    bool _stopped = false;
    int _drained = 0;
    Overrun _overrun = Overrun::None;
};

const QString notStarted = u"تعذّر تشغيل قارئ الملفات (mizfar-reader) بجانب البرنامج."_s;

} // namespace

namespace ReaderProcess {

QString program()
{
#ifdef Q_OS_WIN
    const QString name = u"mizfar-reader.exe"_s;
#else
    const QString name = u"mizfar-reader"_s;
#endif
    if (!QCoreApplication::instance()) return {};
    QStringList folders {QCoreApplication::applicationDirPath()};
    if (!ProgramModules::alsoIn().isEmpty()) folders.append(ProgramModules::alsoIn());
    for (const QString &folder : folders)
        if (const QString path = QDir(folder).filePath(name); QFileInfo(path).isExecutable())
            return QDir::cleanPath(path);
    return {};
}

QString tooComplex()
{
    return u"الملف معقّد أكثر مما يُقرأ…"_s;
}

std::optional<ReadText> read(const QString &file, const TextReader::Limits &limits,
    const std::atomic<bool> *stop, Partial &partial, const std::function<void(int page)> &pageRead,
    const std::function<void(int pages)> &counted)
{
    ReaderProtocol::Request request;
    request.job = ReaderProtocol::Job::Read;
    request.file = file;
    request.limits = limits;
    request.page = int(partial.pages.size());
    request.sha256 = partial.sha256;
    Run run(request, stop);
    if (!run.start()) return failed(notStarted);
    while (const auto message = run.next()) {
        switch (message->kind) {
        case ReaderProtocol::Kind::Begun:
            if (message->page != partial.pages.size() || message->sha256 != partial.sha256) {
                partial.pages.clear();
                partial.sha256 = message->sha256;
            }
            if (message->pages >= 0 && counted) counted(message->pages);
            break;
        case ReaderProtocol::Kind::Page:
            if (message->page != partial.pages.size()) break;
            partial.pages.append(message->text);
            if (pageRead) pageRead(message->page);
            break;
        case ReaderProtocol::Kind::Ended: {
            ReadText out;
            out.state = ReadText::State(message->state);
            out.reason = message->text;
            out.sha256 = partial.sha256;
            if (out.state == ReadText::State::Done) {
                out.pages = message->pages;
                out.content = partial.pages.join(pageBreak).trimmed();
            }
            return out;
        }
        case ReaderProtocol::Kind::Drawn:
            break;
        }
    }
    if (run.stopped()) return std::nullopt;
    qWarning() << "reader ended in" << file << "overrun" << int(run.overrun());
    return failed(tooComplex() + overrunText(run.overrun(), limits), partial.sha256);
}

Drawing draw(const QString &file, int page, QSize box, const TextReader::Limits &limits)
{
    ReaderProtocol::Request request;
    request.job = ReaderProtocol::Job::Draw;
    request.file = file;
    request.limits = limits;
    request.page = page;
    request.box = box;
    // A picture for the eye is worth a few seconds at most.
    request.limits.pageMs = std::min(limits.pageMs, 15'000);
    request.limits.fileMs = request.limits.pageMs;
    Run run(request, nullptr);
    if (!run.start()) return {{}, 0, notStarted};
    while (const auto message = run.next())
        if (message->kind == ReaderProtocol::Kind::Drawn)
            return {message->image, message->pages, message->text};
    qWarning() << "reader ended drawing" << file << "overrun" << int(run.overrun());
    return {{}, 0, u"تعذّر عرض الملف: إنه أعقد أو أكبر مما يُعرض."_s};
}

} // namespace ReaderProcess
