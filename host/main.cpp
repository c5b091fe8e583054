// The mizfar program: starts Qt, the data layer and the main window.
#include "core/archive_app.h"
#include "core/async.h"
#include "core/platform.h"
#include "core/startup.h"
#include "data/app_identity.h"
#include "host_platform.h"
#include "main_window.h"
#include "shell/root.h"

#include <QApplication>
#include <QDebug>
#include <QPointer>

namespace {

// The data side of start-up, then the root of the interface. A failure shows in the window
// with its text and goes to the log.
QCoro::Task<> start(QPointer<MainWindow> window)
{
    QString failure;
    try {
        co_await startDataLayer();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!window) co_return;
    if (!failure.isEmpty()) {
        qCritical().noquote() << "start-up failed:" << failure;
        window->showStartupError(failure);
        co_return;
    }
    window->setRoot(Shell::createRoot());
}

} // namespace

int main(int argc, char *argv[])
{
    HostPlatform::beforeApplication();
    QApplication app(argc, argv);
    AppIdentity::apply();
    Platform::registerServices();
    ArchiveApp::configure(app);

    MainWindow window;
    window.move(10, 10);
    window.resize(1280, 720);
    window.winId();
    if (!window.windowHandle()) return 1;
    HostPlatform::windowCreated(reinterpret_cast<void *>(window.winId()));
    window.show();
    launch(start(&window), QStringLiteral("start-up"));
    return app.exec();
}
