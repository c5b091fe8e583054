#include "report_document.h"

#include "arabic_forms.h"
#include "core/theme.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// One run of report text in Noto Naskh Arabic.
QFont reportFont(bool bold, qreal size)
{
    QFont font(Theme::reportFontFamily());
    font.setPointSizeF(size);
    font.setBold(bold);
    return font;
}

// A paragraph laid out right to left to `width`, in the writer's own metrics: its lines and
// their height. Laid out once and drawn where the page has room for it.
struct Paragraph
{
    std::unique_ptr<QTextLayout> layout;
    qreal height = 0;

    Paragraph(const QString &content, const QFont &font, qreal width, Qt::Alignment alignment,
        QPaintDevice *device)
        : layout(std::make_unique<QTextLayout>(ArabicForms::forPrint(content), font, device))
    {
        QTextOption option;
        option.setTextDirection(Qt::RightToLeft);
        option.setAlignment(alignment | Qt::AlignAbsolute);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        layout->endLayout();
    }
    int lines() const { return layout->lineCount(); }
    // From the top of line `from` to the bottom of line `to` (exclusive).
    qreal span(int from, int to) const
    {
        if (from >= to) return 0;
        const QTextLine first = layout->lineAt(from);
        const QTextLine last = layout->lineAt(to - 1);
        return last.y() + last.height() - first.y();
    }
    void draw(QPainter &painter, QPointF at, int from = 0, int to = -1) const
    {
        if (to < 0) to = lines();
        const qreal shift = from < lines() ? layout->lineAt(from).y() : 0;
        for (int i = from; i < to; ++i)
            layout->lineAt(i).draw(&painter, at - QPointF(0, shift));
    }
};

// The pages of the PDF and where the next thing goes on the current one.
class Pages
{
public:
    Pages(QPdfWriter &writer, QPainter &painter, QSizeF area)
        : _writer(writer)
        , _painter(painter)
        , _area(area)
    { }
    qreal width() const { return _area.width(); }
    qreal height() const { return _area.height(); }
    qreal y() const { return _y; }
    qreal room() const { return _area.height() - _y; }
    bool atTop() const { return _y <= 0; }
    void advance(qreal by) { _y += by; }
    void newPage()
    {
        _writer.newPage();
        _y = 0;
    }
    // Moves on to a new page unless `height` fits below, or the page is still empty.
    void makeRoom(qreal height)
    {
        if (height > room() && !atTop()) newPage();
    }
    QPainter &painter() { return _painter; }

private:
    QPdfWriter &_writer;
    QPainter &_painter;
    QSizeF _area;
    qreal _y = 0;
};

using TableLines = ReportDocument::TableLines;

