/*
 * Keeps the application's platform services in one process-wide set of shared pointers. Start-up
 * fills the slots through the setters, and callers then borrow plain pointers through the getters.
 * A later set replaces the earlier service. The link launcher is implemented here; the other
 * system implementations come from factories defined elsewhere.
 */
#include "platform.h"

#include "data/app_files.h"

#include <QDebug>
#include <QDesktopServices>
#include <functional>

namespace {

struct Services
{
    std::shared_ptr<FileOpener> opener;
    std::shared_ptr<UrlLauncher> launcher;
    std::shared_ptr<FilePicker> picker;
    std::shared_ptr<SaveDialog> saveDialog;
    std::shared_ptr<FolderChooser> folderChooser;
    std::shared_ptr<CredentialStore> credentials;
};

// Built on first use, so a setter called during static initialisation still finds it ready.
Services &services()
{
    static Services s;
    return s;
}

// Web links open the same way on every desktop.
class DesktopUrlLauncher : public UrlLauncher
{
public:
    QCoro::Task<bool> openUrl(const QUrl &url) override
    {
        co_return QDesktopServices::openUrl(url);
    }
};

// Catches what derives from std::exception, from the factory as well as the setter; the slot then
// keeps its earlier value.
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
    guarded("save dialog", [] { setSaveDialog(systemSaveDialog()); });
    guarded("folder chooser", [] { setFolderChooser(systemFolderChooser()); });
    guarded("credential store", [] { setCredentialStore(systemCredentialStore()); });
}

std::shared_ptr<UrlLauncher> systemUrlLauncher()
{
    return std::make_shared<DesktopUrlLauncher>();
}

// This getter and those below return null until a service is set. The slot keeps ownership, so
// don't hold the pointer across a later set.
FileOpener *fileOpener()
{
    return services().opener.get();
}

UrlLauncher *urlLauncher()
{
    return services().launcher.get();
}

SaveDialog *saveDialog()
{
    return services().saveDialog.get();
}

FolderChooser *folderChooser()
{
    return services().folderChooser.get();
}

CredentialStore *credentialStore()
{
    return services().credentials.get();
}

void setCredentialStore(std::shared_ptr<CredentialStore> store)
{
    services().credentials = std::move(store);
}

void setFolderChooser(std::shared_ptr<FolderChooser> chooser)
{
    services().folderChooser = std::move(chooser);
}

void setSaveDialog(std::shared_ptr<SaveDialog> dialog)
{
    services().saveDialog = std::move(dialog);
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
    // AppFiles gets a plain pointer while the slot holds the ownership. It is read back from the
    // slot because `picker` is empty after the move.
    AppFiles::setPicker(services().picker.get());
}

} // namespace Platform
