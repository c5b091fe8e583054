#pragma once

#include <QFrame>
#include <QLayout>

// Cells of equal width in reading order, wrapping, 12 px apart: 3 columns from 1000 px of
// width, 2 from 650 px, otherwise 1. Hidden cells take no place.
class ResponsiveGridLayout : public QLayout
{
public:
    explicit ResponsiveGridLayout(QWidget *parent = nullptr);
    ~ResponsiveGridLayout() override;

    static int columnsFor(int width);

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
    QList<QLayoutItem *> _items;
};

// A titled card of form fields laid out by ResponsiveGridLayout.
class FormSection : public QFrame
{
    Q_OBJECT

public:
    FormSection(const QString &title, const QString &iconName, QWidget *parent = nullptr);

    void addCell(QWidget *cell);
    ResponsiveGridLayout *grid() const { return _grid; }

private:
    ResponsiveGridLayout *_grid;
};
