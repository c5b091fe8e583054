/*
 * Turns icon names into glyphs drawn as text in the icon font. The icon engine at the centre
 * paints at whatever size is asked for, and the pixmap, badge and application icon helpers all go
 * through it, so the tint and size rules live in one place.
 */
#include "icons.h"

#include "theme.h"

#include <QApplication>
#include <QIconEngine>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

using namespace Qt::StringLiterals;

namespace {

// Keeps only a name and a colour and draws afresh on each request, so no bitmap is ever stretched.
class GlyphEngine : public QIconEngine
{
public:
    GlyphEngine(QString name, QColor color)
        : _name(std::move(name))
        , _color(std::move(color))
    { }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // The palette is read at paint time, so an icon without a colour follows a later palette
        // change.
        QColor color
            = _color.isValid() ? _color : QApplication::palette().color(QPalette::ButtonText);
        // Replaces the colour's own alpha, whatever it was.
        if (mode == QIcon::Disabled) color.setAlphaF(0.38f);
        QFont font(Theme::iconFontFamily());
        // The glyph is as tall as the rectangle; the width plays no part in its size.
        font.setPixelSize(rect.height());
        font.setStyleStrategy(QFont::PreferAntialias);
        painter->save();
        painter->setRenderHint(QPainter::TextAntialiasing);
        painter->setFont(font);
        painter->setPen(color);
        // Ligature names are Latin text: draw them left to right whatever the layout says.
        painter->setLayoutDirection(Qt::LeftToRight);
        // The whole name is drawn as a string, and the font's ligature replaces it with one glyph.
        painter->drawText(rect, Qt::AlignCenter, _name);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QPixmap scaledPixmap(
        const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // The pixmap has size times scale real pixels but is painted in logical ones: 24 by 24 at
        // scale 2 gives 48 by 48 pixels, drawn through a 24 by 24 rectangle.
        QPixmap pm(size * scale);
        pm.setDevicePixelRatio(scale);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QIconEngine *clone() const override { return new GlyphEngine(_name, _color); }
    QString iconName() override { return _name; }

private:
    QString _name;
    QColor _color;
};

} // namespace

namespace Icons {

QIcon icon(const QString &name, const QColor &color)
{
    // QIcon takes ownership of the engine.
    return QIcon(new GlyphEngine(name, color));
}

QPixmap pixmap(const QString &name, int size, const QColor &color)
{
    // Without an application object there is no screen ratio to ask for, so 1 is used.
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    return icon(name, color).pixmap(QSize(size, size), dpr);
}

QLabel *badge(const QString &name, int diameter, int iconSize, const QColor &fill,
    const QColor &color, int radius)
{
    const Theme::Colors &c = Theme::colors();
    auto *label = new QLabel;
    label->setFixedSize(diameter, diameter);
    label->setAlignment(Qt::AlignCenter);
    // A negative radius means a disc: a diameter of 40 gives a radius of 20. name() writes the
    // colour without its alpha, so the fill is opaque.
    label->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                             .arg((fill.isValid() ? fill : c.primaryContainer).name())
                             .arg(radius < 0 ? diameter / 2 : radius));
    label->setPixmap(pixmap(name, iconSize, color.isValid() ? color : c.onPrimaryContainer));
    return label;
}

QImage applicationImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme::Colors &c = Theme::colors();
    // Everything is a share of `size`, so the proportions hold at each size. At 100 the margin is
    // 6, the square 88 wide with corners of 22, and the glyph fills 60 by 60 from 20, 20.
    const qreal margin = size * 0.06;
    QPainterPath square;
    square.addRoundedRect(
        QRectF(margin, margin, size - 2 * margin, size - 2 * margin), size * 0.22, size * 0.22);
    p.fillPath(square, c.primary);
    icon(u"inventory_2"_s, c.onPrimary)
        .paint(&p, QRect(int(size * 0.2), int(size * 0.2), int(size * 0.6), int(size * 0.6)));
    return image;
}

QIcon applicationIcon()
{
    QIcon out;
    // Each size is drawn on its own, which keeps the small ones sharper than scaling one large
    // image down.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        out.addPixmap(QPixmap::fromImage(applicationImage(size)));
    return out;
}

} // namespace Icons
