#pragma once

#include <QString>
#include <QUrl>

// Who proposed the program and who built it, and how to reach the developer: settings of the
// installation, shown on the welcome pages, the information page and the free-program notice.
struct Credits
{
    QString ideaBy;
    QString developer;
    QString firm;
    QString invitation;
    QString phone;
    QUrl chatLink;

    static const Credits &installation();
};

class CreditCard;
class QWidget;

// The two credit cards (the idea, the development), as the welcome and information pages show
// them.
CreditCard *ideaCreditCard(QWidget *parent = nullptr);
CreditCard *developerCreditCard(QWidget *parent = nullptr);
