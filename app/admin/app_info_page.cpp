#include "app_info_page.h"

#include "access/credit_card.h"
#include "access/credits.h"
#include "core/async.h"
#include "core/button.h"
#include "core/dialog_card.h"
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

namespace {

// The invitation line and the chat button, shared by the page and the dialog.
void addContact(QVBoxLayout *layout, QWidget *context)
{
    const Credits &credits = Credits::installation();
    layout->addWidget(centredText(credits.invitation, 15, QFont::Bold, Theme::colors().onSurface));
    // The number reads left to right inside the Arabic line, as it is dialled.
    auto *chat = new Button(Icons::icon(u"chat"_s, Theme::colors().onPrimary),
        QChar(0x202A) + credits.phone + QChar(0x202C));
    chat->setObjectName(u"chatButton"_s);
    chat->setProperty("variant", u"filled"_s);
    QObject::connect(chat, &QPushButton::clicked, context,
        [context]() { launch(openDeveloperWhatsApp(context), u"chat link"_s); });
    layout->addWidget(chat, 0, Qt::AlignHCenter);
}

} // namespace

AppInfoPage::AppInfoPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"appInfoPage"_s);
    const Theme::Colors &c = Theme::colors();

    auto *column = new QWidget;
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
    warning->setStyleSheet(
        u"QFrame#freeWarning { background: rgba(255, 218, 214, 0.55); border: 1px solid %1; border-radius: 18px; }"_s
            .arg(c.error.name()));
    auto *wh = new QHBoxLayout(warning);
    wh->setContentsMargins(20, 18, 20, 18);
    wh->setSpacing(14);
    auto *money = new QLabel;
    money->setPixmap(Icons::pixmap(u"money_off"_s, 34, c.error));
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
    addContact(cv, this);
    v->addWidget(contact);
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

QCoro::Task<> showFreeProgramDialog(QWidget *context)
{
    const Theme::Colors &c = Theme::colors();
    auto *card = new DialogCard(FreeProgram::title);
    card->setObjectName(u"freeProgramDialog"_s);
    card->setIcon(Icons::icon(u"volunteer_activism"_s, c.primary), true);
    card->setMaximumCardWidth(560);

    auto *content = new QWidget;
    content->setObjectName(u"scrollBody"_s);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    v->addWidget(centredText(FreeProgram::notice, 16, QFont::Bold, c.onSurface));
    v->addWidget(centredText(FreeProgram::feeNote, 14, QFont::Normal, c.muted));
    auto *divider = new QFrame;
    divider->setProperty("divider", true);
    v->addWidget(divider);
    addContact(v, card);
    auto *scroll = verticalScrollArea(content);
    scroll->setMinimumHeight(qMin(content->sizeHint().height() + 4, 380));
    card->content()->addWidget(scroll);
    card->addButton(u"إغلاق"_s, 0, u"text"_s)->setObjectName(u"closeButton"_s);
    co_await ModalOverlay::run(context, card);
}

QCoro::Task<> openDeveloperWhatsApp(QWidget *context)
{
    QPointer<QWidget> screen(context);
    QString failure;
    try {
        UrlLauncher *launcher = Platform::urlLauncher();
        if (!launcher) throw std::runtime_error("no URL launcher is registered");
        const bool opened = co_await launcher->openUrl(Credits::installation().chatLink);
        if (!opened) failure = u"تعذر فتح واتساب على هذا الجهاز."_s;
    } catch (const std::exception &e) {
        failure = u"تعذر فتح واتساب: "_s + QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty() && screen) showSnack(screen, failure, true);
}
