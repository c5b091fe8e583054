#pragma once

#include "data/row.h"
#include "reports/report_document.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

class QWidget;

// The employee's printed file: the name, the personal and the job details as labelled tables,
// then the archived documents.
namespace EmployeeFileReport {

ReportDocument document(const Row &employee, const Rows &documents);
// The PDF bytes; off the UI thread once the report fonts are registered.
QByteArray pdf(const Row &employee, const Rows &documents);
QString jobName(const Row &employee);
// Builds the file with the documents as given and presents it.
QCoro::Task<> print(QWidget *context, Row employee, Rows documents);

} // namespace EmployeeFileReport
