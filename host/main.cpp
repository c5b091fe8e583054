// The mizfar program: starts Qt, the data layer and the main window.
#include "core/archive_app.h"
#include "core/async.h"
#include "core/platform.h"
#include "data/app_database.h"
#include "data/app_identity.h"
#include "data/instance_lock.h"
#include "host_platform.h"
#include "main_window.h"
#include "shell/command_line.h"
#include "shell/program_frame.h"

#include <QApplication>
#include <QDebug>
#include <QMessageBox>
#include <QWindow>
#include <optional>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    HostPlatform::beforeApplication();
    const QStringList arguments = HostPlatform::arguments(argc, argv);
    // The data folder is named from the executable's own names where it carries them.
    const auto applyIdentity = [] {
        if (const auto names = HostPlatform::identityNames())
            AppIdentity::apply(names->first, names->second);
        else
            AppIdentity::apply();
    };
    // The backup options work without a window (a scheduled task has no desktop).
    if (CommandLine::isCommand(arguments)) {
        QCoreApplication app(argc, argv);
        applyIdentity();
        return CommandLine::run(arguments);
    }
    QApplication app(argc, argv);
    HostPlatform::applicationCreated();
    applyIdentity();
    Platform::registerServices();
    ArchiveApp::configure(app);

    // One Mizfar at a time on the data folder.
    std::optional<InstanceLock> lock;
    try {
        lock.emplace(AppDatabase::defaultFolder());
    } catch (const std::exception &e) {
        qWarning() << "no data folder to lock:" << e.what(); // the start-up reports it
    }
    if (lock && !lock->acquired()) {
        QMessageBox box(QMessageBox::Warning, u"Mizfar"_s, lock->refusal());
        box.addButton(u"حسناً"_s, QMessageBox::AcceptRole);
        box.exec();
        return 1;
    }

    // The whole window, frame included, is 1280 × 720 logical pixels at (10, 10); Qt scales
    // it to the monitor's DPI (1920 × 1080 at (15, 15) at 150 %). The frame is known once the
    // native window exists (on Windows; elsewhere the window manager adds it later).
    MainWindow window;
    window.winId();
    if (!window.windowHandle()) return 1;
    const QMargins frame = window.windowHandle()->frameMargins();
    window.resize(1280 - frame.left() - frame.right(), 720 - frame.top() - frame.bottom());
    window.move(10, 10);
    HostPlatform::windowCreated(reinterpret_cast<void *>(window.winId()));
    window.show();
    // The first screen is blank until the archive has opened: the interface's font and Qt's
    // Arabic texts are loaded once it is on its way.
    ArchiveApp::configureTexts(app);
    launch(window.frame()->start(), QStringLiteral("start-up"));
    return app.exec();
}
