#pragma once

#include "data/follow_up.h"
#include "data/row.h"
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

    // Counts of employees by one field: "تقرير <title>" over a table of count and name, the
    // rows (`name`, `count`) in the order given.
    static ReportDocument groupedReport(const QString &title, const Rows &rows);
    static QString groupedJobName(const QString &title);
    static QCoro::Task<> printGroupedReport(QWidget *page, QString title, Rows rows);

    // A list as a page shows it: the title, a line under it (the day it was made), and one
    // table row per entry; `header`, `cells` and `widths` from left to right.
    static ReportDocument listReport(const QString &title, const QString &subtitle,
        const QStringList &header, const QList<QStringList> &cells, const QList<qreal> &widths);
    static QCoro::Task<> printList(QWidget *page, QString title, QString subtitle,
        QStringList header, QList<QStringList> cells, QList<qreal> widths);

    // A year of the registers as the year's report shows it: the letters per month (with
    // `monthNames`), the reply speed as `speed` says it, and the letters answered late.
    static ReportDocument letterYearReport(
        const LetterYear &year, const QStringList &monthNames, const QString &speed);

    // A register's letters as they are listed, one line each, on A4 turned sideways.
    static ReportDocument booksReport(bool isIncoming, const Rows &rows);
    static QString booksJobName(bool isIncoming);
    static QCoro::Task<> printBooks(QWidget *page, bool isIncoming, Rows rows);
};
