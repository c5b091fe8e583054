#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// One page of a file's content drawn as a picture for the eye (thumbnails, the viewer): a PDF's
// page through Qt PDF, or a picture (every page of a TIFF), as large as fits in a box. In the
// reading process only: the content is untrusted.
namespace PagePicture {

struct Drawn
{
    QImage image; // null when nothing could be drawn
    int pages = 0; // how many the file has (1 for a picture)
    QString problem; // in Arabic, when nothing could be drawn
};

// `pdf`: the file is named a PDF (one whose content is not is damaged, not a picture).
Drawn draw(const QByteArray &content, bool pdf, int page, QSize box);

} // namespace PagePicture
