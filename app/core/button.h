#pragma once

#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

// A push button whose icon and text stay together in the middle, the icon at the start side
// (the right, in right-to-left), whatever the width.
class Button : public QPushButton
{
    Q_OBJECT

public:
    Button(const QIcon &icon, const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // A text that comes from outside (a file's name) is cut in its middle, "…", to the width the
    // layout gives, rather than widening the dialog past its window.
    void setElidesText(bool elides);
    // Disabled while its work runs, and given the keyboard back when it ends if it had it.
    void setWorking(bool working);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _elides = false;
    bool _hadFocus = false;
    QPointer<QWidget> _focusWentTo; // where the keyboard went when the button was disabled
};

// A button that, while busy, shows a small progress circle in place of its icon and is
// disabled.
class BusyButton : public Button
{
    Q_OBJECT

public:
    BusyButton(const QIcon &icon, const QString &text, QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    void setIdleIcon(const QIcon &icon);

signals:
    void busyChanged(bool busy);

private:
    void tick();

    QIcon _idleIcon;
    bool _busy = false;
    int _step = 0;
    QTimer _timer;
};
