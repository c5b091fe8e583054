/*
 * Sets up an empty window that can paint its ground without any style sheet, with an edge-to-edge
 * layout ready for content.
 */
#include "main_window.h"

#include "core/theme.h"

#include <QPalette>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MainWindow::MainWindow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"mainWindow"_s);
    setWindowTitle(u"Mizfar"_s);
    setProperty("pageBackground", true);
    // Without this attribute, a QWidget subclass does not draw a background given by a style
    // sheet.
    setAttribute(Qt::WA_StyledBackground);
    // Until the program's theme applies.
    QPalette ground = palette();
    ground.setColor(QPalette::Window, QColor(Theme::backgroundRgb));
    setPalette(ground);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}
