/*
 * Draws an outlined text field around a frameless QLineEdit: the edit supplies the text, cursor
 * and focus, while the outline, label and error line are painted here. Text and focus changes
 * reach updateFloat(), which runs `_float` between 0 (label inside the field) and 1 (label small
 * on the top border). paintEvent() reads that value for the label's place and size and for the gap
 * in the border. layoutChildren() places the edit, icon and button left to right and mirrors them
 * for right-to-left layouts.
 */
#include "text_field.h"

#include "icons.h"
#include "theme.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolButton>

namespace {
constexpr int labelSpace = 9; // room above the frame for the floating label
constexpr int frameHeight = 52;
constexpr int errorSpace = 20;
} // namespace

TextField::TextField(const QString &label, QWidget *parent)
    : QWidget(parent)
    , _label(label)
    , _edit(new QLineEdit(this))
{
    // Focus given to the field goes to the edit, so focus is looked up on `_edit` throughout, not
    // on this widget.
    setFocusProxy(_edit);
    setAttribute(Qt::WA_Hover);
    _edit->setFrame(false);
    _edit->setAccessibleName(label);
    _edit->setStyleSheet(QStringLiteral(
        "QLineEdit { background: transparent; border: none; padding: 0; font-size: 15px; "
        "lineedit-password-character: 8226; }"));
    _edit->installEventFilter(this);
    // Latin text (a user name, a number) starts at the same side as Arabic text would.
    if (layoutDirection() == Qt::RightToLeft)
        _edit->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    _float.setDuration(150);
    _float.setStartValue(0.0);
    _float.setEndValue(1.0);
    connect(&_float, &QVariantAnimation::valueChanged, this, [this]() { update(); });
    connect(_edit, &QLineEdit::textChanged, this, [this]() { updateFloat(); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    updateFloat();
    // Puts the animation at the end that matches the edit's state, so the first paint shows the
    // label settled.
    _float.setCurrentTime(floating() ? _float.duration() : 0);
}

void TextField::setLeadingIcon(const QString &iconName)
{
    if (!_leading) _leading = new QLabel(this);
    _leading->setPixmap(Icons::pixmap(iconName, 22, Theme::colors().muted));
    _leading->setFixedSize(24, 24);
    layoutChildren();
}

QToolButton *TextField::addTrailingButton(const QString &iconName, const QString &toolTip)
{
    // There is one button at most: a second call changes its icon and tip and returns the same
    // button, with earlier connections still on it.
    if (!_trailing) _trailing = new QToolButton(this);
    _trailing->setIcon(Icons::icon(iconName, Theme::colors().muted));
    _trailing->setIconSize(QSize(22, 22));
    _trailing->setToolTip(toolTip);
    // Pressing the button leaves the focus in the edit; otherwise the label of an empty field
    // would drop back at each press.
    _trailing->setFocusPolicy(Qt::NoFocus);
    layoutChildren();
    return _trailing;
}

void TextField::setErrorText(const QString &error)
{
    if (_error == error) return;
    _error = error;
    // The height hint grows from 61 to 81 when an error appears, and the vertical policy is fixed,
    // so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize TextField::sizeHint() const
{
    return {280, labelSpace + frameHeight + (_error.isEmpty() ? 0 : errorSpace)};
}

QSize TextField::minimumSizeHint() const
{
    return {120, sizeHint().height()};
}

QRect TextField::frameRect() const
{
    return QRect(1, labelSpace, width() - 2, frameHeight);
}

bool TextField::floating() const
{
    return _edit->hasFocus() || !_edit->text().isEmpty();
}

void TextField::updateFloat()
{
    const auto direction = floating() ? QAbstractAnimation::Forward : QAbstractAnimation::Backward;
    // Runs at every text change. A stopped animation restarts from the far end of its direction,
    // so without the `atEnd` test the label would replay its move at each typed letter. One that
    // is still running turns round from where it is, as start() then does nothing.
    if (_float.direction() != direction || _float.state() != QAbstractAnimation::Running) {
        const bool atEnd = direction == QAbstractAnimation::Forward
            ? _float.currentValue().toDouble() >= 1.0
            : _float.currentValue().toDouble() <= 0.0;
        _float.setDirection(direction);
        if (!atEnd) _float.start();
    }
    // Needed even when nothing moves: the border and label colours depend on the focus.
    update();
}

void TextField::layoutChildren()
{
    const QRect frame = frameRect();
    int start = 14;
    int end = 14;
    const Qt::LayoutDirection dir = layoutDirection();
    if (_leading) {
        const QRect logical(frame.x() + 12, frame.center().y() - 12, 24, 24);
        _leading->setGeometry(QStyle::visualRect(dir, rect(), logical));
        start = 12 + 24 + 10;
    }
    if (_trailing) {
        const QRect logical(frame.right() - 4 - 40, frame.center().y() - 20, 40, 40);
        _trailing->setGeometry(QStyle::visualRect(dir, rect(), logical));
        end = 4 + 40 + 4;
    }
    // The 16 pixels on top leave room under the floating label. At width 280 with both icon and
    // button, the edit starts at x 47 and is 184 wide and 30 high.
    const QRect editLogical(
        frame.x() + start, frame.y() + 16, frame.width() - start - end, frame.height() - 22);
    _edit->setGeometry(QStyle::visualRect(dir, rect(), editLogical));
}

void TextField::resizeEvent(QResizeEvent *)
{
    layoutChildren();
}

bool TextField::eventFilter(QObject *watched, QEvent *event)
{
    // The edit takes the focus, not this widget, so its events are watched here; they are passed
    // on and not consumed.
    if (watched == _edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        updateFloat();
    return QWidget::eventFilter(watched, event);
}

void TextField::mousePressEvent(QMouseEvent *)
{
    // A press on the frame, the label or the padding around the edit starts typing too.
    _edit->setFocus(Qt::MouseFocusReason);
}

void TextField::paintEvent(QPaintEvent *)
{
    const Theme::Colors &c = Theme::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(frameRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool focused = _edit->hasFocus();
    const bool hasError = !_error.isEmpty();
    QColor border = hasError ? c.error : (focused ? c.primary : c.outline);
    if (!isEnabled()) border.setAlphaF(0.38f);
    const qreal t = _float.currentValue().toDouble();

    // The label: inside the field at rest, small on the top border when floating.
    QFont restFont = Theme::font(15);
    QFont floatFont = Theme::font(12, QFont::DemiBold);
    const QFontMetrics fmFloat(floatFont);
    // The same insets as in layoutChildren(); change them together, or the resting label no longer
    // stands where the typed text starts.
    const int startInset = _leading ? 12 + 24 + 10 : 14;
    const int floatWidth = fmFloat.horizontalAdvance(_label) + 8;

    QPainterPath outline;
    outline.addRoundedRect(frame, 4, 4);
    p.fillPath(outline, c.surface);

    // A gap in the top border behind the floating label.
    p.save();
    // The gap widens with the label's move. For a floating label 60 wide at t = 1 it runs from 11
    // to 79, around text from 14 to 74.
    if (t > 0.01) {
        const QRect gapLogical(int(frame.x()) + 10, 0, int(floatWidth * t), labelSpace + 2);
        QRegion clip(rect());
        clip -= QStyle::visualRect(layoutDirection(), rect(), gapLogical);
        p.setClipRegion(clip);
    }
    p.setPen(QPen(border, focused || hasError ? 2.0 : 1.0));
    p.drawRoundedRect(frame, 4, 4);
    // Lifts the clip before the label is drawn, which would otherwise be cut out of its own gap.
    p.restore();

    QColor labelColor = hasError ? c.error : (focused ? c.primary : c.muted);
    const int restX = startInset;
    const int floatX = 14;
    // Position and size follow t in a straight line: with a leading icon, t = 0.5 puts x at 30,
    // halfway from 46 to 14, and the size at 13. The weight cannot be blended, so the font changes
    // once, past the middle.
    const qreal x = restX + (floatX - restX) * t;
    const qreal restCentre = frame.center().y();
    const qreal floatCentre = labelSpace;
    const qreal cy = restCentre + (floatCentre - restCentre) * t;
    QFont labelFont = t > 0.5 ? floatFont : restFont;
    labelFont.setPixelSize(int(15 + (12 - 15) * t));
    p.setFont(labelFont);
    p.setPen(labelColor);
    const QFontMetrics fm(labelFont);
    const QRect labelLogical(
        int(x), int(cy - fm.height() / 2.0), width() - int(x) - 14, fm.height());
    // AlignAbsolute keeps Qt from swapping left and right again, as the side is already chosen
    // from the layout direction.
    p.drawText(QStyle::visualRect(layoutDirection(), rect(), labelLogical),
        Qt::AlignVCenter | Qt::AlignAbsolute
            | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft),
        _label);

    if (hasError) {
        p.setFont(Theme::font(12));
        p.setPen(c.error);
        // Lies in the extra 20 pixels that sizeHint() adds for an error: from y 63, 18 high,
        // ending at 81.
        const QRect errLogical(14, labelSpace + frameHeight + 2, width() - 28, errorSpace - 2);
        p.drawText(QStyle::visualRect(layoutDirection(), rect(), errLogical),
            Qt::AlignTop | Qt::AlignAbsolute
                | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft),
            _error);
    }
}
