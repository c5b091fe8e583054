/*
 * Builds one ReportDocument from an employee's row and the archived documents, and gives it out
 * either as PDF bytes or through the report service. Both ways use the same builder, so their
 * content cannot drift apart. The two detail tables take their fields from the lists the form
 * uses.
 */
#include "employee_file_report.h"

#include "data/date_text.h"
#include "employee_fields.h"
#include "reports/report_service.h"

using namespace Qt::StringLiterals;

namespace EmployeeFileReport {

ReportDocument document(const Row &employee, const Rows &documents)
{
    ReportDocument report;
    report.text(u"ملف الموظف: "_s + employee.text(u"fullName"_s), 18, true, Qt::AlignHCenter)
        .gap(14);
    report.heading(u"المعلومات الشخصية"_s)
        .gap(6)
        .keyValueTable(EmployeeFields::personalForm(), employee)
        .gap(14);
    report.heading(u"المعلومات الوظيفية"_s)
        .gap(6)
        .keyValueTable(EmployeeFields::jobForm(), employee)
        .gap(14);
    report.heading(u"الوثائق المؤرشفة"_s).gap(6);
    if (documents.isEmpty()) {
        report.text(u"لا توجد وثائق مؤرشفة."_s);
    } else {
        QList<QStringList> rows;
        // A NULL date reaches displayDate as no value, and a NULL number shows as a dash.
        for (const Row &d : documents)
            rows.append({displayDate(d.isNull(u"documentDate"_s)
                                 ? std::nullopt
                                 : std::optional<QString>(d.text(u"documentDate"_s))),
                d.isNull(u"documentNo"_s) ? u"—"_s : d.text(u"documentNo"_s),
                d.text(u"category"_s) + u" - "_s + d.text(u"title"_s)});
        report.table(rows);
    }
    return report;
}

QByteArray pdf(const Row &employee, const Rows &documents)
{
    return document(employee, documents).toPdf();
}

QString jobName(const Row &employee)
{
    return u"ملف_"_s + employee.text(u"fullName"_s) + u".pdf"_s;
}

QCoro::Task<> print(QWidget *context, Row employee, Rows documents)
{
    // Not a coroutine itself: the document is built at the call, before the task is returned.
    return ReportService::present(context, jobName(employee), document(employee, documents));
}

} // namespace EmployeeFileReport
