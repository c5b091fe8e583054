#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Icons drawn from the shipped Material Icons font by ligature name ("inventory_2",
// "badge", …), sharp at every size and tinted to the theme.
namespace Icons {

// An invalid colour means "the widget's text colour" (the palette's ButtonText).
QIcon icon(const QString &name, const QColor &color = {});
QPixmap pixmap(const QString &name, int size, const QColor &color);

} // namespace Icons
