// The yardstick of the start-up benchmark: the least a Qt Widgets program does to show a
// window with Arabic text.
#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setLayoutDirection(Qt::RightToLeft);
    QLabel label(QStringLiteral("أرشيف الموظفين"));
    label.resize(1280, 720);
    label.show();
    return app.exec();
}
