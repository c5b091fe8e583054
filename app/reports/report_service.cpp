#include "report_service.h"

#include "core/theme.h"
#include "data/background.h"
#include "print_service.h"

#include <QCoroFuture>
#include <QPointer>
#include <QWidget>

QCoro::Task<> ReportService::present(QWidget *page, QString jobName, ReportDocument document)
{
    // The faces are registered on the UI thread before the layout runs on a worker.
    Theme::reportFontFamily();
    QPointer<QWidget> guard(page);
    const QByteArray pdf
        = co_await Background::run([document = std::move(document)]() { return document.toPdf(); });
    // The page that asked may have closed while the document was laid out.
    if (!guard) co_return;
    co_await PrintService::current()->present(guard, std::move(jobName), pdf);
}
