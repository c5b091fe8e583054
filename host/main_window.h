#pragma once

#include <QWidget>

class QStackedLayout;

// The program's one top-level window. Until the data layer has started it shows a blank page;
// if the start fails it says so in Arabic instead of staying empty.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);

    void setRoot(QWidget *root);
    void showStartupError(const QString &errorText);

private:
    QStackedLayout *_stack;
};
