/*
 * Arranges layout items in equal-width columns, row by row, with the column count taken from the
 * width. Measuring and positioning share one routine, place(), which returns the height used and
 * moves items only when asked: heightForWidth() runs it dry and setGeometry() for real, so both
 * agree for a given width. The layout owns its items until takeAt() hands one back.
 */
#include "column_grid_layout.h"

#include <QStyle>
#include <QWidget>

ColumnGridLayout::ColumnGridLayout(Breakpoints breakpoints, int gap, QWidget *parent)
    : QLayout(parent)
    , _breakpoints(breakpoints)
    , _gap(gap)
{
    setContentsMargins(0, 0, 0, 0);
}

ColumnGridLayout::~ColumnGridLayout()
{
    qDeleteAll(_items);
}

int ColumnGridLayout::columnsFor(double width, const Breakpoints &b)
{
    if (width >= b.wide) return b.wideColumns;
    if (width >= b.medium) return b.mediumColumns;
    return 1;
}

void ColumnGridLayout::addItem(QLayoutItem *item)
{
    _items.append(item);
}

int ColumnGridLayout::count() const
{
    return static_cast<int>(_items.size());
}

QLayoutItem *ColumnGridLayout::itemAt(int index) const
{
    return _items.value(index);
}

QLayoutItem *ColumnGridLayout::takeAt(int index)
{
    // An index outside the list gives null, which ends the usual loop that takes items until none
    // is left.
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

int ColumnGridLayout::heightForWidth(int width) const
{
    return place(QRect(0, 0, width, 0), false);
}

QSize ColumnGridLayout::sizeHint() const
{
    const int width = int(_breakpoints.wide);
    return {width, heightForWidth(width)};
}

QSize ColumnGridLayout::minimumSize() const
{
    return {200, 0};
}

void ColumnGridLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

int ColumnGridLayout::place(const QRect &rect, bool apply) const
{
    const int columns = columnsFor(rect.width(), _breakpoints);
    // Kept fractional so rounding does not add up across columns: 1000 px with 3 columns and a gap
    // of 10 gives 326.67, so the third cell starts at 673 and, 326 wide, ends at 999.
    const double cellWidth = (rect.width() - _gap * (columns - 1)) / double(columns);
    const Qt::LayoutDirection dir
        = parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
    int y = rect.y();
    int rowHeight = 0;
    int column = 0;
    for (QLayoutItem *item : _items) {
        if (item->isEmpty()) continue;
        // Wrapping waits for the next visible item, so a full last row adds no gap below it.
        if (column == columns) {
            column = 0;
            y += rowHeight + _gap;
            rowHeight = 0;
        }
        const int w = int(cellWidth);
        const int h
            = item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
        rowHeight = qMax(rowHeight, h);
        if (apply) {
            const int x = rect.x() + int(column * (cellWidth + _gap));
            item->setGeometry(QStyle::visualRect(dir, rect, QRect(x, y, w, h)));
        }
        ++column;
    }
    return y + rowHeight - rect.y();
}
