/*
 * Turns requests and messages into QDataStream frames and back. Each write() builds its frame in
 * memory, then streams it as one QByteArray with its length ahead, which lets next() tell a whole
 * frame from a partial one. Fields carry no names, so a reader must take them in the order and
 * widths its writer used. A bad request comes back as nothing, while a bad message throws, which
 * Run::next() records as Garbled.
 */
#include "reader_protocol.h"

#include <stdexcept>

namespace ReaderProtocol {

namespace {

// A picture is sent as its pixels: the window's process never decodes a picture it is given.
void writeImage(QDataStream &s, const QImage &image)
{
    // Four bytes a pixel leave no padding in a row, so width * 4 bytes are the whole row. A null
    // picture goes as 0×0 with no rows.
    const QImage plain = image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
    s << qint32(plain.width()) << qint32(plain.height());
    if (!plain.isNull())
        for (int y = 0; y < plain.height(); ++y)
            s.writeRawData(
                reinterpret_cast<const char *>(plain.constScanLine(y)), int(plain.width() * 4));
}

// The size is checked before memory is taken for it: 20000×5000 is exactly 100'000'000 and passes,
// 20000×5001 throws.
QImage readImage(QDataStream &s)
{
    qint32 width = 0;
    qint32 height = 0;
    s >> width >> height;
    // A frame cut before the size also gives 0×0; next() catches that by the stream's status.
    if (width == 0 && height == 0) return {};
    // Never larger than a screen's worth of pages.
    if (width < 0 || height < 0 || width > 20000 || height > 20000
        || qint64(width) * height > 100'000'000)
        throw std::runtime_error("picture of a size out of bounds");
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) throw std::runtime_error("no memory for the picture");
    for (int y = 0; y < height; ++y)
        if (s.readRawData(reinterpret_cast<char *>(image.scanLine(y)), width * 4) != width * 4)
            throw std::runtime_error("picture cut short");
    return image;
}

} // namespace

void write(QIODevice &out, const Request &r)
{
    QByteArray frame;
    QDataStream s(&frame, QIODevice::WriteOnly);
    s.setVersion(version);
    // pageMs and fileMs are not sent: Run times the reader from this side and ends it.
    s << magic << quint8(r.job) << r.file << qint32(r.limits.pages) << qint64(r.limits.pixels)
      << qint64(r.limits.memoryBytes) << qint32(r.page) << r.sha256 << r.box;
    QDataStream framed(&out);
    framed.setVersion(version);
    framed << frame;
}

std::optional<Request> readRequest(QIODevice &in)
{
    QDataStream framed(&in);
    framed.setVersion(version);
    QByteArray frame;
    framed >> frame;
    QDataStream s(frame);
    s.setVersion(version);
    quint32 mark = 0;
    quint8 job = 0;
    Request r;
    qint32 pages = 0;
    qint64 pixels = 0;
    qint64 memory = 0;
    qint32 page = 0;
    s >> mark >> job >> r.file >> pages >> pixels >> memory >> page >> r.sha256 >> r.box;
    // A stream keeps its first error, so one check after all the fields covers a short or empty
    // frame.
    if (s.status() != QDataStream::Ok || mark != magic
        || (job != quint8(Job::Read) && job != quint8(Job::Draw)))
        return std::nullopt;
    r.job = Job(job);
    r.limits.pages = pages;
    r.limits.pixels = pixels;
    r.limits.memoryBytes = memory;
    r.page = page;
    return r;
}

void write(QIODevice &out, const Message &m)
{
    QByteArray frame;
    QDataStream s(&frame, QIODevice::WriteOnly);
    s.setVersion(version);
    s << quint8(m.kind);
    switch (m.kind) {
    case Kind::Begun:
        s << m.sha256 << qint32(m.pages) << qint32(m.page);
        break;
    case Kind::Page:
        s << qint32(m.page) << m.text;
        break;
    case Kind::Ended:
        s << qint32(m.state) << m.text << qint32(m.pages);
        break;
    case Kind::Drawn:
        s << qint32(m.pages) << m.text;
        writeImage(s, m.image);
        break;
    }
    QDataStream framed(&out);
    framed.setVersion(version);
    framed << frame;
}

std::optional<Message> next(QIODevice &in)
{
    QDataStream framed(&in);
    framed.setVersion(version);
    framed.startTransaction();
    QByteArray frame;
    framed >> frame;
    // A partial frame is rolled back, so its bytes are read again on the next call.
    if (!framed.commitTransaction()) return std::nullopt;
    QDataStream s(frame);
    s.setVersion(version);
    quint8 kind = 0;
    s >> kind;
    Message m;
    m.kind = Kind(kind);
    qint32 a = 0;
    qint32 b = 0;
    switch (m.kind) {
    case Kind::Begun:
        s >> m.sha256 >> a >> b;
        m.pages = a;
        m.page = b;
        break;
    case Kind::Page:
        s >> a >> m.text;
        m.page = a;
        break;
    case Kind::Ended:
        s >> a >> m.text >> b;
        m.state = a;
        m.pages = b;
        break;
    case Kind::Drawn:
        s >> a >> m.text;
        m.pages = a;
        m.image = readImage(s);
        break;
    // An empty frame lands here too, since kind stays 0.
    default:
        throw std::runtime_error("unknown message");
    }
    if (s.status() != QDataStream::Ok) throw std::runtime_error("message cut short");
    return m;
}

} // namespace ReaderProtocol
