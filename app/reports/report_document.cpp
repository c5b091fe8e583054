#include "report_document.h"

#include "core/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

using namespace Qt::StringLiterals;

namespace {

// One right-to-left run of report text in Noto Naskh Arabic.
QTextCharFormat runFormat(bool bold, qreal size)
{
    QTextCharFormat format;
    QFont font(Theme::reportFontFamily());
    font.setPointSizeF(size);
    font.setBold(bold);
    format.setFont(font);
    format.setForeground(Theme::colors().ink);
    return format;
}

QTextBlockFormat rtlBlock(Qt::Alignment alignment = Qt::AlignRight)
{
    QTextBlockFormat block;
    block.setLayoutDirection(Qt::RightToLeft);
    block.setAlignment(alignment | Qt::AlignAbsolute);
    return block;
}

void insertGap(QTextCursor &cursor, qreal points)
{
    QTextBlockFormat block = rtlBlock();
    block.setTopMargin(0);
    block.setBottomMargin(0);
    block.setLineHeight(points, QTextBlockFormat::FixedHeight);
    cursor.insertBlock(block, runFormat(false, 1));
}

void insertLine(QTextCursor &cursor, const QString &content, bool bold, qreal size,
    Qt::Alignment alignment = Qt::AlignRight)
{
    cursor.insertBlock(rtlBlock(alignment), runFormat(bold, size));
    cursor.insertText(content, runFormat(bold, size));
}

using TableLines = ReportDocument::TableLines;

QTextTableFormat tableFormat(const QList<QTextLength> &widths, TableLines lines)
{
    QTextTableFormat format;
    // The lines belong to the cells (see cell()); collapsed, neighbours share one line.
    format.setBorder(0);
    format.setBorderCollapse(true);
    format.setCellSpacing(0);
    format.setCellPadding(lines.padding);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setColumnWidthConstraints(widths);
    // Cells go from left to right as given; each text inside runs right to left.
    format.setLayoutDirection(Qt::LeftToRight);
    return format;
}

void cell(
    QTextTable *table, int row, int column, const QString &content, bool bold, TableLines lines)
{
    const qreal lineWidth = lines.width;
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
    format.setPadding(lines.padding);
    tableCell.setFormat(format);
    QTextCursor c = tableCell.firstCursorPosition();
    c.setBlockFormat(rtlBlock());
    c.insertText(content, runFormat(bold, 11));
}

QByteArray render(QTextDocument &document, QPageLayout::Orientation orientation, qreal margin)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setCreator(u"Mizfar"_s);
    // One device pixel is one point, so sizes, gaps and lines are in points throughout.
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), orientation,
        QMarginsF(margin, margin, margin, margin), QPageLayout::Point));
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

ReportDocument::ReportDocument(Orientation orientation, qreal margin)
    : _orientation(orientation)
    , _margin(margin)
{ }

ReportDocument &ReportDocument::text(
    const QString &content, qreal size, bool bold, Qt::Alignment alignment)
{
    Block block;
    block.content = content;
    block.size = size;
    block.bold = bold;
    block.alignment = alignment;
    _blocks.append(std::move(block));
    return *this;
}

ReportDocument &ReportDocument::gap(qreal points)
{
    Block block;
    block.kind = Block::Kind::Gap;
    block.size = points;
    _blocks.append(std::move(block));
    return *this;
}

ReportDocument &ReportDocument::keyValueTable(
    const QList<KeyValue> &lines, qreal valueParts, qreal labelParts)
{
    Block block;
    block.kind = Block::Kind::Table;
    block.widths = {valueParts, labelParts};
    for (const auto &[label, value] : lines) {
        const QString shown = value.trimmed();
        block.rows.append({shown.isEmpty() ? u"—"_s : shown, label});
    }
    // The labels are the bold column.
    block.bold = true;
    _blocks.append(std::move(block));
    return *this;
}

ReportDocument &ReportDocument::keyValueTable(const QList<FieldDefinition> &fields, const Row &row)
{
    QList<KeyValue> lines;
    for (const FieldDefinition &field : FieldDefinitions::inView(fields, FieldDefinition::Report))
        lines.append(
            {field.labelIn(FieldDefinition::Report), FieldDefinitions::shownValue(field, row)});
    return keyValueTable(lines);
}

ReportDocument &ReportDocument::table(const QList<QStringList> &rows, const QList<qreal> &widths,
    const QStringList &header, TableLines lines)
{
    Block block;
    block.kind = Block::Kind::Table;
    block.rows = rows;
    block.widths = widths;
    block.header = header;
    block.lines = lines;
    _blocks.append(std::move(block));
    return *this;
}

QByteArray ReportDocument::toPdf() const
{
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(runFormat(false, 11).font());
    QTextOption option = document.defaultTextOption();
    option.setTextDirection(Qt::RightToLeft);
    document.setDefaultTextOption(option);
    QTextCursor cursor(&document);
    bool first = true;
    for (const Block &block : _blocks) {
        switch (block.kind) {
        case Block::Kind::Text:
            if (first) {
                // The document's own first block: no empty line above the first text.
                cursor.setBlockFormat(rtlBlock(block.alignment));
                cursor.insertText(block.content, runFormat(block.bold, block.size));
            } else {
                insertLine(cursor, block.content, block.bold, block.size, block.alignment);
            }
            break;
        case Block::Kind::Gap:
            insertGap(cursor, block.size);
            break;
        case Block::Kind::Table: {
            const int headerRows = block.header.isEmpty() ? 0 : 1;
            const int rowCount = int(block.rows.size()) + headerRows;
            const int columns = int(block.header.isEmpty()
                    ? (block.rows.isEmpty() ? 0 : block.rows.first().size())
                    : block.header.size());
            if (rowCount == 0 || columns == 0) break;
            qreal total = 0;
            for (qreal w : block.widths)
                total += w;
            QList<QTextLength> widths;
            for (qreal w : block.widths)
                widths.append(QTextLength(QTextLength::PercentageLength, 100 * w / total));
            QTextTable *table
                = cursor.insertTable(rowCount, columns, tableFormat(widths, block.lines));
            for (int c = 0; c < headerRows * columns; ++c)
                cell(table, 0, c, block.header.at(c), true, block.lines);
            for (int r = 0; r < block.rows.size(); ++r) {
                const QStringList &cells = block.rows.at(r);
                // In a key-value table the last column holds the labels, in bold.
                for (int c = 0; c < columns; ++c)
                    cell(table, r + headerRows, c, cells.value(c), block.bold && c == columns - 1,
                        block.lines);
            }
            cursor.movePosition(QTextCursor::End);
            break;
        }
        }
        first = false;
    }
    return render(document,
        _orientation == Orientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
        _margin);
}
