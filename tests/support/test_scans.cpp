/*
 * Builds scanned-looking pages in memory and packs them as PNG, PDF or TIFF bytes, with no files
 * written to disk. Text takes one path: drawLines lays out right-to-left lines for both the raster
 * page and the text PDFs, using one font loaded on first use. The picture containers take finished
 * images, so a page is drawn first and then wrapped. Noise comes from a fixed seed, so equal
 * inputs repeat the same specks.
 */
#include "test_scans.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTextOption>

using namespace Qt::StringLiterals;

namespace {

constexpr int dpi = 300;

QString naskh()
{
    // Registered once and then reused. A QGuiApplication must exist before the first call.
    static const QString family = [] {
        const int id
            = QFontDatabase::addApplicationFont(u":/mizfar/fonts/NotoNaskhArabic-Regular.ttf"_s);
        // A failed load gives id -1 and an empty family list, so value(0) yields an empty string
        // instead of an out-of-range access.
        return QFontDatabase::applicationFontFamilies(id).value(0);
    }();
    return family;
}

void drawLines(QPainter &painter, const QStringList &lines, const QRectF &area, int pixelSize)
{
    QFont font(naskh());
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    QTextOption option(Qt::AlignRight | Qt::AlignVCenter);
    option.setTextDirection(Qt::RightToLeft);
    // Each line gets a slot twice its glyph size: at 58 pixels the step is 116, so an area 2900
    // high holds 25 lines. Further lines run past the area, as no page break is made here.
    const double step = pixelSize * 2.0;
    double y = area.top();
    for (const QString &line : lines) {
        painter.drawText(QRectF(area.left(), y, area.width(), step), line, option);
        y += step;
    }
}

} // namespace

namespace TestScans {

QImage page(const QStringList &lines, const Options &options)
{
    // A4 at 300 dpi.
    QImage image(2480, 3508, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    image.setDotsPerMeterX(int(dpi / 0.0254));
    image.setDotsPerMeterY(int(dpi / 0.0254));
    {
        // The inner block ends the painter before the pixels are written directly and the image is
        // returned.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(Qt::black);
        if (options.degrees != 0) {
            // Turns the page about its centre. The last translate acts on the coordinates first,
            // moving the centre to the origin before the rotation.
            painter.translate(image.width() / 2.0, image.height() / 2.0);
            painter.rotate(options.degrees);
            painter.translate(-image.width() / 2.0, -image.height() / 2.0);
        }
        drawLines(painter, lines, QRectF(200, 300, 2080, 2900), options.pixelSize);
    }
    if (options.noise) {
        // The same specks every run.
        QRandomGenerator random(7);
        for (int i = 0; i < 4000; ++i) {
            const int x = int(random.bounded(image.width()));
            const int y = int(random.bounded(image.height()));
            // The upper bounds are exclusive, so x and y stay inside the image and the greys run
            // from 40 to 159.
            image.scanLine(y)[x] = uchar(random.bounded(40, 160));
        }
    }
    return image;
}

QByteArray png(const QImage &page)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    page.save(&buffer, "PNG");
    return bytes;
}

QByteArray pdfOfPictures(const QList<QImage> &pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(dpi);
    QPainter painter(&writer);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // The writer starts with a page already open, so a new one is needed only between
        // pictures. An empty list still gives one blank page.
        if (i > 0) writer.newPage();
        // With zero margins this covers the whole sheet; a picture of other proportions is
        // stretched to fit.
        painter.drawImage(QRect(0, 0, writer.width(), writer.height()), pages.at(i));
    }
    // Ending the painter completes the PDF, so it must come before the bytes are returned.
    painter.end();
    return bytes;
}

QByteArray pdfWithText(const QStringList &lines, Qt::GlobalColor colour)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(dpi);
    QPainter painter(&writer);
    painter.setPen(colour);
    drawLines(painter, lines, QRectF(0, 0, writer.width(), writer.height()), 58);
    painter.end();
    return bytes;
}

QByteArray pdfWithTextPages(const QList<QStringList> &pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(dpi);
    QPainter painter(&writer);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0) writer.newPage();
        drawLines(painter, pages[i], QRectF(0, 0, writer.width(), writer.height()), 40);
    }
    painter.end();
    return bytes;
}

QByteArray tiff(const QList<QImage> &pages)
{
    // Qt writes one picture per TIFF file: the directories of a multi-page scan are written
    // here, uncompressed grey, little-endian.
    QByteArray out("II*\0", 4);
    const auto put16 = [&out](quint16 v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto put32 = [&out](quint32 v) {
        for (int i = 0; i < 4; ++i)
            out.append(char((v >> (8 * i)) & 0xFF));
    };
    const auto patch32 = [&out](qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    // Position of the link to be filled in when the next directory's offset is known. It stays
    // zero after the last page, which ends the chain; an empty list leaves just the 8-byte header.
    qsizetype nextLink = out.size();
    put32(0);
    for (const QImage &source : pages) {
        const QImage gray = source.convertToFormat(QImage::Format_Grayscale8);
        const auto width = quint32(gray.width());
        const auto height = quint32(gray.height());
        const auto data = quint32(out.size());
        // Rows are copied by width, not as one block, because QImage pads scan lines to 4 bytes.
        for (int y = 0; y < gray.height(); ++y)
            out.append(reinterpret_cast<const char *>(gray.constScanLine(y)), gray.width());
        const auto resolution = quint32(out.size());
        put32(dpi);
        put32(1);
        // TIFF directories must begin on an even offset. A first page of 2480 by 3508 puts pixels
        // at 8, the resolution at 8699848 and the directory at 8699856, with no padding.
        if (out.size() % 2) out.append('\0');
        patch32(nextLink, quint32(out.size()));
        struct Entry
        {
            quint16 tag, type;
            quint32 count, value;
        };
        // Entries must stay in ascending tag order. Short values can go through put32 because
        // little-endian order puts their low bytes first in the field.
        const QList<Entry> entries = {{256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 8},
            {259, 3, 1, 1}, {262, 3, 1, 1}, {273, 4, 1, data}, {277, 3, 1, 1}, {278, 4, 1, height},
            {279, 4, 1, width * height}, {282, 5, 1, resolution}, {283, 5, 1, resolution},
            {296, 3, 1, 2}};
        put16(quint16(entries.size()));
        for (const Entry &e : entries) {
            put16(e.tag);
            put16(e.type);
            put32(e.count);
            put32(e.value);
        }
        nextLink = out.size();
        put32(0);
    }
    return out;
}

} // namespace TestScans
