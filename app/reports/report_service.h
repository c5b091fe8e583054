#pragma once

#include "data/row.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

class QTextCursor;
class QTextCharFormat;
class QWidget;

// The program's printouts: Arabic PDFs laid out off the UI thread and handed to the print
// service, which previews, prints and saves them.
class ReportService
{
public:
    // Builds the employee's file with the documents as given and presents it.
    static QCoro::Task<> printEmployee(QWidget *context, Row employee, Rows documents);

    // The employee file as PDF bytes. Safe to call off the UI thread once fonts are loaded.
    static QByteArray employeePdf(const Row &employee, const Rows &documents);
    static QString employeeJobName(const Row &employee);

    // One right-to-left run of report text in Noto Naskh Arabic.
    static QTextCharFormat _rtlText(bool isBold = false, qreal size = 11);
};
