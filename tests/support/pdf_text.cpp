#include "pdf_text.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPdfDocument>
#include <QProcess>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

PdfText PdfText::read(const QByteArray &pdf)
{
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    PdfText out;
    out.pages = document.pageCount();
    out.title = document.metaData(QPdfDocument::MetaDataField::Title).toString();
    // pdftotext keeps each line in logical order. The writer stores shaped Arabic as
    // presentation forms: NFKC gives the letters back, except lam and alef drawn as one
    // ligature, so checks avoid those pairs.
    QProcess reader;
    reader.start(u"pdftotext"_s, {u"-"_s, u"-"_s});
    reader.waitForStarted();
    reader.write(pdf);
    reader.closeWriteChannel();
    reader.waitForFinished(30000);
    out.text = QString::fromUtf8(reader.readAllStandardOutput())
                   .normalized(QString::NormalizationForm_KC);
    out.text.remove(QRegularExpression(u"[\\x{202A}-\\x{202E}]"_s));
    if (out.pages > 0) {
        const QSizeF size = document.pagePointSize(0);
        out.firstPage = document.render(0, size.toSize());
    }
    return out;
}

void PdfText::keep(const QByteArray &pdf, const QString &name)
{
    const QByteArray folder = qgetenv("MIZFAR_SHOTS");
    if (folder.isEmpty()) return;
    QFile f(QDir(QString::fromLocal8Bit(folder)).filePath(name));
    if (f.open(QIODevice::WriteOnly)) f.write(pdf);
}
