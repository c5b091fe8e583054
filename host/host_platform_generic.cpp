#include "host_platform.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace HostPlatform {

namespace {

// A signal handler may do almost nothing; it hands the signal to the event loop through a
// pipe, and the program then ends as if the window had been closed.
int signalPipe[2] = {-1, -1};

void onEndSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// A desktop session that logs out, or Ctrl+C in the terminal that started the program, ends
// it cleanly: the window closes, the database and its search index are closed properly (an
// index left open is built again at the next start) and the data folder's lock is released.
void endCleanlyOnSignals()
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto *notifier
        = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte;
        while (::read(signalPipe[0], &byte, 1) > 0) { }
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

} // namespace

void beforeApplication()
{ }

QStringList arguments(int argc, char *argv[])
{
    QStringList out;
    for (int i = 0; i < argc; ++i)
        out.append(QString::fromLocal8Bit(argv[i]));
    return out;
}

std::optional<std::pair<QString, QString>> identityNames()
{
    return std::nullopt;
}

void applicationCreated()
{
    endCleanlyOnSignals();
}

void windowCreated(void *)
{ }

} // namespace HostPlatform
