#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;
class ServerForm;

// What the window shows when this PC works on the office's server and cannot open it at
// start-up: why, in Arabic, with a new attempt every few seconds while the server does not
// answer (never with a password it refused), one at once on "إعادة المحاولة الآن", and the
// connection's settings for the administrator who has to mend them. `retry` asks for the
// program's start again.
class ServerUnreachablePage : public QWidget
{
    Q_OBJECT

public:
    static constexpr int retrySeconds = 5;

    ServerUnreachablePage(const QString &reason, bool retrying, QWidget *parent = nullptr);

    // Another attempt failed: its reason, the settings as the administrator left them.
    void failedAgain(const QString &reason, bool retrying);

    QPushButton *retryButton() const { return _retry; }
    QPushButton *settingsButton() const { return _settings; }
    ServerForm *form() const { return _form; }
    QLabel *reasonLabel() const { return _reason; }

signals:
    void retry();

private:
    void schedule(bool retrying);

    QLabel *_reason;
    QLabel *_note;
    QPushButton *_retry;
    QPushButton *_settings;
    ServerForm *_form;
    QTimer *_timer;
};
