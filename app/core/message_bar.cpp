#include "message_bar.h"

#include "theme.h"

#include <QDebug>
#include <QEvent>

MessageBar::MessageBar(QWidget *window)
    : QLabel(window)
{
    setObjectName(QStringLiteral("messageBar"));
    setWordWrap(true);
    setMargin(0);
    setContentsMargins(16, 12, 16, 12);
    setAlignment(Qt::AlignVCenter | Qt::AlignLeading);
    setFont(Theme::font(14, QFont::DemiBold));
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    hide();
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &MessageBar::dismiss);
    window->installEventFilter(this);
}

MessageBar *MessageBar::of(QWidget *context)
{
    QWidget *window = context ? context->window() : nullptr;
    if (!window) return nullptr;
    if (auto *bar = window->findChild<MessageBar *>(QString(), Qt::FindDirectChildrenOnly))
        return bar;
    return new MessageBar(window);
}

void MessageBar::enqueue(const Message &message)
{
    _queue.enqueue(message);
    if (!_showing) showNext();
}

void MessageBar::dismiss()
{
    _timer.stop();
    _showing.reset();
    hide();
    showNext();
}

void MessageBar::showNext()
{
    if (_queue.isEmpty()) return;
    _showing = _queue.dequeue();
    const Theme::Colors &c = Theme::colors();
    const QColor background = _showing->error ? c.error : c.snackBackground;
    const QColor foreground = _showing->error ? c.onError : c.snackText;
    setStyleSheet(
        QStringLiteral("QLabel#messageBar { background: %1; color: %2; border-radius: 6px; }")
            .arg(background.name(), foreground.name()));
    setText(_showing->text);
    place();
    show();
    raise();
    _timer.start(displayMs);
}

void MessageBar::place()
{
    QWidget *window = parentWidget();
    if (!window) return;
    const int width = qMin(window->width() - 24, 720);
    const int height = heightForWidth(width);
    setGeometry((window->width() - width) / 2, window->height() - height - 16, width, height);
}

bool MessageBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize && isVisible()) place();
        if (event->type() == QEvent::ChildAdded && isVisible())
            QMetaObject::invokeMethod(this, &QWidget::raise, Qt::QueuedConnection);
    }
    return QLabel::eventFilter(watched, event);
}

void MessageBar::mousePressEvent(QMouseEvent *)
{
    dismiss();
}

void showSnack(QWidget *context, const QString &text, bool error)
{
    MessageBar *bar = MessageBar::of(context);
    if (!bar) {
        qWarning().noquote() << "message without a window:" << text;
        return;
    }
    bar->enqueue({text, error});
}
