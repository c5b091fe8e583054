#pragma once

#include <QWidget>

// The program's one top-level window. It comes up empty, in the theme's ground colour; the
// program's module fills it with the program frame once loaded.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
};
