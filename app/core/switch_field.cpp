/*
 * Paints a labelled switch by hand over QAbstractButton, which keeps the checked state and handles
 * clicks and the space key. Positions are worked out left to right and mirrored for right-to-left
 * layouts, and the colours follow the checked state at each paint.
 */
#include "switch_field.h"

#include "theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace {
constexpr int trackWidth = 44;
constexpr int trackHeight = 24;
} // namespace

SwitchField::SwitchField(const QString &label, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(label);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(Theme::font(15));
}

QSize SwitchField::sizeHint() const
{
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // Must agree with paintEvent(): for a text 100 wide the width is 168, the track starts at 120,
    // and the label's 104 pixels from 4 end 12 before it.
    return {textWidth + 16 + trackWidth + 8, qMax(trackHeight + 12, fontMetrics().height() + 12)};
}

void SwitchField::paintEvent(QPaintEvent *)
{
    const Theme::Colors &c = Theme::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Qt::LayoutDirection dir = layoutDirection();

    // The track at the end side, the label at the start side.
    const QRect logicalTrack(
        width() - trackWidth - 4, (height() - trackHeight) / 2, trackWidth, trackHeight);
    const QRect track = QStyle::visualRect(dir, rect(), logicalTrack);
    const QRect label
        = QStyle::visualRect(dir, rect(), QRect(4, 0, logicalTrack.left() - 16, height()));

    QPainterPath path;
    path.addRoundedRect(QRectF(track), trackHeight / 2.0, trackHeight / 2.0);
    p.fillPath(path, isChecked() ? c.primary : c.surfaceContainer);
    p.setPen(QPen(isChecked() ? c.primary : c.outline, 1.5));
    p.drawPath(path);
    // On: the thumb at the logical end of the track.
    const int thumb = trackHeight - 8;
    const bool atEnd = isChecked();
    // The equality flips the side for right-to-left: on is right in a left-to-right layout and
    // left in the other.
    const bool right = (dir == Qt::LeftToRight) == atEnd;
    // QRect::right() is the last pixel inside, so subtracting 3 there leaves the same 4-pixel
    // margin as adding 4 on the left.
    const QRect knob(right ? track.right() - thumb - 3 : track.left() + 4,
        track.top() + (trackHeight - thumb) / 2, thumb, thumb);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? c.onPrimary : c.outline);
    p.drawEllipse(knob);

    if (hasFocus()) {
        p.setPen(QPen(c.primary, 2));
        p.setBrush(Qt::NoBrush);
        // The radius grows by the same 3 pixels as the rectangle, keeping the ring parallel to the
        // track; with its 2-pixel pen it just fits the 4 pixels left beside the track.
        p.drawRoundedRect(
            QRectF(track).adjusted(-3, -3, 3, 3), trackHeight / 2.0 + 3, trackHeight / 2.0 + 3);
    }
    p.setPen(c.onSurface);
    p.drawText(label, Qt::AlignVCenter | QStyle::visualAlignment(dir, Qt::AlignLeft), text());
}
