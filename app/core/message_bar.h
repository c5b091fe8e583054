#pragma once

#include <QFrame>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QTimer>
#include <optional>

class QLabel;
class QPushButton;

// Message bars at the bottom of the window (at its top over a dialog whose buttons they would
// hide), one at a time: a new message waits until the one on screen has gone. A short
// confirmation goes by itself; a message that carries something to read or copy (a backup's
// path, a restore's outcome) stays until the clerk closes it, with "نسخ المسار" when there is
// a path to copy.
class MessageBar : public QFrame
{
    Q_OBJECT

public:
    struct Message
    {
        QString text;
        bool error = false;
        bool stays = false; // until closed
        QString copyText = {}; // what "نسخ المسار" puts on the clipboard; none when empty
        // Said to the login screen that follows (a restore's outcome): a newer one replaces
        // it, and it goes once someone logs in, whose pages it would cover and whose session
        // it does not speak of.
        bool forLogin = false;
    };

    // The bar of the window that holds `context`, made on first use.
    static MessageBar *of(QWidget *context);

    void enqueue(const Message &message);

    // What is on screen now, and what waits.
    bool isShowing() const { return _showing.has_value(); }
    const std::optional<Message> &showing() const { return _showing; }
    qsizetype waiting() const { return _queue.size(); }
    // Ends the current message now (as its time running out would).
    void dismiss();
    // Withdraws the messages for the login screen, shown or waiting.
    void endLoginMessages();

    // The text on screen.
    QString text() const;
    QPushButton *copyButton() const { return _copy; }
    QPushButton *closeButton() const { return _close; }

    static constexpr int displayMs = 4000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    explicit MessageBar(QWidget *window);
    void showNext();
    void place();

    QLabel *_text;
    QPushButton *_copy;
    QPushButton *_close;
    QPointer<QWidget> _returnFocus; // where the keyboard was when the message came
    QQueue<Message> _queue;
    std::optional<Message> _showing;
    QTimer _timer;
    QString _shownText; // as given; shown with its paths kept left to right
};

// Shows `text` in a message bar of the window of `context`, red when `error` is on.
void showSnack(QWidget *context, const QString &text, bool error = false);
// The same for a message to read at leisure: it stays until closed, with "نسخ المسار" for
// `copyText` when given.
void showLastingSnack(
    QWidget *context, const QString &text, const QString &copyText = {}, bool error = false);
// The same for the login screen that comes next (Message::forLogin).
void showLoginSnack(
    QWidget *context, const QString &text, const QString &copyText = {}, bool error = false);
