#include "report_service.h"

#include "core/theme.h"
#include "data/background.h"
#include "data/date_text.h"
#include "print_service.h"

#include <QCoroFuture>
#include <QPointer>
#include <QWidget>

using namespace Qt::StringLiterals;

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

// Grouped statistics ------------------------------------------------------------------------

ReportDocument ReportService::groupedReport(const QString &title, const Rows &rows)
{
    QList<QStringList> cells;
    cells.reserve(rows.size());
    for (const Row &row : rows)
        cells.append({QString::number(row.integer(u"count"_s).value_or(0)),
            row.isNull(u"name"_s) ? u"غير محدد"_s : row.text(u"name"_s)});
    ReportDocument report(ReportDocument::Orientation::Portrait, 28);
    report.text(u"تقرير "_s + title, 18, true, Qt::AlignHCenter)
        .gap(16)
        .table(cells, {}, {u"العدد"_s, title}, {.width = 0.5, .padding = 7});
    return report;
}

QString ReportService::groupedJobName(const QString &title)
{
    return u"تقرير_"_s + title + u".pdf"_s;
}

QCoro::Task<> ReportService::printGroupedReport(QWidget *page, QString title, Rows rows)
{
    return present(page, groupedJobName(title), groupedReport(title, rows));
}

// Lists -------------------------------------------------------------------------------------

ReportDocument ReportService::listReport(const QString &title, const QString &subtitle,
    const QStringList &header, const QList<QStringList> &cells, const QList<qreal> &widths)
{
    ReportDocument report(ReportDocument::Orientation::Landscape, 24);
    report.text(title, 18, true, Qt::AlignHCenter)
        .gap(4)
        .text(subtitle, 11, false, Qt::AlignHCenter)
        .gap(12)
        .table(cells, widths, header, {.width = 0.4, .padding = 5});
    return report;
}

QCoro::Task<> ReportService::printList(QWidget *page, QString title, QString subtitle,
    QStringList header, QList<QStringList> cells, QList<qreal> widths)
{
    const QString job = title + u".pdf"_s;
    return present(page, job, listReport(title, subtitle, header, cells, widths));
}

// Registers ---------------------------------------------------------------------------------

namespace {

QString titleOf(bool isIncoming)
{
    return isIncoming ? u"تقرير الكتب الواردة"_s : u"تقرير الكتب الصادرة"_s;
}

QString orDash(const Row &row, const QString &column)
{
    return row.isNull(column) ? u"—"_s : row.text(column);
}

} // namespace

ReportDocument ReportService::booksReport(bool isIncoming, const Rows &rows)
{
    const QString entity = isIncoming ? u"fromEntity"_s : u"toEntity"_s;
    QList<QStringList> cells;
    cells.reserve(rows.size());
    // From left to right, so the book number stands at the right edge where reading starts.
    for (const Row &row : rows)
        cells.append({orDash(row, u"status"_s), orDash(row, u"subject"_s), orDash(row, entity),
            displayDate(row.isNull(u"bookDate"_s)
                    ? std::nullopt
                    : std::optional<QString>(row.text(u"bookDate"_s))),
            orDash(row, u"bookNo"_s)});
    const QStringList header = {u"الحالة"_s, u"الموضوع"_s,
        isIncoming ? u"الجهة المرسلة"_s : u"الجهة المرسل إليها"_s, u"التاريخ"_s, u"رقم الكتاب"_s};
    ReportDocument report(ReportDocument::Orientation::Landscape, 24);
    report.text(titleOf(isIncoming), 18, true, Qt::AlignHCenter)
        .gap(14)
        .table(cells, {1.0, 1.0, 1.8, 3.0, 1.1}, header, {.width = 0.4, .padding = 5});
    return report;
}

QString ReportService::booksJobName(bool isIncoming)
{
    return titleOf(isIncoming) + u".pdf"_s;
}

QCoro::Task<> ReportService::printBooks(QWidget *page, bool isIncoming, Rows rows)
{
    return present(page, booksJobName(isIncoming), booksReport(isIncoming, rows));
}
