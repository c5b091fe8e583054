// mizfar-reader: decodes one untrusted file for the program (its text, or a page's picture) and
// ends. The program starts it, sends it one request on its standard input and reads the answer
// on its standard output as it comes; it ends the reader when it takes longer than it may.
// Whatever the file does to this process (loops, swells, crashes), the window is not in it.

#include "data/file_print.h"
#include "reader_platform.h"
#include "reading/page_picture.h"
#include "reading/reader_protocol.h"
#include "reading/text_reader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <future>
#include <new>

using namespace Qt::StringLiterals;

namespace {

void send(QFile &out, const ReaderProtocol::Message &message)
{
    ReaderProtocol::write(out, message);
    out.flush();
}

int read(const ReaderProtocol::Request &request, const QByteArray &content, QFile &out)
{
    Sha256 hash;
    hash.add(content);
    ReaderProtocol::Message begun {.kind = ReaderProtocol::Kind::Begun, .sha256 = hash.finish()};
    // Pages read before count only for the same content.
    const int first = begun.sha256 == request.sha256 ? std::max(0, request.page) : 0;
    begun.pages = -1;
    begun.page = first;
    send(out, begun);
    TextReader reader(request.limits);
    TextReader::Sink sink;
    // Again once the file's pages are counted, so the window can say which is being read.
    sink.begun = [&out, &begun](int pages, int) {
        begun.pages = pages;
        send(out, begun);
    };
    sink.page = [&out](int page, const QString &text) {
        send(out, {.kind = ReaderProtocol::Kind::Page, .page = page, .text = text});
    };
    const ReadText text = reader.read(content, first, sink);
    send(out,
        {.kind = ReaderProtocol::Kind::Ended,
            .pages = text.pages,
            .text = text.reason,
            .state = int(text.state)});
    return 0;
}

int draw(const ReaderProtocol::Request &request, const QByteArray &content, QFile &out)
{
    const bool pdf = QFileInfo(request.file).suffix().compare(u"pdf"_s, Qt::CaseInsensitive) == 0;
    const PagePicture::Drawn drawn = PagePicture::draw(content, pdf, request.page, request.box);
    send(out,
        {.kind = ReaderProtocol::Kind::Drawn,
            .pages = drawn.pages,
            .text = drawn.problem,
            .image = drawn.image});
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    ReaderPlatform::binaryStreams();
    QCoreApplication app(argc, argv);
    QFile in;
    QFile out;
    if (!in.open(stdin, QIODevice::ReadOnly) || !out.open(stdout, QIODevice::WriteOnly)) return 2;
    const std::optional<ReaderProtocol::Request> request = ReaderProtocol::readRequest(in);
    if (!request) return 2;
    // The bound is set before the file is touched, and covers all that follows.
    ReaderPlatform::limitMemory(request->limits.memoryBytes);
    // That bound guards this process; the decoders' own smaller one would call a sound
    // 600-dpi colour scan damaged.
    QImageReader::setAllocationLimit(
        int(std::clamp<qint64>(request->limits.memoryBytes / 4 / (1 << 20), 128, 1024)));
    const auto job = [&]() -> int {
        QString problem;
        const std::optional<QByteArray> content = ReaderPlatform::readRegularFile(request->file,
            std::min<qint64>(request->limits.memoryBytes / 3, qint64(1) << 30), problem);
        if (!content) {
            if (request->job == ReaderProtocol::Job::Draw)
                send(out, {.kind = ReaderProtocol::Kind::Drawn, .text = problem});
            else
                send(out,
                    {.kind = ReaderProtocol::Kind::Ended,
                        .text = problem,
                        .state = int(ReadText::State::Failed)});
            return 0;
        }
        return request->job == ReaderProtocol::Job::Draw ? draw(*request, *content, out)
                                                         : read(*request, *content, out);
    };
    try {
        // The job runs on a thread of Qt's pool, started now while memory is free: Qt then
        // scales and paints pictures on that same thread rather than on helpers of the pool,
        // which the bound may leave unable to start, waiting for them for ever.
        std::promise<int> ended;
        std::future<int> code = ended.get_future();
        QThreadPool::globalInstance()->start([&] {
            try {
                ended.set_value(job());
            } catch (...) {
                ended.set_exception(std::current_exception());
            }
        });
        return code.get();
    } catch (const std::bad_alloc &) {
        // Over the bound: the program says why.
        return 3;
    }
}
