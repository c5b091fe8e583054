/*
 * Places items in wrapping rows, with one routine, doLayout, both measuring and placing, so the
 * height reported for a width matches the rows later drawn. The layout owns its items from addItem
 * until takeAt hands them back.
 */
#include "flow_layout.h"

#include <QStyle>
#include <QWidget>

FlowLayout::FlowLayout(QWidget *parent, int hSpacing, int vSpacing)
    : QLayout(parent)
    , _hSpacing(hSpacing)
    , _vSpacing(vSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // QLayout does not delete its items, so each one is taken out and deleted here.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    _items.append(item);
}

int FlowLayout::count() const
{
    return static_cast<int>(_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // An index out of range gives null, which is how Qt's layout walks know they have reached the
    // end.
    return _items.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    // The widest single item sets the minimum width, since every item could stand in a row of its
    // own.
    for (const QLayoutItem *item : _items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // One row of everything: the width the layout asks for when there is room.
    int width = 0;
    int height = 0;
    int visible = 0;
    for (const QLayoutItem *item : _items) {
        if (item->isEmpty()) continue;
        width += item->sizeHint().width();
        height = qMax(height, item->sizeHint().height());
        ++visible;
    }
    width += qMax(0, visible - 1) * _hSpacing;
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, true);
}

int FlowLayout::doLayout(const QRect &rect, bool apply) const
{
    // Works in left-to-right coordinates throughout; only visualRect, at the moment of placing,
    // mirrors them.
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    const Qt::LayoutDirection direction
        = parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
    for (QLayoutItem *item : _items) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        const int w = qMin(hint.width(), area.width());
        // The first item of a row never wraps, so no row is left empty. In a width of 200 with
        // spacing 8, items of 90, 90 and 60 start at 0 and 98; the third would run from 196 to
        // 256, so it opens a new row.
        if (x > area.x() && x + w > area.x() + area.width()) {
            x = area.x();
            y += lineHeight + _vSpacing;
            lineHeight = 0;
        }
        if (apply) {
            const QRect logical(QPoint(x, y), QSize(w, hint.height()));
            item->setGeometry(QStyle::visualRect(direction, area, logical));
        }
        x += w + _hSpacing;
        lineHeight = qMax(lineHeight, hint.height());
    }
    // y started below the top margin, so only the bottom one is still to be added.
    return y + lineHeight - rect.y() + contentsMargins().bottom();
}
