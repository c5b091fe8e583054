/*
 * Draws a turning arc that grows and shrinks, moved on by a timer that starts when the widget is
 * shown and stops when it is hidden. Each tick advances the step and asks for a repaint, which
 * draws the picture made by frame() from its arguments and no widget state.
 */
#include "spinner.h"

#include "theme.h"

#include <QPainter>

namespace {
constexpr int stepsPerTurn = 36;
}

Spinner::Spinner(int diameter, QWidget *parent)
    : QWidget(parent)
    , _diameter(diameter)
{
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(diameter, diameter);
    _timer.setInterval(33);
    connect(&_timer, &QTimer::timeout, this, [this]() {
        // Wraps after 144 steps, which is four whole turns and two whole length cycles, so the arc
        // does not jump.
        _step = (_step + 1) % (stepsPerTurn * 4);
        update();
    });
}

QPixmap Spinner::frame(int diameter, int step, const QColor &color, qreal dpr)
{
    QPixmap pm(QSize(diameter, diameter) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal width = qMax(2.0, diameter / 10.0);
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const QRectF r(width / 2, width / 2, diameter - width, diameter - width);
    // The arc turns and breathes, as platform progress circles do.
    const int start = -(step * 360 / stepsPerTurn) * 16;
    const int phase = step % (stepsPerTurn * 2);
    // Qt counts angles in sixteenths of a degree. The length goes from 260 degrees at phase 0
    // through 150 at 18 to 40 at 36, then grows again.
    const int span = (40 + 220 * qAbs(phase - stepsPerTurn) / stepsPerTurn) * 16;
    p.drawArc(r, start, span);
    return pm;
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(0, 0, frame(_diameter, _step, Theme::colors().primary, devicePixelRatioF()));
}

void Spinner::showEvent(QShowEvent *)
{
    _timer.start();
}

void Spinner::hideEvent(QHideEvent *)
{
    _timer.stop();
}
