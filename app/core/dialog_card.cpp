/*
 * Assembles the frame of a modal dialog: icon, title, content area and button row, stacked
 * vertically. Callers fill content() and then add buttons. One made by addButton() reports its
 * result through ModalOverlay, while one passed to addActionButton() is only placed in the row and
 * its creator connects it.
 */
#include "dialog_card.h"

#include "button.h"
#include "modal_overlay.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

DialogCard::DialogCard(const QString &title, QWidget *parent)
    : QFrame(parent)
    , _icon(new QLabel(this))
    , _title(new QLabel(title, this))
    , _content(new QVBoxLayout)
    , _buttons(new QHBoxLayout)
{
    setProperty("dialog", true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    _icon->hide();
    _icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(_icon);
    _title->setObjectName(QStringLiteral("dialogTitle"));
    _title->setFont(Theme::font(22, QFont::DemiBold));
    _title->setWordWrap(true);
    layout->addWidget(_title);
    _content->setSpacing(12);
    layout->addLayout(_content, 1);
    _buttons->setSpacing(8);
    // The stretch comes before any button, so those added later gather at the end side.
    _buttons->addStretch(1);
    layout->addLayout(_buttons);
}

void DialogCard::setTitle(const QString &title)
{
    _title->setText(title);
}

void DialogCard::setIcon(const QIcon &icon, bool centredTitle)
{
    // The pixel ratio makes the icon render at full resolution on scaled displays while still
    // measuring 28 px.
    _icon->setPixmap(icon.pixmap(QSize(28, 28), devicePixelRatioF()));
    _icon->show();
    if (centredTitle) _title->setAlignment(Qt::AlignCenter);
}

QPushButton *DialogCard::addButton(const QString &text, DialogResult result, const QString &variant)
{
    auto *button = new Button(QIcon(), text, this);
    if (!variant.isEmpty()) button->setProperty("variant", variant);
    button->setAutoDefault(false);
    // "إلغاء" loses what was typed as surely as Escape does, and asks as Escape does.
    connect(button, &QPushButton::clicked, this, [this, result]() {
        if (result == DialogResult::Cancelled)
            ModalOverlay::cancel(this);
        else
            ModalOverlay::finish(this, result);
    });
    _buttons->addWidget(button);
    return button;
}

void DialogCard::addActionButton(QPushButton *button)
{
    button->setAutoDefault(false);
    _buttons->addWidget(button);
}

void DialogCard::setInitialFocus(QWidget *widget)
{
    // Clearing the mark on every descendant first leaves at most one widget carrying it; a null
    // argument just clears it.
    for (QWidget *w : findChildren<QWidget *>())
        w->setProperty("initialFocus", QVariant());
    if (widget) widget->setProperty("initialFocus", true);
}

void DialogCard::setMaximumCardWidth(int width)
{
    _maxWidth = width;
    // Until this call, the default of 560 limits only the size hint, not the widget itself.
    setMaximumWidth(width);
}

QSize DialogCard::sizeHint() const
{
    QSize hint = QFrame::sizeHint();
    // The maximum wins over the other widths: content needing 300 with a preferred width of 480
    // gives 480, but a preferred 700 is cut to 560 by default.
    hint.setWidth(qMin(std::max({hint.width(), 320, _preferredWidth}), _maxWidth));
    return hint;
}
