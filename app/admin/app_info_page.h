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
