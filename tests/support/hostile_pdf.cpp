/*
 * Builds PDF files in memory that are small or simple to write but costly to read: a page tree
 * that loops, forms that multiply, an image that inflates, a page of many drawing steps and an
 * oversized page. Each public function lists its object bodies, with stream() wrapping those that
 * carry data, and file() numbers them by position. References such as "4 0 R" are written by hand,
 * so moving an entry in a list means changing them too.
 */
#include "hostile_pdf.h"

#include <QList>
#include <cmath>
#include <zlib.h>

namespace HostilePdf {

namespace {

// A whole file from its objects (numbered from 1, the first the catalogue), with its table of
// places.
QByteArray file(const QList<QByteArray> &objects)
{
    QByteArray out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    QList<qint64> places;
    for (int i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it points at the object's number.
        // The header is 15 bytes long, so object 1 is listed as 0000000015.
        places.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qint64 table = out.size();
    // The count is one more than the objects because entry 0, the head of the free list, is
    // included. Entries must be exactly 20 bytes, which is why a space stands before each line
    // end.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qint64 place : places)
        out += QByteArray::number(place).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1)
        + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(table) + "\n%%EOF\n";
    return out;
}

QByteArray stream(const QByteArray &dictionary, const QByteArray &data)
{
    return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n"
        + data + "\nendstream";
}

// `bytes` zero bytes, deflated a block at a time (never all in memory).
QByteArray deflatedZeros(qint64 bytes)
{
    // Zeroed fields make zlib use its own allocator; deflateInit reads them, so they must be set
    // first.
    z_stream z {};
    deflateInit(&z, Z_BEST_COMPRESSION);
    const QByteArray block(1 << 20, '\0');
    QByteArray out;
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    qint64 left = bytes;
    int flush = Z_NO_FLUSH;
    do {
        const qint64 now = std::min<qint64>(left, block.size());
        left -= now;
        // The last block carries Z_FINISH: 2.5 MiB goes in as 1, 1 and 0.5 MiB, the third
        // finishing the stream. Zero bytes still make one pass and give a valid empty stream.
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(block.constData()));
        z.avail_in = uInt(now);
        // A completely filled chunk may mean zlib holds more output, so it is called again until
        // space is left over; by then the block's input is used up.
        do {
            z.next_out = reinterpret_cast<Bytef *>(chunk.data());
            z.avail_out = uInt(chunk.size());
            deflate(&z, flush);
            out.append(chunk.constData(), chunk.size() - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

} // namespace

// The page tree's root names itself as its only child, so a reader that follows Kids without
// noting visited nodes never reaches a page.
QByteArray selfTree()
{
    return file({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [2 0 R] /Count 1 >>",
    });
}

QByteArray nestedForms(int depth)
{
    // 1 catalogue, 2 pages, 3 page, 4 its content, 5.. the forms, the last a rectangle.
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /XObject << /F 5 0 R >> >> >>",
        stream({}, "/F Do"),
    };
    for (int level = 0; level < depth; ++level) {
        // Each form draws the object after it four times, so the work grows as 4 to the power of
        // depth while the file gains one object per level. Depth 2 makes forms 5 and 6 and
        // rectangle 7, drawn 16 times; depth 0 leaves the rectangle as object 5.
        const int self = 5 + level;
        objects.append(stream("/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources << "
                              "/XObject << /F "
                + QByteArray::number(self + 1) + " 0 R >> >>",
            "q /F Do Q q 0.5 0 0 0.5 10 10 cm /F Do Q q /F Do Q q /F Do Q"));
    }
    objects.append(stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 595 842]", "0 0 0 rg 10 10 20 20 re f BT ET"));
    return file(objects);
}

QByteArray inflating(qint64 bytes)
{
    // One byte per pixel, so a square image of this side holds at most the requested bytes: 1000
    // gives side 31 and 961 bytes. The data length is computed from the side to match Width and
    // Height.
    const int side = int(std::sqrt(double(bytes)));
    return file({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /XObject << /I 5 0 R >> >> >>",
        stream({}, "q 595 0 0 842 0 0 cm /I Do Q"),
        stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(side) + " /Height "
                + QByteArray::number(side)
                + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
            deflatedZeros(qint64(side) * side)),
    });
}

QByteArray rectangles(int count)
{
    QByteArray content;
    content.reserve(qsizetype(count) * 16);
    // Positions run along a row of 590, then up, staying inside the page: 591 gives "1 1". After
    // 590 × 840 = 495600 rectangles they repeat.
    for (int i = 0; i < count; ++i)
        content += QByteArray::number(i % 590) + ' ' + QByteArray::number((i / 590) % 840)
            + " 1 1 re f\n";
    const QByteArray packed = qCompress(content, 9).mid(4); // zlib's stream, without Qt's size
    return file({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
        stream("/Filter /FlateDecode", packed),
    });
}

QByteArray hugePage(int points)
{
    // The same number sets both page sides, so the area grows with its square while the file
    // barely changes: 20000 points at one pixel each is 400 million pixels.
    const QByteArray size = QByteArray::number(points);
    return file({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + size + " " + size + "] /Contents 4 0 R >>",
        stream({}, "0 0 0 rg 100 100 " + size + " 50 re f"),
    });
}

} // namespace HostilePdf
