#pragma once

#include <QWidget>

class ProgramFrame;

// The program's one top-level window. Its content is the program frame: blank until the data
// layer has started, then the program, or the recovery page if the start fails.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);

    ProgramFrame *frame() const { return _frame; }

private:
    ProgramFrame *_frame;
};
