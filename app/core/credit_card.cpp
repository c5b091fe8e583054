/*
 * Builds the whole card in its constructor and keeps no pointers to the labels, so texts and theme
 * colours are fixed from then on. A row holds the icon badge and, beside it, a column of labels
 * that takes the remaining width.
 */
#include "credit_card.h"

#include "core/icons.h"
#include "core/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

CreditCard::CreditCard(const QString &iconName, const QString &caption, const QString &name,
    const QString &extra, QWidget *parent)
    : QFrame(parent)
{
    const Theme::Colors &c = Theme::colors();
    setObjectName(QStringLiteral("creditCard"));
    // The selector names this one object because QLabel is a QFrame too: a bare QFrame rule would
    // draw the border around each label as well.
    setStyleSheet(QStringLiteral("QFrame#creditCard { background: rgba(236, 242, 240, 0.6); "
                                 "border: 1px solid %1; border-radius: 18px; }")
                      .arg(c.outlineVariant.name()));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(14);

    auto *circle = Icons::badge(iconName, 50, 26);
    // Top alignment keeps the badge level with the caption when a long name wraps.
    row->addWidget(circle, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *captionLabel = new QLabel(caption);
    captionLabel->setProperty("muted", true);
    auto *nameLabel = new QLabel(name);
    nameLabel->setObjectName(QStringLiteral("creditName"));
    nameLabel->setFont(Theme::font(20, QFont::ExtraBold));
    nameLabel->setWordWrap(true);
    column->addWidget(captionLabel);
    column->addWidget(nameLabel);
    if (!extra.isEmpty()) {
        auto *extraLabel = new QLabel(extra);
        extraLabel->setFont(Theme::font(13, QFont::Bold));
        extraLabel->setStyleSheet(QStringLiteral("color: %1;").arg(c.primary.name()));
        extraLabel->setWordWrap(true);
        column->addWidget(extraLabel);
    }
    row->addLayout(column, 1);
}
