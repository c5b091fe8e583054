#include "form_section.h"

#include "icons.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace {
constexpr int cellGap = 12;
}

ResponsiveGridLayout::ResponsiveGridLayout(QWidget *parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

ResponsiveGridLayout::~ResponsiveGridLayout()
{
    qDeleteAll(_items);
}

int ResponsiveGridLayout::columnsFor(int width)
{
    if (width >= 1000) return 3;
    if (width >= 650) return 2;
    return 1;
}

void ResponsiveGridLayout::addItem(QLayoutItem *item)
{
    _items.append(item);
}

int ResponsiveGridLayout::count() const
{
    return static_cast<int>(_items.size());
}

QLayoutItem *ResponsiveGridLayout::itemAt(int index) const
{
    return _items.value(index);
}

QLayoutItem *ResponsiveGridLayout::takeAt(int index)
{
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

int ResponsiveGridLayout::heightForWidth(int width) const
{
    return place(QRect(0, 0, width, 0), false);
}

QSize ResponsiveGridLayout::sizeHint() const
{
    return {1000, heightForWidth(1000)};
}

QSize ResponsiveGridLayout::minimumSize() const
{
    return {200, 0};
}

void ResponsiveGridLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

int ResponsiveGridLayout::place(const QRect &rect, bool apply) const
{
    const int columns = columnsFor(rect.width());
    const double cellWidth = (rect.width() - cellGap * (columns - 1)) / double(columns);
    const Qt::LayoutDirection dir
        = parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
    int y = rect.y();
    int rowHeight = 0;
    int column = 0;
    for (QLayoutItem *item : _items) {
        if (item->isEmpty()) continue;
        if (column == columns) {
            column = 0;
            y += rowHeight + cellGap;
            rowHeight = 0;
        }
        const int w = int(cellWidth);
        const int h
            = item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
        rowHeight = qMax(rowHeight, h);
        if (apply) {
            const int x = rect.x() + int(column * (cellWidth + cellGap));
            item->setGeometry(QStyle::visualRect(dir, rect, QRect(x, y, w, h)));
        }
        ++column;
    }
    return y + rowHeight - rect.y();
}

FormSection::FormSection(const QString &title, const QString &iconName, QWidget *parent)
    : QFrame(parent)
    , _grid(nullptr)
{
    setProperty("card", true);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(18, 18, 18, 18);
    v->setSpacing(18);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    auto *icon = new QLabel;
    icon->setPixmap(Icons::pixmap(iconName, 24, Theme::colors().primary));
    auto *label = new QLabel(title);
    label->setObjectName(QStringLiteral("sectionTitle"));
    label->setFont(Theme::font(20, QFont::Bold));
    head->addWidget(icon);
    head->addWidget(label, 1);
    v->addLayout(head);
    auto *cells = new QWidget;
    _grid = new ResponsiveGridLayout(cells);
    v->addWidget(cells);
}

void FormSection::addCell(QWidget *cell)
{
    _grid->addWidget(cell);
}
