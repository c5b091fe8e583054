#include "platform.h"

#include "data/app_files.h"

#include <QDebug>
#include <functional>

namespace {

struct Services
{
    std::shared_ptr<FileOpener> opener;
    std::shared_ptr<UrlLauncher> launcher;
    std::shared_ptr<FilePicker> picker;
};

Services &services()
{
    static Services s;
    return s;
}

void guarded(const char *name, const std::function<void()> &registration)
{
    try {
        registration();
    } catch (const std::exception &e) {
        qWarning().noquote() << "platform service" << name
                             << "could not be registered:" << e.what();
    }
}

} // namespace

namespace Platform {

void registerServices()
{
    guarded("file opener", [] { setFileOpener(systemFileOpener()); });
    // The known-folder locator is Qt's QStandardPaths and needs no registration.
    guarded("URL launcher", [] { setUrlLauncher(systemUrlLauncher()); });
    guarded("file dialog", [] { setFilePicker(systemFilePicker()); });
}

FileOpener *fileOpener()
{
    return services().opener.get();
}

UrlLauncher *urlLauncher()
{
    return services().launcher.get();
}

void setFileOpener(std::shared_ptr<FileOpener> opener)
{
    services().opener = std::move(opener);
}

void setUrlLauncher(std::shared_ptr<UrlLauncher> launcher)
{
    services().launcher = std::move(launcher);
}

void setFilePicker(std::shared_ptr<FilePicker> picker)
{
    services().picker = std::move(picker);
    AppFiles::setPicker(services().picker.get());
}

} // namespace Platform
