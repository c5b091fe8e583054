// Another Mizfar, as far as the data folder's locks go: takes the instance lock (or the work
// lock for reading with "reading"), says "held" on its output, and waits to be ended.
//   lock_holder <data folder> [reading]
#include "instance_lock.h"

#include <QCoreApplication>
#include <cstdio>
#include <optional>
#include <thread>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    std::optional<InstanceLock> instance;
    std::optional<WorkLock> work;
    bool held = false;
    if (argc > 2 && qstrcmp(argv[2], "reading") == 0) {
        work.emplace(folder, WorkLock::Work::Reading);
        held = work->acquired();
    } else {
        instance.emplace(folder);
        held = instance->acquired();
    }
    if (!held) return 1;
    std::puts("held");
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}
