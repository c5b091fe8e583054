#pragma once

#include <QLabel>
#include <QQueue>
#include <QString>
#include <QTimer>

// Transient message bars at the bottom of the window, one at a time: a new message waits until
// the one on screen has gone.
class MessageBar : public QLabel
{
    Q_OBJECT

public:
    struct Message
    {
        QString text;
        bool error = false;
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

    static constexpr int displayMs = 4000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    explicit MessageBar(QWidget *window);
    void showNext();
    void place();

    QQueue<Message> _queue;
    std::optional<Message> _showing;
    QTimer _timer;
};

// Shows `text` in a message bar of the window of `context`, red when `error` is on.
void showSnack(QWidget *context, const QString &text, bool error = false);
