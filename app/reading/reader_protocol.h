#pragma once

#include "text_reader.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

// What the window's process and the reading process (mizfar-reader) say to each other: one
// request on the reader's standard input, then its messages on its standard output, each a
// frame of QDataStream as the message is ready (a page's text as soon as the page is read).
namespace ReaderProtocol {

inline constexpr quint32 magic = 0x4d5a5232; // bumped with any change of the messages
inline constexpr QDataStream::Version version = QDataStream::Qt_6_4;

enum class Job : quint8 { Read = 1, Draw = 2 };

struct Request
{
    Job job = Job::Read;
    QString file;
    TextReader::Limits limits;
    // Reading: the first page to read and the content it was read from (pages before were read
    // then). Drawing: the page and the box it fits in.
    int page = 0;
    QString sha256;
    QSize box;
};

enum class Kind : quint8 {
    Begun = 1, // sha256, pages (-1 until they are counted, then again), first page
    Page = 2, // page, text
    Ended = 3, // state, reason, pages
    Drawn = 4, // pages, problem, image
};

struct Message
{
    Kind kind = Kind::Ended;
    QString sha256;
    int pages = 0;
    int page = 0;
    QString text; // a page's text, or the reason, or the problem
    int state = 0;
    QImage image;
};

void write(QIODevice &out, const Request &request);
std::optional<Request> readRequest(QIODevice &in);

// One frame; the device's buffer is kept for the next.
void write(QIODevice &out, const Message &message);
// The next whole frame in `in`, or nothing while it has not all come (what has come stays).
// Throws std::runtime_error on a frame that is not one of these messages.
std::optional<Message> next(QIODevice &in);

} // namespace ReaderProtocol