// A table drawn row by row: each row is laid out and measured on its own, so a table of any
// length costs the same for each of its rows. Lines run around every cell; a row that does
// not fit on the page begins the next one with a line above it, and a row taller than a whole
// page goes on over the break line by line, closed at the bottom and opened again at the top.
void drawTable(Pages &pages, const QList<QStringList> &rows, const QList<qreal> &parts,
    const QStringList &header, bool boldLast, TableLines lines, QPaintDevice *device)
{
    const int columns
        = int(header.isEmpty() ? (rows.isEmpty() ? 0 : rows.first().size()) : header.size());
    if (columns == 0 || (rows.isEmpty() && header.isEmpty())) return;
    const QFont plain = reportFont(false, 11);
    const QFont bold = reportFont(true, 11);
    const qreal inset = lines.width / 2 + lines.padding; // from a line to the text

    // Column edges, left to right: the given parts, or, without them, each column as wide as
    // its widest text asks (shared out when that is more than the page).
    QList<qreal> shares = parts;
    if (shares.size() != columns) {
        shares = QList<qreal>(columns, 1.0);
        for (int c = 0; c < columns; ++c) {
            qreal widest = 1;
            const auto measure = [&](const QString &text, const QFont &font) {
                widest = qMax(widest,
                    QFontMetricsF(font, device).horizontalAdvance(ArabicForms::forPrint(text)));
            };
            if (!header.isEmpty()) measure(header.value(c), bold);
            for (const QStringList &row : rows)
                measure(row.value(c), boldLast && c == columns - 1 ? bold : plain);
            shares[c] = widest + 2 * inset;
        }
    }
    qreal total = 0;
    for (qreal share : std::as_const(shares))
        total += share;
    const qreal width = pages.width();
    QList<qreal> edges = {lines.width / 2};
    qreal at = 0;
    for (int c = 0; c < columns; ++c) {
        at += shares[c] / total;
        edges.append(lines.width / 2 + at * (width - lines.width));
    }

    QPainter &painter = pages.painter();
    const QPen pen(Theme::colors().ink, lines.width, Qt::SolidLine, Qt::FlatCap);
    const auto verticals = [&](qreal top, qreal bottom) {
        for (qreal x : std::as_const(edges))
            painter.drawLine(QPointF(x, top), QPointF(x, bottom));
    };
    const auto across
        = [&](qreal y) { painter.drawLine(QPointF(edges.first(), y), QPointF(edges.last(), y)); };
    // Whether the row being drawn is the first on its page (it opens with its own line).
    bool opened = false;
    const auto drawRow = [&](const QStringList &cells, bool isHeader) {
        std::vector<Paragraph> texts;
        texts.reserve(size_t(columns));
        for (int c = 0; c < columns; ++c) {
            const bool strong = isHeader || (boldLast && c == columns - 1);
            texts.emplace_back(cells.value(c), strong ? bold : plain,
                qMax<qreal>(1, edges[c + 1] - edges[c] - 2 * inset), Qt::AlignRight, device);
        }
        qreal textHeight = 0;
        for (const Paragraph &t : texts)
            textHeight = qMax(textHeight, t.height);
        const qreal rowHeight = textHeight + 2 * inset;
        // A row goes whole onto the next page rather than split; only one taller than a page
        // is split, line by line.
        if (rowHeight > pages.room() && !pages.atTop() && rowHeight <= pages.height())
            pages.newPage();
        if (pages.atTop()) opened = false;
        // Line by line, in as many pieces as the pages ask (one, but for a giant cell).
        std::vector<int> from(size_t(columns), 0);
        bool done = false;
        while (!done) {
            painter.setPen(pen);
            const qreal top = pages.y();
            if (!opened) across(top);
            opened = true;
            const qreal room = pages.room() - 2 * inset;
            qreal piece = 0;
            std::vector<int> to(size_t(columns), 0);
            done = true;
            for (int c = 0; c < columns; ++c) {
                const Paragraph &t = texts[size_t(c)];
                int end = from[size_t(c)];
                while (end < t.lines() && t.span(from[size_t(c)], end + 1) <= room)
                    ++end;
                // At least one line a page, however tall.
                if (end == from[size_t(c)] && end < t.lines()) ++end;
                to[size_t(c)] = end;
                piece = qMax(piece, t.span(from[size_t(c)], end));
                if (end < t.lines()) done = false;
            }
            painter.setPen(Theme::colors().ink);
            for (int c = 0; c < columns; ++c)
                texts[size_t(c)].draw(painter, QPointF(edges[c] + inset, top + inset),
                    from[size_t(c)], to[size_t(c)]);
            const qreal bottom = top + piece + 2 * inset;
            painter.setPen(pen);
            across(bottom);
            verticals(top, bottom);
            pages.advance(bottom - top);
            from = to;
            if (!done) {
                pages.newPage();
                opened = false;
            }
        }
    };
    if (!header.isEmpty()) drawRow(header, true);
    for (const QStringList &row : rows)
        drawRow(row, false);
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
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setCreator(u"Mizfar"_s);
    // What a PDF reader shows as the document's name, and what a saved file is found by.
    writer.setTitle(title());
    // One device pixel is one point, so sizes, gaps and lines are in points throughout.
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
        _orientation == Orientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
        QMarginsF(_margin, _margin, _margin, _margin), QPageLayout::Point));
    const QRectF area = writer.pageLayout().paintRectPoints();
    QPainter painter(&writer);
    painter.setRenderHint(QPainter::TextAntialiasing);
    Pages pages(writer, painter, area.size());
    bool afterTable = false;
    for (const Block &block : _blocks) {
        switch (block.kind) {
        case Block::Kind::Text: {
            // A line after a table starts below the empty line that ends the table.
            if (afterTable)
                pages.advance(QFontMetricsF(reportFont(false, 11), &writer).lineSpacing());
            const Paragraph paragraph(block.content, reportFont(block.bold, block.size),
                pages.width(), block.alignment, &writer);
            pages.makeRoom(paragraph.height);
            painter.setPen(Theme::colors().ink);
            paragraph.draw(painter, QPointF(0, pages.y()));
            pages.advance(paragraph.height);
            afterTable = false;
            break;
        }
        case Block::Kind::Gap:
            if (pages.room() < block.size)
                pages.newPage();
            else
                pages.advance(block.size);
            afterTable = false;
            break;
        case Block::Kind::Table:
            drawTable(
                pages, block.rows, block.widths, block.header, block.bold, block.lines, &writer);
            afterTable = true;
            break;
        }
    }
    painter.end();
    return bytes;
}

QString ReportDocument::title() const
{
    // The report's heading: its first line.
    for (const Block &block : _blocks)
        if (block.kind == Block::Kind::Text && !block.content.trimmed().isEmpty())
            return block.content.trimmed();
    return {};
}
