/*
 * Builds a static page in one constructor: an introduction with the credit cards, a warning that
 * the program is free, and the developer's contact details. The three blocks stand in a column of
 * limited width inside a scroll area, which PageShell frames with the title. Nothing is loaded and
 * no state is kept.
 */
#include "app_info_page.h"

#include "core/async.h"
#include "core/button.h"
#include "core/credit_card.h"
#include "core/credits.h"
#include "core/dialog_card.h"
#include "core/free_program_dialog.h"
#include "core/icons.h"
#include "core/message_bar.h"
#include "core/modal_overlay.h"
#include "core/page_shell.h"
#include "core/platform.h"
#include "core/theme.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Works from the inside out: column, blocks, scroll area, shell. Widgets created without a parent
// get one when a layout or container takes them in, so a block left out of its layout would
// neither appear nor be deleted with the page.
AppInfoPage::AppInfoPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"appInfoPage"_s);
    const Theme::Colors &c = Theme::colors();

    auto *column = new QWidget;
    // Keeps the lines readable in a wide window; below 900 the column narrows with it.
    column->setMaximumWidth(900);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);

    auto *about = new QFrame;
    about->setProperty("card", true);
    auto *av = new QVBoxLayout(about);
    av->setContentsMargins(24, 24, 24, 24);
    av->setSpacing(14);
    auto *circle = Icons::badge(u"inventory_2"_s, 92, 46);
    av->addWidget(circle, 0, Qt::AlignHCenter);
    av->addWidget(
        centredText(u"نظام إدارة وأرشفة الكتب والموظفين"_s, 24, QFont::Black, c.onSurface));
    av->addWidget(centredText(
        u"نظام لإدارة الكتب الواردة والصادرة، وملفات الموظفين الشخصية والوظيفية، والوثائق الإدارية، والبحث والتقارير والصلاحيات والنسخ الاحتياطي."_s,
        15, QFont::Normal, c.muted));
    av->addWidget(ideaCreditCard());
    av->addWidget(developerCreditCard());
    v->addWidget(about);

    auto *warning = new QFrame;
    warning->setObjectName(u"freeWarning"_s);
    // The rule is tied to the object name because QLabel derives from QFrame: without the name,
    // the labels inside would get the border and background too. Renaming the object means
    // changing the rule as well.
    warning->setStyleSheet(
        u"QFrame#freeWarning { background: rgba(255, 218, 214, 0.55); border: 1px solid %1; border-radius: 18px; }"_s
            .arg(c.error.name()));
    auto *wh = new QHBoxLayout(warning);
    wh->setContentsMargins(20, 18, 20, 18);
    wh->setSpacing(14);
    auto *money = new QLabel;
    money->setPixmap(Icons::pixmap(u"money_off"_s, 34, c.error));
    // Aligned to the top so that the icon stays beside the title when the text below wraps over
    // several lines.
    wh->addWidget(money, 0, Qt::AlignTop);
    auto *wv = new QVBoxLayout;
    auto *wTitle = new QLabel(u"تنبيه مهم: البرنامج مجاني تماماً"_s);
    wTitle->setFont(Theme::font(17, QFont::Bold));
    wTitle->setStyleSheet(u"color: %1;"_s.arg(c.error.name()));
    auto *wText = new QLabel(
        u"لا يحق لأي شخص أو جهة بيع هذا البرنامج أو تقاضي أي رسوم مقابل الحصول عليه أو استخدامه."_s);
    wText->setWordWrap(true);
    wText->setFont(Theme::font(15, QFont::Bold));
    wText->setStyleSheet(u"color: %1;"_s.arg(c.error.name()));
    wv->addWidget(wTitle);
    wv->addWidget(wText);
    wh->addLayout(wv, 1);
    v->addWidget(warning);

    auto *contact = new QFrame;
    contact->setProperty("card", true);
    auto *cv = new QVBoxLayout(contact);
    cv->setContentsMargins(24, 20, 24, 20);
    cv->setSpacing(12);
    // The helper fills the layout given to it; the page is passed along as the widget it works
    // for.
    addDeveloperContact(cv, this);
    v->addWidget(contact);
    // Takes up spare height, so the blocks keep their own height at the top instead of being
    // stretched.
    v->addStretch(1);

    auto *body = new QWidget;
    body->setObjectName(u"scrollBody"_s);
    auto *centre = new QHBoxLayout(body);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(column);
    auto *scroll = verticalScrollArea(body);

    auto *shell = new PageShell(
        u"معلومات التطبيق"_s, u"التعريف بفكرة البرنامج وتطويره وشروط إتاحته"_s, {}, scroll);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(shell);
}
