#include "report_service.h"

#include "core/theme.h"
#include "data/background.h"
#include "data/date_text.h"
#include "personnel/employee_fields.h"
#include "print_service.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCoroFuture>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

constexpr qreal pageMargin = 24;
constexpr qreal lineWidth = 0.4;
constexpr qreal cellPadding = 5;

QTextBlockFormat rtlBlock(Qt::Alignment alignment = Qt::AlignRight)
{
    QTextBlockFormat block;
    block.setLayoutDirection(Qt::RightToLeft);
    block.setAlignment(alignment | Qt::AlignAbsolute);
    return block;
}

void gap(QTextCursor &cursor, qreal points)
{
    QTextBlockFormat block = rtlBlock();
    block.setTopMargin(0);
    block.setBottomMargin(0);
    block.setLineHeight(points, QTextBlockFormat::FixedHeight);
    cursor.insertBlock(block, ReportService::_rtlText(false, 1));
}

void text(QTextCursor &cursor, const QString &content, bool bold, qreal size,
    Qt::Alignment alignment = Qt::AlignRight)
{
    cursor.insertBlock(rtlBlock(alignment), ReportService::_rtlText(bold, size));
    cursor.insertText(content, ReportService::_rtlText(bold, size));
}

QTextTableFormat tableFormat(const QList<QTextLength> &widths)
{
    QTextTableFormat format;
    // The lines belong to the cells (see cell()); collapsed, neighbours share one line.
    format.setBorder(0);
    format.setBorderCollapse(true);
    format.setCellSpacing(0);
    format.setCellPadding(cellPadding);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setColumnWidthConstraints(widths);
    // Cells go from left to right as given; each text inside runs right to left.
    format.setLayoutDirection(Qt::LeftToRight);
    return format;
}

void cell(QTextTable *table, int row, int column, const QString &content, bool bold)
{
    // Each cell draws its right and bottom lines, the first row and column also their top and
    // left ones, so every line is drawn exactly once.
    QTextTableCell tableCell = table->cellAt(row, column);
    QTextTableCellFormat format = tableCell.format().toTableCellFormat();
    format.setRightBorder(lineWidth);
    format.setBottomBorder(lineWidth);
    format.setTopBorder(row == 0 ? lineWidth : 0);
    format.setLeftBorder(column == 0 ? lineWidth : 0);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderBrush(Theme::colors().ink);
    format.setPadding(cellPadding);
    tableCell.setFormat(format);
    QTextCursor c = tableCell.firstCursorPosition();
    c.setBlockFormat(rtlBlock());
    c.insertText(content, ReportService::_rtlText(bold, 11));
}

QString valueText(const Row &row, const EmployeeFields::Line &line)
{
    if (line.date)
        return displayDate(
            row.isNull(line.column) ? std::nullopt : std::optional<QString>(row.text(line.column)));
    return row.text(line.column);
}

// The title, then a two-column table: the value at the left (2.0 parts), the label at the right
// (1.2 parts); "—" for a NULL or blank value.
void section(QTextCursor &cursor, const QString &title, const Row &employee,
    const QList<EmployeeFields::Line> &lines)
{
    text(cursor, title, true, 15);
    gap(cursor, 6);
    QTextTable *table = cursor.insertTable(int(lines.size()), 2,
        tableFormat({QTextLength(QTextLength::PercentageLength, 100 * 2.0 / 3.2),
            QTextLength(QTextLength::PercentageLength, 100 * 1.2 / 3.2)}));
    for (int i = 0; i < lines.size(); ++i) {
        const QString value = valueText(employee, lines[i]).trimmed();
        cell(table, i, 0, value.isEmpty() ? u"—"_s : value, false);
        cell(table, i, 1, lines[i].label, true);
    }
    cursor.movePosition(QTextCursor::End);
    gap(cursor, 14);
}

QByteArray render(QTextDocument &document)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setCreator(u"Mizfar"_s);
    // One device pixel is one point, so sizes, gaps and lines are in points throughout.
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
        QMarginsF(pageMargin, pageMargin, pageMargin, pageMargin), QPageLayout::Point));
    const QRectF page = writer.pageLayout().paintRectPoints();
    document.documentLayout()->setPaintDevice(&writer);
    document.setPageSize(page.size());
    QPainter painter(&writer);
    const int pages = document.pageCount();
    for (int i = 0; i < pages; ++i) {
        if (i > 0) writer.newPage();
        painter.save();
        const QRectF clip(0, i * page.height(), page.width(), page.height());
        painter.translate(0, -clip.top());
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = clip;
        context.palette.setColor(QPalette::Text, Theme::colors().ink);
        painter.setClipRect(clip);
        document.documentLayout()->draw(&painter, context);
        painter.restore();
    }
    painter.end();
    return bytes;
}

} // namespace

QTextCharFormat ReportService::_rtlText(bool isBold, qreal size)
{
    QTextCharFormat format;
    QFont font(Theme::reportFontFamily());
    font.setPointSizeF(size);
    font.setBold(isBold);
    format.setFont(font);
    format.setForeground(Theme::colors().ink);
    return format;
}

QString ReportService::employeeJobName(const Row &employee)
{
    return u"ملف_"_s + employee.text(u"fullName"_s) + u".pdf"_s;
}

QByteArray ReportService::employeePdf(const Row &employee, const Rows &documents)
{
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(_rtlText().font());
    QTextOption option = document.defaultTextOption();
    option.setTextDirection(Qt::RightToLeft);
    document.setDefaultTextOption(option);
    QTextCursor cursor(&document);
    cursor.setBlockFormat(rtlBlock(Qt::AlignHCenter));
    cursor.insertText(u"ملف الموظف: "_s + employee.text(u"fullName"_s), _rtlText(true, 18));
    gap(cursor, 14);
    section(cursor, u"المعلومات الشخصية"_s, employee, EmployeeFields::personalReport());
    section(cursor, u"المعلومات الوظيفية"_s, employee, EmployeeFields::jobReport());
    text(cursor, u"الوثائق المؤرشفة"_s, true, 15);
    gap(cursor, 6);
    if (documents.isEmpty()) {
        text(cursor, u"لا توجد وثائق مؤرشفة."_s, false, 11);
    } else {
        QTextTable *table = cursor.insertTable(int(documents.size()), 3, tableFormat({}));
        for (int i = 0; i < documents.size(); ++i) {
            const Row &d = documents[i];
            cell(table, i, 0,
                displayDate(d.isNull(u"documentDate"_s)
                        ? std::nullopt
                        : std::optional<QString>(d.text(u"documentDate"_s))),
                false);
            cell(table, i, 1, d.isNull(u"documentNo"_s) ? u"—"_s : d.text(u"documentNo"_s), false);
            cell(table, i, 2, d.text(u"category"_s) + u" - "_s + d.text(u"title"_s), false);
        }
    }
    return render(document);
}

QCoro::Task<> ReportService::printEmployee(QWidget *context, Row employee, Rows documents)
{
    // The faces are registered on the UI thread before the layout runs on a worker.
    Theme::reportFontFamily();
    QPointer<QWidget> page(context);
    const QByteArray pdf = co_await Background::run(
        [employee, documents]() { return employeePdf(employee, documents); });
    // The page that asked may have closed while the document was laid out.
    if (!page) co_return;
    PrintService *service = PrintService::current();
    co_await service->present(page, employeeJobName(employee), pdf);
}
