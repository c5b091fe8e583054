/*
 * Shows messages one at a time in a bar laid over a window and queues those that arrive meanwhile.
 * The free functions at the end find or make the window's bar and enqueue a Message whose flags
 * decide how it leaves. showNext moves the head of the queue into _showing, then fills and places
 * the bar; dismiss clears it and calls showNext again, so the queue drains itself. The timer, the
 * close button and a click on a short message all end in dismiss. An event filter on the window
 * keeps the bar in position, as no layout does.
 */
#include "message_bar.h"

#include "data/date_text.h"
#include "modal_overlay.h"
#include "theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

MessageBar::MessageBar(QWidget *window)
    : QFrame(window)
    , _text(new QLabel)
    , _copy(new QPushButton(u"نسخ المسار"_s))
    , _close(new QPushButton(u"إغلاق"_s))
{
    setObjectName(u"messageBar"_s);
    setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(8);
    _text->setObjectName(u"messageText"_s);
    _text->setWordWrap(true);
    _text->setAlignment(Qt::AlignVCenter | Qt::AlignLeading);
    _text->setFont(Theme::font(14, QFont::DemiBold));
    row->addWidget(_text, 1);
    for (QPushButton *button : {_copy, _close}) {
        button->setProperty("variant", u"text"_s);
        // The style sheet built in showNext selects the buttons by this property; without it they
        // would miss the message's text colour.
        button->setProperty("onSnack", true);
        button->setCursor(Qt::PointingHandCursor);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    _copy->setObjectName(u"copyMessageButton"_s);
    _close->setObjectName(u"closeMessageButton"_s);
    connect(_copy, &QPushButton::clicked, this, [this] {
        if (!_showing) return;
        QApplication::clipboard()->setText(_showing->copyText);
        _copy->setText(u"نُسخ المسار"_s);
    });
    connect(_close, &QPushButton::clicked, this, &MessageBar::dismiss);
    // An explicit hide keeps the bar out of sight even if the window is shown later; showNext
    // brings it up.
    hide();
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &MessageBar::dismiss);
    window->installEventFilter(this);
}

MessageBar *MessageBar::of(QWidget *context)
{
    QWidget *window = context ? context->window() : nullptr;
    if (!window) return nullptr;
    // Direct children only, so a bar deeper down, in another window parented to this one, is not
    // taken for this window's own.
    if (auto *bar = window->findChild<MessageBar *>(QString(), Qt::FindDirectChildrenOnly))
        return bar;
    return new MessageBar(window);
}

QString MessageBar::text() const
{
    return _shownText;
}

void MessageBar::enqueue(const Message &message)
{
    // A second restore's outcome replaces the first's, which may name a folder that the
    // second removed.
    if (message.forLogin) endLoginMessages();
    _queue.enqueue(message);
    // With a message on screen the new one just waits; dismiss will fetch it.
    if (!_showing) showNext();
}

void MessageBar::endLoginMessages()
{
    // The waiting ones go first: dismiss calls showNext, which could otherwise bring up a message
    // being withdrawn here.
    _queue.removeIf([](const Message &waiting) { return waiting.forLogin; });
    if (_showing && _showing->forLogin) dismiss();
}

void MessageBar::dismiss()
{
    // A message closed early leaves its timer running, and a staying message does not restart it,
    // so the old run would close that one too soon.
    _timer.stop();
    // Asked before hide, since hiding the bar moves the focus off its buttons.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    _showing.reset();
    hide();
    // The keyboard goes back to the page rather than nowhere.
    if (hadFocus && _returnFocus) _returnFocus->setFocus(Qt::OtherFocusReason);
    showNext();
}

