#pragma once

#include "core/dialog_card.h"
#include "print_service.h"

#include <QBuffer>
#include <QCoroTask>

class QPdfDocument;
class QPdfView;

// The preview of a PDF: its pages as they will print, with "طباعة", "حفظ PDF" and "إغلاق".
class PrintPreview : public DialogCard
{
    Q_OBJECT

public:
    PrintPreview(QString jobName, QByteArray pdf, QWidget *parent = nullptr);

    QCoro::Task<> printDocument();
    QCoro::Task<> saveDocument();
    QPdfDocument *document() const { return _document; }

    QSize sizeHint() const override;
    // As high as the window lets it be, whatever its width: the card's wrapped title would
    // otherwise size it to the few lines of its own content.
    bool hasHeightForWidth() const override { return false; }

private:
    QString _jobName;
    QByteArray _pdf;
    QBuffer _buffer;
    QPdfDocument *_document;
    QPdfView *_view;
};

// The print service of the program: the preview over the window.
class PreviewPrintService : public PrintService
{
public:
    QCoro::Task<> present(QWidget *context, QString jobName, QByteArray pdf) override;
};
