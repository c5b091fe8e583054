#include "report_document.h"

#include "arabic_forms.h"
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
    cursor.insertText(ArabicForms::forPrint(content), runFormat(bold, size));
}

using TableLines = ReportDocument::TableLines;

// A laid-out table and the lines to draw around its cells.
struct RuledTable
{
    QTextTable *table;
    TableLines lines;
};

QTextTableFormat tableFormat(const QList<QTextLength> &widths, TableLines lines)
{
    QTextTableFormat format;
    // The lines are drawn over the laid-out table by drawRules(), page by page: Qt's own cell
    // borders leave a table continued on a new page open at the top and cost more than the
    // text itself. The space they take is kept as the table's border, so the text stays put.
    format.setBorder(lines.width);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_None);
    format.setBorderCollapse(true);
    format.setCellSpacing(0);
    format.setCellPadding(lines.padding);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setColumnWidthConstraints(widths);
    // Cells go from left to right as given; each text inside runs right to left.
    format.setLayoutDirection(Qt::LeftToRight);
    return format;
}

void cell(QTextTable *table, int row, int column, const QString &content, bool bold)
{
    QTextCursor c = table->cellAt(row, column).firstCursorPosition();
    c.setBlockFormat(rtlBlock());
    c.insertText(ArabicForms::forPrint(content), runFormat(bold, 11));
}

// Where a table's rows and columns lie once laid out, in document coordinates.
struct Grid
{
    QList<qreal> columns; // the x of every column edge, left to right
    QList<std::pair<qreal, qreal>> rows; // top and bottom of every row
    QList<std::pair<qreal, qreal>> text; // top and bottom of every row's text
};

Grid gridOf(QAbstractTextDocumentLayout *layout, const RuledTable &ruled)
{
    QTextTable *table = ruled.table;
    const int rowCount = table->rows();
    const int columnCount = table->columns();
    // The text of each cell, as the layout placed it. The layout reports a block a little
    // larger than its text on every side, so the lines are put halfway between neighbouring
    // cells' text, where the padding on both sides meets.
    const auto contentOf = [&](int row, int column) {
        const QTextTableCell cell = table->cellAt(row, column);
        return layout->blockBoundingRect(cell.firstCursorPosition().block())
            | layout->blockBoundingRect(cell.lastCursorPosition().block());
    };
    QList<QRectF> firstRow;
    for (int c = 0; c < columnCount; ++c)
        firstRow.append(contentOf(0, c));
    // The space between two cells' text; the outer lines stand as far from the text.
    const qreal space = columnCount > 1 ? firstRow[1].left() - firstRow[0].right()
                                        : 2 * ruled.lines.padding + ruled.lines.width;
    Grid grid;
    grid.columns.append(firstRow.first().left() - space / 2);
    for (int c = 0; c + 1 < columnCount; ++c)
        grid.columns.append((firstRow[c].right() + firstRow[c + 1].left()) / 2);
    grid.columns.append(firstRow.last().right() + space / 2);

    QList<std::pair<qreal, qreal>> text; // top and bottom of each row's text
    for (int r = 0; r < rowCount; ++r) {
        qreal top = 0;
        qreal bottom = 0;
        for (int c = 0; c < columnCount; ++c) {
            const QRectF content = r == 0 ? firstRow[c] : contentOf(r, c);
            top = c == 0 ? content.top() : qMin(top, content.top());
            bottom = c == 0 ? content.bottom() : qMax(bottom, content.bottom());
        }
        text.append({top, bottom});
    }
    for (int r = 0; r < rowCount; ++r) {
        qreal top = text[r].first - space / 2;
        qreal bottom = text[r].second + space / 2;
        // Rows that follow each other on one page share the line between them; a row that
        // moved on to the next page starts its own.
        if (r > 0 && text[r].first - text[r - 1].second < 2 * space)
            top = (text[r - 1].second + text[r].first) / 2;
        if (r + 1 < rowCount && text[r + 1].first - text[r].second < 2 * space)
            bottom = (text[r].second + text[r + 1].first) / 2;
        grid.rows.append({top, bottom});
    }
    grid.text = text;
    return grid;
}

