/*
 * Shows one line of text cut with "…" to the label's width, and makes file names fit to show. The
 * label's text() stays whole: shownText() works out the cut form from the current width each time,
 * so painting and the tooltip agree after a resize. The two file name functions stand apart from
 * the widget.
 */
#include "elided_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QToolTip>
#include <algorithm>

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

bool ElidedLabel::isElided() const
{
    return shownText() != text();
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Room for a few letters and the ellipsis; the rest is cut before the window grows.
    QSize size = QLabel::minimumSizeHint();
    const QMargins m = contentsMargins();
    // qMin keeps a short text's own smaller minimum; only longer texts are held to this width.
    size.setWidth(qMin(size.width(),
        fontMetrics().horizontalAdvance(QStringLiteral("مممم…")) + m.left() + m.right()));
    return size;
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Left and right swap here in a right-to-left layout, since the painter is given the final
    // side.
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    style()->drawItemText(&painter, contentsRect(), int(align), palette(), isEnabled(), shownText(),
        foregroundRole());
}

bool ElidedLabel::event(QEvent *event)
{
    // A tooltip set by the page wins and goes to QLabel as usual.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const auto *help = static_cast<QHelpEvent *>(event);
        if (isElided())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

QString shownFileName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool direction = u == 0x061C || u == 0x200E || u == 0x200F
            || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        if (direction) continue;
        out += c.category() == QChar::Other_Control ? QChar(0xFFFD) : c;
    }
    return out;
}

QString shortFileName(const QString &rawName, int letters)
{
    const QString name = shownFileName(rawName);
    if (name.size() <= letters) return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    // An extension counts up to 8 characters with its dot, and a leading dot starts none:
    // ".profile" has no extension here.
    const QString extension = dot > 0 && name.size() - dot <= 8 ? name.mid(dot) : QString();
    // With 48 letters and ".pdf", 43 are kept: 43 + 1 + 4 = 48. The floor of 8 can make the result
    // longer than a very small limit.
    const int keep = std::max(8, letters - int(extension.size()) - 1);
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, name);
    boundaries.setPosition(keep);
    if (!boundaries.isAtBoundary()) boundaries.toPreviousBoundary();
    return name.left(boundaries.position()).trimmed() + QChar(u'…') + extension;
}
