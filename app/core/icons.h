#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QLabel;

// Icons drawn from the shipped Material Icons font by ligature name ("inventory_2",
// "badge", …), sharp at every size and tinted to the theme.
namespace Icons {

// An invalid colour means "the widget's text colour" (the palette's ButtonText).
QIcon icon(const QString &name, const QColor &color = {});
QPixmap pixmap(const QString &name, int size, const QColor &color);
// The icon centred on a filled disc (or rounded square with `radius`), in the primary
// container colours unless told otherwise.
QLabel *badge(const QString &name, int diameter, int iconSize, const QColor &fill = {},
    const QColor &color = {}, int radius = -1);

// The program's own icon: an archive box on a rounded square in the theme's primary colours,
// square and `size` pixels wide, with a transparent outside. The window shows it, and the
// Windows executable carries it (host/icon_tool.cpp).
QImage applicationImage(int size);
QIcon applicationIcon();

} // namespace Icons
