/*
 * Builds a card with an icon and title above a grid, and hands each added cell to that grid, which
 * arranges the cells by the breakpoints.
 */
#include "form_section.h"

#include "icons.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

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
    // The stretch gives the title all the spare width, keeping the icon at the start of the row.
    head->addWidget(label, 1);
    v->addLayout(head);
    auto *cells = new QWidget;
    // The grid sits on a widget of its own, apart from the card's vertical layout.
    _grid = new ColumnGridLayout(breakpoints, 12, cells);
    v->addWidget(cells);
}

void FormSection::addCell(QWidget *cell)
{
    _grid->addWidget(cell);
}
