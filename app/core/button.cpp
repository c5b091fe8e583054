/*
 * Paints push buttons whose icon and label form one centred group, and adds a variant that turns a
 * spinner while busy. The style draws the bare button and paintEvent() lays icon, label and focus
 * ring over it. Size hints and painting share the same side room of 44 and gap of 8, so these must
 * change together. BusyButton feeds spinner frames through the ordinary icon and relies on
 * setWorking() for disabling and focus.
 */
#include "button.h"

#include "spinner.h"
#include "theme.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {
constexpr int stepsPerTurn = 36;
}

Button::Button(const QIcon &icon, const QString &text, QWidget *parent)
    : QPushButton(icon, text, parent)
{
    setIconSize(QSize(18, 18));
}

void Button::setWorking(bool working)
{
    // Disabled, the button passes the keyboard to the next control of the form (in a dialog,
    // round to its first field); when the work ends, refused or not, the keyboard comes back
    // to the button, unless the clerk has since taken it somewhere else.
    if (working) {
        // Read before setEnabled(false), which takes the focus away.
        _hadFocus = hasFocus();
        setEnabled(false);
        _focusWentTo = _hadFocus ? QApplication::focusWidget() : nullptr;
        return;
    }
    // Comes before setFocus(), because a disabled widget cannot take the focus.
    setEnabled(true);
    const bool untouched = QApplication::focusWidget() == _focusWentTo.data();
    // The exchange clears the flag, so a second setWorking(false) does not pull the focus back
    // again.
    if (std::exchange(_hadFocus, false) && untouched && isVisible()) setFocus(Qt::OtherFocusReason);
    _focusWentTo = nullptr;
}

QSize Button::sizeHint() const
{
    QSize hint = QPushButton::sizeHint();
    const int content
        = fontMetrics().horizontalAdvance(text()) + (icon().isNull() ? 0 : iconSize().width() + 8);
    // A label 60 wide with an 18 icon needs 60 + 18 + 8 + 44 = 130; the style's own hint wins if
    // it is wider.
    hint.setWidth(qMax(hint.width(), content + 44));
    return hint;
}

QSize Button::minimumSizeHint() const
{
    QSize hint = QPushButton::minimumSizeHint();
    if (_elides) {
        const int content = fontMetrics().horizontalAdvance(QStringLiteral("…………"))
            + (icon().isNull() ? 0 : iconSize().width() + 8);
        // Replaces the style's minimum, which allows for the whole text, with room for four
        // ellipses.
        hint.setWidth(content + 44);
    }
    return hint;
}

void Button::setElidesText(bool elides)
{
    _elides = elides;
    // Preferred lets the layout go below sizeHint(), down to minimumSizeHint(); Minimum would not.
    setSizePolicy(
        elides ? QSizePolicy::Preferred : QSizePolicy::Minimum, sizePolicy().verticalPolicy());
    updateGeometry();
    update();
}

void Button::paintEvent(QPaintEvent *)
{
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString whole = option.text;
    const QIcon glyph = option.icon;
    // Emptied so that the style does not draw text and icon a second time in its own places.
    option.text.clear();
    option.icon = QIcon();
    p.drawControl(QStyle::CE_PushButton, option);

    const QFontMetrics fm(font());
    const int iconWidth = glyph.isNull() ? 0 : iconSize().width();
    const int gap = glyph.isNull() || whole.isEmpty() ? 0 : 8;
    const QString label = _elides
        ? fm.elidedText(whole, Qt::ElideMiddle, std::max(0, width() - 44 - iconWidth - gap))
        : whole;
    const int textWidth = fm.horizontalAdvance(label);
    const int total = textWidth + gap + iconWidth;
    // With width 200, text 60 and icon 18 the group is 86 wide and starts at 57; right to left,
    // the text is at 57 and the icon at 125.
    int x = (width() - total) / 2;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRect iconRect(rtl ? x + textWidth + gap : x, (height() - iconSize().height()) / 2,
        iconWidth, iconSize().height());
    const QRect textRect(rtl ? x : x + iconWidth + gap, 0, textWidth, height());
    if (!glyph.isNull())
        glyph.paint(&p, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    p.setPen(palette().color(group, QPalette::ButtonText));
    p.drawText(textRect, Qt::AlignCenter, label);

    // The keyboard's place: a ring just inside the button's outline, in the primary colour,
    // or on a filled button a light ring set in from its edge, where it shows against the fill.
    if (hasFocus()) {
        const bool filled = property("variant").toString() == QLatin1String("filled")
            || property("variant").toString() == QLatin1String("danger");
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(filled ? Theme::colors().onPrimary : Theme::colors().primary, 2));
        p.setBrush(Qt::NoBrush);
        const qreal inset = filled ? 3 : 1;
        const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        const qreal radius = qMin(ring.height() / 2, 20.0);
        p.drawRoundedRect(ring, radius, radius);
    }
}

BusyButton::BusyButton(const QIcon &icon, const QString &text, QWidget *parent)
    : Button(icon, text, parent)
    , _idleIcon(icon)
{
    setIconSize(QSize(18, 18));
    _timer.setInterval(33);
    connect(&_timer, &QTimer::timeout, this, &BusyButton::tick);
}

void BusyButton::setIdleIcon(const QIcon &icon)
{
    _idleIcon = icon;
    // While busy the icon is just kept; setBusy(false) puts it up.
    if (!_busy) setIcon(icon);
}

void BusyButton::setBusy(bool busy)
{
    _busy = busy;
    setWorking(busy);
    if (busy) {
        _step = 0;
        // Shows the first frame now instead of after the timer's first 33 ms.
        tick();
        _timer.start();
    } else {
        _timer.stop();
        setIcon(_idleIcon);
    }
    emit busyChanged(busy);
}

void BusyButton::tick()
{
    // Runs from 0 to 143 and starts over, about 4.75 seconds at 33 ms a step.
    _step = (_step + 1) % (stepsPerTurn * 4);
    setIcon(QIcon(Spinner::frame(16, _step, Theme::colors().outline, devicePixelRatioF())));
}
