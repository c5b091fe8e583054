/*
 * Turns the configured credit macros into one shared Credits value and builds the two credit cards
 * from it.
 */
#include "credits.h"

#include "credit_card.h"
#include "credits_config.h"

using namespace Qt::StringLiterals;

const Credits &Credits::installation()
{
    // Built on the first call, then reused. Values are matched to fields by position, so
    // reordering the strings in Credits would still compile but swap the texts.
    static const Credits credits {
        QString::fromUtf8(MIZFAR_CREDIT_IDEA_BY),
        QString::fromUtf8(MIZFAR_CREDIT_DEVELOPER),
        QString::fromUtf8(MIZFAR_CREDIT_FIRM),
        QString::fromUtf8(MIZFAR_CREDIT_INVITATION),
        QString::fromUtf8(MIZFAR_CREDIT_PHONE),
        QUrl(QString::fromUtf8(MIZFAR_CREDIT_CHAT_LINK)),
    };
    return credits;
}

CreditCard *ideaCreditCard(QWidget *parent)
{
    return new CreditCard(u"lightbulb"_s, u"فكرة البرنامج مقدمة من"_s,
        Credits::installation().ideaBy, QString(), parent);
}

CreditCard *developerCreditCard(QWidget *parent)
{
    const Credits &c = Credits::installation();
    return new CreditCard(u"engineering"_s, u"برمجة وتطوير الفكرة"_s, c.developer, c.firm, parent);
}
