#pragma once

#include <QCoroTask>
#include <QWidget>
#include <functional>

class BusyButton;
class TextField;
class QToolButton;

// User name and password; a successful login records the session and the audit record and
// replaces this screen with the screen that `next` makes (the home screen, which the program's
// shell supplies: the login knows nothing of the pages behind it).
class LoginScreen : public QWidget
{
    Q_OBJECT

public:
    using NextScreen = std::function<QWidget *()>;
    explicit LoginScreen(NextScreen next, QWidget *parent = nullptr);

    TextField *userField() const { return _user; }
    TextField *passwordField() const { return _password; }
    BusyButton *loginButton() const { return _button; }
    QToolButton *revealButton() const { return _reveal; }
    bool isBusy() const { return _busy; }
    bool isPasswordHidden() const { return _hidden; }

    QCoro::Task<> submit();

protected:
    // Tab goes round the four controls: user name, password, the eye, "دخول".
    bool focusNextPrevChild(bool next) override;

private:
    void setBusy(bool busy);
    void setPasswordHidden(bool hidden);

    NextScreen _next;
    TextField *_user;
    TextField *_password;
    QToolButton *_reveal;
    BusyButton *_button;
    bool _busy = false;
    bool _hidden = true;
};