void MessageBar::showNext()
{
    if (_queue.isEmpty()) return;
    _showing = _queue.dequeue();
    const Theme::Colors &c = Theme::colors();
    const QColor background = _showing->error ? c.error : c.snackBackground;
    const QColor foreground = _showing->error ? c.onError : c.snackText;
    setStyleSheet(u"QFrame#messageBar { background: %1; border-radius: 6px; }"
                  "QLabel#messageText { color: %2; }"
                  "QPushButton[onSnack=\"true\"] { color: %2; font-weight: bold; }"_s.arg(
                      background.name(), foreground.name()));
    // The text as given is kept for text(), apart from the label's version, which isolatePaths has
    // changed.
    _shownText = _showing->text;
    _text->setText(isolatePaths(_showing->text));
    // Text to read at leisure can be selected and copied.
    _text->setTextInteractionFlags(_showing->stays
            ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
            : Qt::NoTextInteraction);
    _copy->setVisible(_showing->stays && !_showing->copyText.isEmpty());
    // Undoes the "copied" wording that a click during an earlier message may have left.
    _copy->setText(u"نسخ المسار"_s);
    _close->setVisible(_showing->stays);
    // Taken before the bar is shown, so dismiss can hand the keyboard back to this widget if the
    // bar held it.
    _returnFocus = QApplication::focusWidget();
    // The text and the buttons' visibility are settled by now, and the height worked out here
    // depends on them.
    place();
    show();
    raise();
    if (!_showing->stays) _timer.start(displayMs);
}

void MessageBar::place()
{
    QWidget *window = parentWidget();
    if (!window) return;
    // At most 720 wide, with 12 free on both sides in a narrower window: a window 600 wide gives a
    // bar of 576 at left 12, one 1000 wide gives 720 at left 140.
    const int width = qMin(window->width() - 24, 720);
    // heightForWidth gives -1 when the height does not depend on the width; the size hint stands
    // in then.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    const int left = (window->width() - width) / 2;
    const QRect bottom(left, window->height() - height - 16, width, height);
    // A message about a dialog's work never hides the dialog's buttons (a refused "حفظ" is
    // pressed again, the preview is closed): over a dialog that reaches the window's foot it
    // goes to the window's top, above the dialog's title.
    bool coversButtons = false;
    if (ModalOverlay *overlay = ModalOverlay::current(window); overlay && overlay->panel()) {
        for (const QAbstractButton *button : overlay->panel()->findChildren<QAbstractButton *>()) {
            if (!button->isVisibleTo(window)) continue;
            // The button's corner is mapped to the window's coordinates, the ones the bar's
            // rectangle uses.
            if (bottom.intersects(QRect(button->mapTo(window, QPoint()), button->size()))) {
                coversButtons = true;
                break;
            }
        }
    }
    setGeometry(coversButtons ? QRect(left, 16, width, height) : bottom);
}

bool MessageBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize && isVisible()) place();
        // A dialog opened or closed while a message shows moves it to where it hides nothing.
        if ((event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)
            && isVisible()) {
            // Queued, because ChildAdded comes while the new child is still being constructed:
            // ModalOverlay::current could not recognise it or find its panel yet. By the time this
            // runs the message may have gone, hence the second visibility check. The raise puts
            // the bar back above an overlay that has just opened.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!isVisible()) return;
                    place();
                    raise();
                },
                Qt::QueuedConnection);
        }
    }
    return QFrame::eventFilter(watched, event);
}

void MessageBar::mousePressEvent(QMouseEvent *)
{
    // A short message goes at a click; one to read stays until "إغلاق".
    if (_showing && !_showing->stays) dismiss();
}

void showSnack(QWidget *context, const QString &text, bool error)
{
    MessageBar *bar = MessageBar::of(context);
    // Happens for a null context; the text is then logged and not shown.
    if (!bar) {
        qWarning().noquote() << "message without a window:" << text;
        return;
    }
    // The flags left out stay false, so this message goes after displayMs or at a click.
    bar->enqueue({text, error});
}

void showLastingSnack(QWidget *context, const QString &text, const QString &copyText, bool error)
{
    MessageBar *bar = MessageBar::of(context);
    if (!bar) {
        qWarning().noquote() << "message without a window:" << text;
        return;
    }
    bar->enqueue({text, error, true, copyText});
}

void showLoginSnack(QWidget *context, const QString &text, const QString &copyText, bool error)
{
    MessageBar *bar = MessageBar::of(context);
    if (!bar) {
        qWarning().noquote() << "message without a window:" << text;
        return;
    }
    bar->enqueue({text, error, true, copyText, true});
}
