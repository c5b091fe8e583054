#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

// Scans made at test time: lines of Arabic (with numbers and Latin words) drawn right to left
// with the program's own Naskh font on an A4 page at 300 dpi, as an office scanner gives them.
namespace TestScans {

struct Options
{
    double degrees = 0; // a page fed a little askew
    bool noise = false; // specks, as a scanner's glass leaves
    int pixelSize = 58; // about 14 points at 300 dpi
};

QImage page(const QStringList &lines, const Options &options = {});
// PNG bytes of the page, with its resolution recorded.
QByteArray png(const QImage &page);
// A PDF whose pages are pictures only (no text layer), one page per picture.
QByteArray pdfOfPictures(const QList<QImage> &pages);
// A PDF whose page carries its lines as text, drawn in `colour`.
QByteArray pdfWithText(const QStringList &lines, Qt::GlobalColor colour = Qt::black);
// A PDF of several pages of text, smaller than a scan's (a full page of a typed letter).
QByteArray pdfWithTextPages(const QList<QStringList> &pages);
// A multi-page TIFF of the pages.
QByteArray tiff(const QList<QImage> &pages);

} // namespace TestScans
