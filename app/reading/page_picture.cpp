#include "page_picture.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>

using namespace Qt::StringLiterals;

namespace PagePicture {

namespace {

QSize fitting(QSizeF size, QSize box)
{
    if (size.isEmpty() || box.isEmpty()) return {};
    return size.scaled(QSizeF(box), Qt::KeepAspectRatio).toSize().expandedTo({1, 1});
}

Drawn drawImage(QIODevice &content, int page, QSize box)
{
    QImageReader reader(&content);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    Drawn out;
    out.pages = qMax(1, reader.imageCount());
    if (page > 0 && !reader.jumpToImage(page)) {
        out.problem = u"تعذر عرض هذه الصفحة."_s;
        return out;
    }
    QSize size = reader.size();
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) size.transpose();
    // Scaled while read where the format allows (JPEG): a 20-megapixel scan never sits whole in
    // memory for a picture the size of a window.
    const QSize target = fitting(size, box);
    const bool scaledWhileRead = target.isValid()
        && !(reader.transformation() & QImageIOHandler::TransformationRotate90)
        && reader.format() == "jpeg"; // the one format read at a smaller size, not whole
    // A sound picture larger than a decoder may take whole, in a format read only whole, is
    // said to be too large rather than tried and then called damaged.
    if (!scaledWhileRead && size.isValid()
        && qint64(size.width()) * size.height() * 4
            > qint64(QImageReader::allocationLimit()) * 1024 * 1024) {
        out.problem
            = u"الصورة أكبر من أن تُعرض (%1×%2 نقطة)."_s.arg(size.width()).arg(size.height());
        return out;
    }
    if (target.isValid() && !(reader.transformation() & QImageIOHandler::TransformationRotate90))
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull()) {
        out.problem = u"تعذرت قراءة الصورة؛ قد يكون الملف تالفاً."_s;
        return out;
    }
    if (image.size() != target && target.isValid())
        image = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    out.image = image;
    return out;
}

Drawn drawPdf(QIODevice &content, int page, QSize box)
{
    QPdfDocument document;
    Drawn out;
    document.load(&content);
    if (document.error() != QPdfDocument::Error::None) {
        out.problem = document.error() == QPdfDocument::Error::IncorrectPassword
            ? u"الملف محمي بكلمة مرور، فلا تمكن معاينته هنا."_s
            : u"تعذرت قراءة ملف PDF؛ قد يكون تالفاً."_s;
        return out;
    }
    out.pages = document.pageCount();
    if (page < 0 || page >= out.pages) {
        out.problem = u"تعذر عرض هذه الصفحة."_s;
        return out;
    }
    const QSize target = fitting(document.pagePointSize(page), box);
    QPdfDocumentRenderOptions options;
    options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
    QImage image = document.render(page, target, options);
    if (image.isNull()) {
        out.problem = u"تعذر عرض هذه الصفحة."_s;
        return out;
    }
    // Pages without a background of their own are drawn on paper, not on the window.
    QImage paper(image.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, image);
    painter.end();
    out.image = paper;
    return out;
}

} // namespace

Drawn draw(const QByteArray &content, bool pdf, int page, QSize box)
{
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    if (pdf || content.startsWith("%PDF")) return drawPdf(buffer, page, box);
    return drawImage(buffer, page, box);
}

} // namespace PagePicture
