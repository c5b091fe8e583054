/*
 * Shows a finished PDF in a dialog from which it can be printed or saved. Callers reach it through
 * the current PrintService, which is the preview unless set has put another in its place. The
 * dialog keeps the bytes: the view and the printer draw from the document loaded from them, while
 * saving writes the bytes themselves. Printing and saving are coroutines, and after each wait they
 * check that the dialog still exists before using it.
 */
#include "print_preview.h"

#include "core/async.h"
#include "core/button.h"
#include "core/icons.h"
#include "core/message_bar.h"
#include "core/modal_overlay.h"
#include "core/platform.h"
#include "core/theme.h"
#include "data/app_error.h"
#include "data/background.h"
#include "data/date_text.h"
#include "data/safe_file.h"

#include <QCoroFuture>
#include <QDir>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// A static inside a function is made at first use, so it does not depend on the start-up order of
// other globals. It is returned by reference so that set can replace what it holds.
std::shared_ptr<PrintService> &service()
{
    static std::shared_ptr<PrintService> s = std::make_shared<PreviewPrintService>();
    return s;
}
} // namespace

// The pointer is never null, but it is not an owner: a later set may destroy the service, so fetch
// it anew for each use.
PrintService *PrintService::current()
{
    return service().get();
}

// Null brings the preview back, which keeps current from ever returning null.
void PrintService::set(std::shared_ptr<PrintService> s)
{
    service() = s ? std::move(s) : std::make_shared<PreviewPrintService>();
}

// The name and the bytes are taken by value because a coroutine can outlive the caller's
// temporaries.
QCoro::Task<> PreviewPrintService::present(QWidget *context, QString jobName, QByteArray pdf)
{
    co_await ModalOverlay::run(context, new PrintPreview(std::move(jobName), std::move(pdf)));
}

PrintPreview::PrintPreview(QString jobName, QByteArray pdf, QWidget *parent)
    : DialogCard(u"معاينة الطباعة"_s, parent)
    , _jobName(std::move(jobName))
    , _pdf(std::move(pdf))
    , _document(new QPdfDocument(this))
    , _view(new QPdfView)
{
    setObjectName(u"printPreview"_s);
    setMaximumCardWidth(1000);
    // QBuffer refuses new data while open, so the order is data, open, load. The document reads
    // from the buffer and does not own it, which is why the buffer is a member and not a local.
    _buffer.setData(_pdf);
    _buffer.open(QIODevice::ReadOnly);
    _document->load(&_buffer);
    _view->setDocument(_document);
    _view->setPageMode(QPdfView::PageMode::MultiPage);
    _view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    // The view scrolls: on a low window (a laptop at 125 %) it gives up height to the buttons
    // rather than run under them.
    _view->setMinimumSize(320, 160);
    _view->setStyleSheet(u"QPdfView { background: %1; border: none; }"_s.arg(
        Theme::colors().previewBackground.name()));
    content()->addWidget(_view, 1);

    const Theme::Colors &c = Theme::colors();
    addButton(u"إغلاق"_s, DialogResult::Cancelled, u"text"_s)->setObjectName(u"closeButton"_s);
    auto *save = new Button(Icons::icon(u"save_alt"_s, c.primary), u"حفظ PDF"_s);
    save->setObjectName(u"savePdfButton"_s);
    addActionButton(save);
    auto *print = new Button(Icons::icon(u"print"_s, c.onPrimary), u"طباعة"_s);
    print->setObjectName(u"printButton"_s);
    print->setProperty("variant", u"filled"_s);
    addActionButton(print);
    connect(print, &QPushButton::clicked, this, [this]() { launch(printDocument(), u"print"_s); });
    connect(save, &QPushButton::clicked, this, [this]() { launch(saveDocument(), u"save PDF"_s); });
}

QSize PrintPreview::sizeHint() const
{
    return {900, 2000}; // as much of the window as it may have
}

// The dialog is a child of the preview and can vanish with it during the wait, hence a QPointer
// for each. Nothing of the preview is used until `self` has been checked.
QCoro::Task<> PrintPreview::printDocument()
{
    QPointer<PrintPreview> self(this);
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(_jobName);
    printer->setFromTo(1, _document->pageCount());
    QPointer<QPrintDialog> dialog = new QPrintDialog(printer.get(), this);
    dialog->setWindowTitle(u"طباعة"_s);
    const int result = co_await runDialog(dialog);
    if (dialog) dialog->deleteLater();
    if (!self || result != QDialog::Accepted) co_return;
    // Every page of the very document the preview shows, at the printer's resolution.
    QPainter painter;
    if (!painter.begin(printer.get())) {
        showSnack(this, u"تعذرت الطباعة: تعذر الاتصال بالطابعة."_s, true);
        co_return;
    }
    for (int page = 0; page < _document->pageCount(); ++page) {
        // begin has already opened the first sheet, so a document of three pages calls newPage
        // twice; one call more would add a blank sheet.
        if (page > 0) printer->newPage();
        const QRect target = painter.viewport();
        const QSizeF points = _document->pagePointSize(page);
        // Only the proportions of the page size in points matter here. A page of 595 × 842 in an
        // area of 4800 × 6800 is limited by its width and becomes 4800 × 6793, drawn from the top
        // left corner.
        const QSize pixels = points.scaled(target.size(), Qt::KeepAspectRatio).toSize();
        const QImage image = _document->render(page, pixels);
        painter.drawImage(QRect(target.topLeft(), pixels), image);
    }
    painter.end();
}

// A cancelled choice ends quietly, a missing save dialog throws, and a failed write is shown in
// the bar.
QCoro::Task<> PrintPreview::saveDocument()
{
    QPointer<PrintPreview> self(this);
    SaveDialog *chooser = Platform::saveDialog();
    if (!chooser) throw AppError::exception(u"no save dialog is registered"_s);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const std::optional<QString> path = co_await chooser->chooseSavePath(
        this, u"حفظ PDF"_s, QDir(folder).filePath(_jobName), u"ملفات PDF (*.pdf)"_s, u"pdf"_s);
    if (!self || !path) co_return;
    // The background task gets its own path and bytes and nothing of the dialog, so closing the
    // preview during the write does not disturb it. QByteArray shares its data, so the copy is
    // cheap.
    const QByteArray bytes = _pdf;
    QString failure;
    try {
        co_await Background::run([target = *path, bytes]() { SafeFile::write(target, bytes); });
    } catch (const std::exception &e) {
        // The reason is only kept here; it is shown after the check that the preview is still
        // there to show it.
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    // Where it went is said, to be found again or copied; the bar keeps the path left to
    // right.
    if (failure.isEmpty())
        showLastingSnack(
            this, u"تم حفظ الملف في "_s + isolatedPath(*path), QDir::toNativeSeparators(*path));
    else
        showSnack(this, u"تعذر حفظ الملف: "_s + failure, true);
}
