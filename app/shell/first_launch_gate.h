#pragma once

#include <QCoroTask>
#include <QWidget>

class QStackedLayout;

// The first page of every start: the welcome pages when they were never completed on this
// archive folder, otherwise the home screen when the last session could be restored,
// otherwise the login screen.
class FirstLaunchGate : public QWidget
{
    Q_OBJECT

public:
    enum class Welcome { Unknown, Show, Skip };

    explicit FirstLaunchGate(QWidget *parent = nullptr);

    Welcome welcomeState() const { return _showWelcome; }
    bool sessionRestored() const { return _sessionRestored; }

private:
    static QString _welcomeMarker();

    QCoro::Task<> _checkStartup();
    QCoro::Task<> _finishWelcome();

    void rebuild();
    void display(QWidget *screen);

    Welcome _showWelcome = Welcome::Unknown;
    bool _sessionRestored = false;
    QStackedLayout *_stack;
    QWidget *_shown = nullptr;
};
