#include "badge.h"

#include "data/app_files.h"
#include "icons.h"
#include "reading/reader_process.h"
#include "theme.h"

#include <QPainter>
#include <QPainterPath>

namespace Badge {

QImage readPhoto(const QString &path, int size)
{
    try {
        AppFiles::ensureLocal(path);
    } catch (const std::exception &) {
        return {}; // the initial stands for it, as for a photo never taken
    }
    if (!AppFiles::staysInside(path)) return {};
    // Decoded by the reading process, as every picture a clerk brings in: a photo that swells
    // costs that process, not the window's.
    return ReaderProcess::draw(path, 0, QSize(size, size) * 2).image;
}

void paint(QPainter *p, const QRect &rect, const QImage &photo, const QString &initial,
    const QString &icon)
{
    const Theme::Colors &colors = Theme::colors();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect));
    if (!photo.isNull()) {
        p->setClipPath(circle);
        QRect target(
            QPoint(0, 0), photo.size().scaled(rect.size(), Qt::KeepAspectRatioByExpanding));
        target.moveCenter(rect.center());
        p->drawImage(target, photo);
    } else {
        p->fillPath(circle, colors.primaryContainer);
        if (!initial.isEmpty()) {
            p->setPen(colors.onPrimaryContainer);
            p->setFont(Theme::font(22, QFont::Bold));
            p->drawText(rect, Qt::AlignCenter, initial);
        } else if (!icon.isEmpty()) {
            const int inset = rect.width() / 4;
            Icons::icon(icon, colors.onPrimaryContainer)
                .paint(p, rect.adjusted(inset, inset, -inset, -inset));
        }
    }
    p->restore();
}

} // namespace Badge
