// The mizfar program. Its window comes up first, with Qt Widgets alone; the program proper is
// a module (see shell/program_entry.h) loaded once the window is on its way. Loaded with the
// executable, its libraries made the first window come twice as late as a bare Qt window's.
#include "data/program_modules.h"
#include "host_platform.h"
#include "main_window.h"
#include "shell/program_entry.h"

#include <QApplication>
#include <QEvent>
#include <QLibrary>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

const QString notThisVersion = u"ملف البرنامج mizfar_app ليس من هذا الإصدار. أعد تثبيت البرنامج."_s;

// The program's module, or the reason it cannot be loaded.
QString loadProgram(QLibrary &program)
{
    const QString file = ProgramModules::file(u"mizfar_app"_s);
    if (file.isEmpty()) return u"ملف البرنامج mizfar_app غير موجود بجانبه. أعد تثبيت البرنامج."_s;
    program.setFileName(file);
    if (!program.load()) return u"تعذّر تحميل ملف البرنامج: "_s + program.errorString();
    return {};
}

// Runs `then` once, after `window` has painted itself for the first time (so the clerk sees
// the window's ground, not an empty frame, while the program loads), or after half a second
// if it has not (a window started minimised).
class AfterFirstPaint : public QObject
{
public:
    AfterFirstPaint(QWidget *window, std::function<void()> then)
        : QObject(window)
        , _then(std::move(then))
    {
        window->installEventFilter(this);
        QTimer::singleShot(500, this, &AfterFirstPaint::run);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Queued: the paint is done and on the screen when it runs.
        if (event->type() == QEvent::Paint)
            QMetaObject::invokeMethod(this, &AfterFirstPaint::run, Qt::QueuedConnection);
        return false;
    }

private:
    void run()
    {
        if (!_then) return;
        parent()->removeEventFilter(this);
        const std::function<void()> then = std::move(_then);
        _then = nullptr;
        then();
    }

    std::function<void()> _then;
};

} // namespace

int main(int argc, char *argv[])
{
    HostPlatform::beforeApplication();
    const QStringList arguments = HostPlatform::arguments(argc, argv);
    // The data folder is named from the executable's own names where it carries them.
    const ProgramEntry::Names names = HostPlatform::identityNames();
    QLibrary program;

    // The options work without a window (a scheduled task has no desktop).
    if (std::any_of(arguments.begin() + 1, arguments.end(),
            [](const QString &a) { return a.startsWith(u"--"_s); })) {
        QCoreApplication app(argc, argv);
        QString failure = loadProgram(program);
        const auto command
            = reinterpret_cast<ProgramEntry::Command>(program.resolve(ProgramEntry::commandSymbol));
        if (failure.isEmpty() && !command) failure = notThisVersion;
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(failure));
            return 1;
        }
        return command(arguments, names);
    }

    QApplication app(argc, argv);
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    HostPlatform::applicationCreated();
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

    new AfterFirstPaint(&window, [&]() {
        QString failure = loadProgram(program);
        const auto open
            = reinterpret_cast<ProgramEntry::Open>(program.resolve(ProgramEntry::openSymbol));
        if (failure.isEmpty() && !open) failure = notThisVersion;
        if (!failure.isEmpty()) {
            window.hide();
            QMessageBox box(QMessageBox::Critical, u"Mizfar"_s, failure);
            box.addButton(u"حسناً"_s, QMessageBox::AcceptRole);
            box.exec();
            QCoreApplication::exit(1);
            return;
        }
        int exitCode = 0;
        if (!open(app, window, names, &exitCode)) QCoreApplication::exit(exitCode);
    });
    return app.exec();
}
