#pragma once

#include "core/field_definition.h"
#include "data/row.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <Qt>
#include <utility>

// The lines around every cell of a report table and the space inside it, in points.
struct ReportTableLines
{
    qreal width = 0.4;
    qreal padding = 5;
};

// A printed report, described step by step and laid out as an Arabic PDF: every run of text
// right to left in Noto Naskh Arabic, tables with relative column widths that flow over pages,
// sizes, gaps and lines in points. The description is plain data, so it can be handed to a
// worker: toPdf() is meant to run off the UI thread (ReportService::present does that).
class ReportDocument
{
public:
    enum class Orientation { Portrait, Landscape };
    using KeyValue = std::pair<QString, QString>; // label, value
    using TableLines = ReportTableLines;

    explicit ReportDocument(Orientation orientation = Orientation::Portrait, qreal margin = 24);

    // A line of text; the first one opens the document, the others follow as new blocks.
    ReportDocument &text(const QString &content, qreal size = 11, bool bold = false,
        Qt::Alignment alignment = Qt::AlignRight);
    ReportDocument &heading(const QString &content, qreal size = 15)
    {
        return text(content, size, true);
    }
    // Empty space of a fixed height.
    ReportDocument &gap(qreal points);
    // Two columns, the value at the left (valueParts) and the bold label at the right
    // (labelParts); "—" stands for a blank value.
    ReportDocument &keyValueTable(
        const QList<KeyValue> &lines, qreal valueParts = 2.0, qreal labelParts = 1.2);
    // The same for the fields of a record that the printed report shows, with their report
    // labels; dates as displayDate shows them.
    ReportDocument &keyValueTable(const QList<FieldDefinition> &fields, const Row &row);
    // Rows of cells from left to right; `widths` are relative parts per column (fitted to the
    // content when empty). A header row, when given, is bold and printed once.
    ReportDocument &table(const QList<QStringList> &rows, const QList<qreal> &widths = {},
        const QStringList &header = {}, TableLines lines = {});

    // The PDF bytes. Needs the report fonts registered (Theme::reportFontFamily) first.
    QByteArray toPdf() const;
    // The document's title in the PDF: the report's heading, its first line of text.
    QString title() const;

private:
    struct Block
    {
        enum class Kind { Text, Gap, Table } kind = Kind::Text;
        QString content;
        qreal size = 11;
        bool bold = false;
        Qt::Alignment alignment = Qt::AlignRight;
        QList<QStringList> rows;
        QList<qreal> widths;
        QStringList header;
        TableLines lines;
    };

    Orientation _orientation;
    qreal _margin;
    QList<Block> _blocks;
};
