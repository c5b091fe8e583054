/*
 * Shows the free-program notice and opens the developer's chat. The dialog and the pages share one
 * contact block, whose button starts openDeveloperWhatsApp as a separate task. That task gathers
 * each kind of failure into one message and shows it only if the widget it was started from still
 * exists.
 */
#include "free_program_dialog.h"

#include "async.h"
#include "button.h"
#include "credits.h"
#include "dialog_card.h"
#include "icons.h"
#include "message_bar.h"
#include "modal_overlay.h"
#include "page_shell.h"
#include "platform.h"
#include "theme.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The invitation line and the chat button, shared by the page and the dialog.
void addDeveloperContact(QVBoxLayout *layout, QWidget *context)
{
    const Credits &credits = Credits::installation();
    layout->addWidget(centredText(credits.invitation, 15, QFont::Bold, Theme::colors().onSurface));
    // The number reads left to right inside the Arabic line, as it is dialled.
    auto *chat = new Button(Icons::icon(u"chat"_s, Theme::colors().onPrimary),
        QChar(0x202A) + credits.phone + QChar(0x202C));
    chat->setObjectName(u"chatButton"_s);
    chat->setProperty("variant", u"filled"_s);
    // With `context` as the receiver, Qt drops the connection when that widget is destroyed, so
    // the lambda never runs with a dangling pointer.
    QObject::connect(chat, &QPushButton::clicked, context,
        [context]() { launch(openDeveloperWhatsApp(context), u"chat link"_s); });
    layout->addWidget(chat, 0, Qt::AlignHCenter);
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
    // The card is the context here, so a failed launch is reported on the dialog and not on the
    // page behind it.
    addDeveloperContact(v, card);
    auto *scroll = verticalScrollArea(content);
    // Short content gets its full height plus 4 px, long content scrolls: a hint of 300 gives a
    // minimum of 304, a hint of 500 gives 380.
    scroll->setMinimumHeight(qMin(content->sizeHint().height() + 4, 380));
    card->content()->addWidget(scroll);
    QPushButton *close = card->addButton(u"إغلاق"_s, DialogResult::Cancelled, u"text"_s);
    close->setObjectName(u"closeButton"_s);
    // Enter, pressed out of habit, closes the notice rather than leaving for WhatsApp.
    card->setInitialFocus(close);
    co_await ModalOverlay::run(context, card);
}

QCoro::Task<> openDeveloperWhatsApp(QWidget *context)
{
    // The widget may be destroyed while the launcher is awaited; the guarded pointer then turns
    // null.
    QPointer<QWidget> screen(context);
    QString failure;
    try {
        UrlLauncher *launcher = Platform::urlLauncher();
        // Thrown so that a missing launcher takes the same path as a launcher that throws, ending
        // in the catch below.
        if (!launcher) throw std::runtime_error("no URL launcher is registered");
        const bool opened = co_await launcher->openUrl(Credits::installation().chatLink);
        if (!opened) failure = u"تعذر فتح واتساب على هذا الجهاز."_s;
    } catch (const std::exception &e) {
        failure = u"تعذر فتح واتساب: "_s + QString::fromUtf8(e.what());
    }
    // Reported after the try block, in one place for both a refused launch and an exception.
    if (!failure.isEmpty() && screen) showSnack(screen, failure, true);
}
