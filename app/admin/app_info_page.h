#pragma once

#include <QCoroTask>
#include <QWidget>

// What the system is, who made it, and that it is free.
class AppInfoPage : public QWidget
{
    Q_OBJECT

public:
    explicit AppInfoPage(QWidget *parent = nullptr);
};

// The free-program notice over the screen of `context`; completes when it is closed.
QCoro::Task<> showFreeProgramDialog(QWidget *context);
// Opens the developer's chat link; reports a failure on `context` while it is still shown.
QCoro::Task<> openDeveloperWhatsApp(QWidget *context);
