#pragma once

#include <QLayout>
#include <QList>

// Cells of equal width in reading order, wrapping into rows, `gap` px apart both ways, mirrored
// for right-to-left. The number of columns follows the available width. Hidden cells take no
// place.
class ColumnGridLayout : public QLayout
{
public:
    // `wideColumns` from `wide` px of width, `mediumColumns` from `medium` px, else one.
    struct Breakpoints
    {
        double wide;
        int wideColumns;
        double medium;
        int mediumColumns;
    };

    ColumnGridLayout(Breakpoints breakpoints, int gap, QWidget *parent = nullptr);
    ~ColumnGridLayout() override;

    static int columnsFor(double width, const Breakpoints &breakpoints);

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    int place(const QRect &rect, bool apply) const;

    Breakpoints _breakpoints;
    int _gap;
    QList<QLayoutItem *> _items;
};
