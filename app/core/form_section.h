#pragma once

#include "column_grid_layout.h"

#include <QFrame>

// A titled card of form fields: 3 columns from 1000 px of width, 2 from 650 px, else 1,
// 12 px apart.
class FormSection : public QFrame
{
    Q_OBJECT

public:
    static constexpr ColumnGridLayout::Breakpoints breakpoints {1000, 3, 650, 2};

    FormSection(const QString &title, const QString &iconName, QWidget *parent = nullptr);

    void addCell(QWidget *cell);

private:
    ColumnGridLayout *_grid;
};
