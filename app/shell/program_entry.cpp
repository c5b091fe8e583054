// The entry points of the program's module (see program_entry.h).
#include "program_entry.h"

#include "command_line.h"
#include "core/archive_app.h"
#include "core/async.h"
#include "core/platform.h"
#include "data/app_database.h"
#include "data/app_identity.h"
#include "data/instance_lock.h"
#include "data/program_modules.h"
#include "program_frame.h"

#include <QApplication>
#include <QDebug>
#include <QLayout>
#include <QMessageBox>
#include <QWidget>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Comes first in both entry points, because the data folder follows these names and would
// otherwise be looked up under others.
void applyIdentity(const ProgramEntry::Names &names)
{
    if (names)
        AppIdentity::apply(names->first, names->second);
    else
        AppIdentity::apply();
}

// The data folder's lock, held as long as the application.
class HeldLock : public QObject
{
public:
    using QObject::QObject;
    // Empty until the lock is made, and still empty when making it fails.
    std::optional<InstanceLock> lock;
};

} // namespace

MIZFAR_MODULE_ENTRY int mizfar_command(
    const QStringList &arguments, const ProgramEntry::Names &names)
{
    applyIdentity(names);
    return CommandLine::run(arguments);
}

// The exit code is written only when the answer is false.
MIZFAR_MODULE_ENTRY bool mizfar_open(
    QApplication &app, QWidget &window, const ProgramEntry::Names &names, int *exitCode)
{
    applyIdentity(names);
    Platform::registerServices();
    ArchiveApp::configure(app);
    ArchiveApp::configureTexts(app);

    // One Mizfar at a time on the data folder.
    auto *held = new HeldLock(&app);
    try {
        held->lock.emplace(AppDatabase::defaultFolder());
    } catch (const std::exception &e) {
        qWarning() << "no data folder to lock:" << e.what(); // the start-up reports it
    }
    // Only a lock that was made but not acquired ends the program; without any lock the start goes
    // on, so that the start-up can show the reason.
    if (held->lock && !held->lock->acquired()) {
        window.hide();
        QMessageBox box(QMessageBox::Warning, u"Mizfar"_s, held->lock->refusal());
        box.addButton(u"حسناً"_s, QMessageBox::AcceptRole);
        box.exec();
        *exitCode = 1;
        return false;
    }

    auto *frame = new ProgramFrame;
    // The window must already have a layout, which also makes it the frame's parent.
    window.layout()->addWidget(frame);
    // A coroutine: this returns when it first waits, and the rest runs in the event loop.
    launch(frame->start(), u"start-up"_s);
    return true;
}
