#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// A PDF as a reader sees it: its pages, its text in logical order, and page 1 drawn.
struct PdfText
{
    int pages = 0;
    QString text;
    QString title; // the document's own title, as a viewer shows it in its title bar
    QImage firstPage;

    // Reads the bytes back with poppler's pdftotext, an independent reader.
    static PdfText read(const QByteArray &pdf);
    // When MIZFAR_SHOTS names a folder, saves the PDF there to be looked at.
    static void keep(const QByteArray &pdf, const QString &name);
};