// The lines around every cell of the rows on one page: a table continued from the page
// before is closed at the top again, and every line is drawn once.
void drawRules(QPainter &painter, const Grid &grid, TableLines lines, const QRectF &page)
{
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype r = 0; r < grid.rows.size(); ++r) {
        // A row is on every page that holds some of its text: its padding may reach just past
        // a page, and a cell of several lines may go on over the page break.
        const auto [textTop, textBottom] = grid.text[r];
        if (textBottom <= page.top() || textTop >= page.bottom()) continue;
        if (first < 0) first = r;
        last = r;
    }
    if (first < 0) return;
    painter.save();
    painter.setPen(QPen(Theme::colors().ink, lines.width, Qt::SolidLine, Qt::FlatCap));
    // A row that starts a page stands flush with the page's top edge, and one that ends it
    // with the bottom edge: the line is kept just inside, where the page draws it whole. A row
    // that goes on over the break is closed at the bottom of one page and opened again at the
    // top of the next. The same holds for the outer lines at the page's sides.
    const auto inside = [&](qreal y) {
        return qBound(page.top() + lines.width / 2, y, page.bottom() - lines.width / 2);
    };
    const auto across = [&](qreal x) {
        return qBound(page.left() + lines.width / 2, x, page.right() - lines.width / 2);
    };
    const qreal left = across(grid.columns.first());
    const qreal right = across(grid.columns.last());
    const qreal top = inside(grid.rows[first].first);
    const qreal bottom = inside(grid.rows[last].second);
    for (qsizetype r = first; r <= last; ++r) {
        const qreal y = inside(grid.rows[r].first);
        painter.drawLine(QPointF(left, y), QPointF(right, y));
    }
    painter.drawLine(QPointF(left, bottom), QPointF(right, bottom));
    for (qreal x : grid.columns)
        painter.drawLine(QPointF(across(x), top), QPointF(across(x), bottom));
    painter.restore();
}

QByteArray render(QTextDocument &document, const QList<RuledTable> &tables,
    QPageLayout::Orientation orientation, qreal margin, const QString &title)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setCreator(u"Mizfar"_s);
    // What a PDF reader shows as the document's name, and what a saved file is found by.
    writer.setTitle(title);
    // One device pixel is one point, so sizes, gaps and lines are in points throughout.
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), orientation,
        QMarginsF(margin, margin, margin, margin), QPageLayout::Point));
    const QRectF page = writer.pageLayout().paintRectPoints();
    document.documentLayout()->setPaintDevice(&writer);
    document.setPageSize(page.size());
    QPainter painter(&writer);
    const int pages = document.pageCount();
    QList<std::pair<Grid, TableLines>> grids;
    for (const RuledTable &ruled : tables)
        grids.append({gridOf(document.documentLayout(), ruled), ruled.lines});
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
        for (const auto &[grid, lines] : grids)
            drawRules(painter, grid, lines, clip);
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
    QList<RuledTable> tables;
    bool first = true;
    for (const Block &block : _blocks) {
        switch (block.kind) {
        case Block::Kind::Text:
            if (first) {
                // The document's own first block: no empty line above the first text.
                cursor.setBlockFormat(rtlBlock(block.alignment));
                cursor.insertText(
                    ArabicForms::forPrint(block.content), runFormat(block.bold, block.size));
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
            tables.append({table, block.lines});
            for (int c = 0; c < headerRows * columns; ++c)
                cell(table, 0, c, block.header.at(c), true);
            for (int r = 0; r < block.rows.size(); ++r) {
                const QStringList &cells = block.rows.at(r);
                // In a key-value table the last column holds the labels, in bold.
                for (int c = 0; c < columns; ++c)
                    cell(table, r + headerRows, c, cells.value(c), block.bold && c == columns - 1);
            }
            cursor.movePosition(QTextCursor::End);
            break;
        }
        }
        first = false;
    }
    return render(document, tables,
        _orientation == Orientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
        _margin, title());
}

QString ReportDocument::title() const
{
    // The report's heading: its first line.
    for (const Block &block : _blocks)
        if (block.kind == Block::Kind::Text && !block.content.trimmed().isEmpty())
            return block.content.trimmed();
    return {};
}
