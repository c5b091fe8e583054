#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class FilePicker;
class QWidget;

// Opens a file with the application the system associates with its type, off the UI thread.
// Fails with the platform's message when it cannot.
class FileOpener
{
public:
    virtual ~FileOpener() = default;
    virtual QCoro::Task<> open(const QString &fullPath) = 0;
};

// Opens a web link in the default handler; answers whether it could.
class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;
    virtual QCoro::Task<bool> openUrl(const QUrl &url) = 0;
};

// Asks where to save a file; nothing when the user cancelled.
class SaveDialog
{
public:
    virtual ~SaveDialog() = default;
    virtual QCoro::Task<std::optional<QString>> chooseSavePath(QWidget *parent,
        const QString &title, const QString &suggestedPath, const QString &filter,
        const QString &suffix)
        = 0;
};

// Asks for a folder (folders of the file system only); nothing when the user cancelled.
class FolderChooser
{
public:
    virtual ~FolderChooser() = default;
    // The dialog opens on `startFolder` when one is given.
    virtual QCoro::Task<std::optional<QString>> chooseFolder(
        const QString &title, const QString &startFolder)
        = 0;
};

// The operating system's store of secrets (the Windows Credential Manager, the Secret Service
// on Linux): the office server's password is kept there, never in a file. Failures are
// AppErrors that say in Arabic that the store could not be reached, and why.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;
    // Nothing when nothing is kept under the key.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString secret) = 0;
    // Nothing kept under the key is no failure.
    virtual QCoro::Task<> remove(QString key) = 0;
};

// The platform services, registered once at start-up. Tests put doubles in their place.
namespace Platform {

// Registers the system's implementations, each in its own guard: one that fails is written to
// the debug log and the others are registered all the same.
void registerServices();

FileOpener *fileOpener();
UrlLauncher *urlLauncher();
SaveDialog *saveDialog();
FolderChooser *folderChooser();
CredentialStore *credentialStore();
void setFileOpener(std::shared_ptr<FileOpener> opener);
void setUrlLauncher(std::shared_ptr<UrlLauncher> launcher);
void setSaveDialog(std::shared_ptr<SaveDialog> dialog);
void setFolderChooser(std::shared_ptr<FolderChooser> chooser);
void setCredentialStore(std::shared_ptr<CredentialStore> store);
// The file picker lives with the archive folder (AppFiles); it is registered from here.
void setFilePicker(std::shared_ptr<FilePicker> picker);

// One line of the standard input, for the command line's passwords: asked with `prompt` and
// not echoed when it is a terminal, read as it comes when it is a pipe. Nothing at its end.
// Blocking; the platform's own (platform_desktop.cpp, platform_win.cpp).
std::optional<QString> readSecret(const QString &prompt);

// The system implementations; the file opener is the platform's own (platform_desktop.cpp,
// platform_win.cpp).
std::shared_ptr<FileOpener> systemFileOpener();
std::shared_ptr<UrlLauncher> systemUrlLauncher();
std::shared_ptr<FilePicker> systemFilePicker();
std::shared_ptr<SaveDialog> systemSaveDialog();
std::shared_ptr<FolderChooser> systemFolderChooser();
// QtKeychain over the system's store (keychain_credentials.cpp).
std::shared_ptr<CredentialStore> systemCredentialStore();

} // namespace Platform
