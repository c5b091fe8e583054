/*
 * Builds the printed reports as plain ReportDocument descriptions and sends them through one path
 * to the print service. The report functions only turn rows into text cells, putting a fixed text
 * or a zero where a value is missing. The print functions build the document at once from what
 * they are given and return the task of present(), which lays it out on a worker and then shows
 * it. Table columns are listed from left to right everywhere, so the last column is the one an
 * Arabic reader meets first.
 */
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
    // The raw pointer would dangle if the page were deleted during the wait below; the guard turns
    // null instead, and that is tested before the page is used again.
    QPointer<QWidget> guard(page);
    // The document is moved into the task, so the worker owns its own description and shares
    // nothing with the page that asked for the print.
    const QByteArray pdf
        = co_await Background::run([document = std::move(document)]() { return document.toPdf(); });
    // The page that asked may have closed while the document was laid out.
    if (!guard) co_return;
    co_await PrintService::current()->present(guard, std::move(jobName), pdf);
}

// Grouped statistics ------------------------------------------------------------------------

ReportDocument ReportService::groupedReport(const QString &title, const Rows &rows)
{
    // Count first and name second puts the name at the right edge. A null name is the group of
    // employees without a value in the field and gets a label of its own.
    QList<QStringList> cells;
    cells.reserve(rows.size());
    for (const Row &row : rows)
        cells.append({QString::number(row.integer(u"count"_s).value_or(0)),
            row.isNull(u"name"_s) ? u"غير محدد"_s : row.text(u"name"_s)});
    // No widths are given, so the table measures its texts and shares out the page. On A4 with
    // margins of 28 about 539 points remain: columns that ask for 50 and 150 points get about 135
    // and 404.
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

// Not a coroutine itself: the report is finished before present() is entered, so nothing refers to
// `title` or `rows` once the layout is waiting.
QCoro::Task<> ReportService::printGroupedReport(QWidget *page, QString title, Rows rows)
{
    return present(page, groupedJobName(title), groupedReport(title, rows));
}

// Lists -------------------------------------------------------------------------------------

ReportDocument ReportService::listReport(const QString &title, const QString &subtitle,
    const QStringList &header, const QList<QStringList> &cells, const QList<qreal> &widths)
{
    // `header`, `cells` and `widths` must agree in order. When the number of widths differs from
    // the number of headings, the table ignores them and fits the columns to their content.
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

// Needs 13 entries in `year.months`, twelve months and then the letters without a date, and at
// least 12 names, since both are read with at().
ReportDocument ReportService::letterYearReport(
    const LetterYear &year, const QStringList &monthNames, const QString &speed)
{
    QList<QStringList> months;
    LetterYear::Month total;
    // From left to right: the counts, then the month at the right edge.
    for (int m = 0; m < 13; ++m) {
        const LetterYear::Month &month = year.months.at(m);
        // The undated row appears only when it has something to count, while a month without
        // letters keeps its row of zeros. The table therefore has 13 rows with the closing total,
        // or 14 with undated letters.
        if (m == 12 && month.incoming + month.outgoing + month.answered == 0) continue;
        months.append({QString::number(month.answered), QString::number(month.outgoing),
            QString::number(month.incoming), m < 12 ? monthNames.at(m) : u"بلا تاريخ"_s});
        if (m < 12) {
            total.incoming += month.incoming;
            total.outgoing += month.outgoing;
            total.answered += month.answered;
        }
    }
    months.append({QString::number(total.answered), QString::number(total.outgoing),
        QString::number(total.incoming), u"مجموع السنة"_s});
    // The month column takes 1.6 of 4.6 parts, about 187 of the 539 points, and each count column
    // about 117.
    ReportDocument report(ReportDocument::Orientation::Portrait, 28);
    report.text(u"تقرير الكتب لسنة %1"_s.arg(year.year), 18, true, Qt::AlignHCenter)
        .gap(14)
        .heading(u"الكتب في كل شهر"_s, 13)
        .gap(6)
        .table(months, {1.0, 1.0, 1.0, 1.6},
            {u"أُجيب عنها"_s, u"الصادرة"_s, u"الواردة"_s, u"الشهر"_s}, {.width = 0.5, .padding = 5})
        .gap(14)
        .heading(u"سرعة الرد على الكتب الواردة"_s, 13)
        .gap(4)
        .text(speed, 11)
        .gap(14)
        .heading(u"الكتب التي تأخر الرد عليها"_s, 13)
        .gap(6);
    // The heading is already in the document, so a year without late letters gets a sentence under
    // it in place of a table with no rows.
    if (year.late.isEmpty()) {
        report.text(u"لم يتأخر الرد على أي كتاب له موعد رد في هذه السنة."_s, 11);
        return report;
    }
    // `repliedOn` is tested for null before it is formatted, because a letter still waiting for
    // its answer is listed here too. A missing `daysLate` counts as 0.
    QList<QStringList> late;
    for (const Row &row : year.late)
        late.append({FollowUp::late(int(row.integer(u"daysLate"_s).value_or(0))),
            row.isNull(u"repliedOn"_s) ? u"لم يُرد بعد"_s : displayDate(row.text(u"repliedOn"_s)),
            displayDate(row.text(u"replyDue"_s)), row.text(u"subject"_s), row.text(u"bookNo"_s)});
    // The subject is the longest text and takes 3.0 of 7.5 parts, two fifths of the width; longer
    // subjects wrap inside the cell.
    report.table(late, {1.2, 1.1, 1.1, 3.0, 1.1},
        {u"التأخر"_s, u"تاريخ الرد"_s, u"موعد الرد"_s, u"الموضوع"_s, u"رقم الكتاب"_s},
        {.width = 0.4, .padding = 5});
    return report;
}

// Registers ---------------------------------------------------------------------------------

namespace {

// Serves as both the heading and the file name, so the two cannot drift apart.
QString titleOf(bool isIncoming)
{
    return isIncoming ? u"تقرير الكتب الواردة"_s : u"تقرير الكتب الصادرة"_s;
}

// Only a null becomes a dash; an empty text stays an empty cell.
QString orDash(const Row &row, const QString &column)
{
    return row.isNull(column) ? u"—"_s : row.text(column);
}

} // namespace

ReportDocument ReportService::booksReport(bool isIncoming, const Rows &rows)
{
    // The same flag picks the column read here and the heading of that column below, so senders
    // stand under the sender heading and recipients under the other.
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
    // Must keep the order in which the cells are appended above, because the table pairs headings
    // and cells by position alone.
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
