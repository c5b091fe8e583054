#pragma once

#include "report_document.h"

#include <QCoroTask>
#include <QString>

class QWidget;

// The program's printouts: a report document laid out off the UI thread and handed to the
// print service, which previews, prints and saves it.
class ReportService
{
public:
    // Lays `document` out on a worker and presents the PDF under the job name, unless `page`
    // went away meanwhile (then nothing is shown). A layout error reaches the caller.
    static QCoro::Task<> present(QWidget *page, QString jobName, ReportDocument document);
};
