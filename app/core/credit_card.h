#pragma once

#include <QFrame>

class QLabel;

// A full-width box with rounded corners: an icon in a circle beside a caption, a name in large
// bold type and, when given, a third line in the primary colour.
class CreditCard : public QFrame
{
    Q_OBJECT

public:
    CreditCard(const QString &iconName, const QString &caption, const QString &name,
        const QString &extra, QWidget *parent = nullptr);
};
