#include "main_window.h"

#include "shell/program_frame.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MainWindow::MainWindow(QWidget *parent)
    : QWidget(parent)
    , _frame(new ProgramFrame)
{
    setObjectName(u"mainWindow"_s);
    setWindowTitle(u"Mizfar"_s);
    setProperty("pageBackground", true);
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_frame);
}
