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

// The free-program notice, shared by the welcome page, the information page and the dialog.
namespace FreeProgram {
inline const QString title = QStringLiteral("هذا البرنامج مجاني بالكامل");
inline const QString notice
    = QStringLiteral("تم تقديم هذا البرنامج للاستخدام مجاناً، ولا يحق لأي شخص أو جهة بيعه أو تقاضي "
                     "أي رسوم مقابل الحصول عليه أو استخدامه.");
inline const QString feeNote
    = QStringLiteral("إذا حصلت على نسخة من البرنامج مقابل مبلغ مالي، فإن هذه الرسوم لم تُفرض من "
                     "أصحاب الفكرة أو مطوّر البرنامج.");
} // namespace FreeProgram

class CreditCard;
class QWidget;

// The two credit cards (the idea, the development), as the welcome and information pages show
// them.
CreditCard *ideaCreditCard(QWidget *parent = nullptr);
CreditCard *developerCreditCard(QWidget *parent = nullptr);
