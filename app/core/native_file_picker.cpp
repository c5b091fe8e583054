// The system's file dialogs behind the picker and save-path interfaces. They are opened
// without blocking: the window keeps repainting while the user chooses.
#include "async.h"
#include "data/app_files.h"
#include "data/file_picker.h"
#include "platform.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

// Runs the dialog without blocking and gives the first chosen path, or nothing when it was
// cancelled or went away with its parent.
QCoro::Task<std::optional<QString>> firstChosen(QPointer<QFileDialog> dialog)
{
    // A clerk's files are in Documents, not wherever the program was started from.
    if (dialog->directory() == QDir::current())
        dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    const int result = co_await runDialog(dialog);
    if (!dialog) co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty()) co_return std::nullopt;
    co_return chosen.first();
}

class NativeFilePicker : public FilePicker
{
public:
    QCoro::Task<std::optional<PickedFile>> pickFile(
        const QString &title, FileType type, const QString &startFolder) override
    {
        // Owned by the window it was opened from: the system keeps it above that window and
        // gives that window the keyboard back when it closes.
        QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(), title);
        dialog->setFileMode(QFileDialog::ExistingFile);
        if (!startFolder.isEmpty()) dialog->setDirectory(startFolder);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        if (type == FileType::Images) {
            QStringList patterns;
            for (const QString &ext : AppFiles::imageExtensions())
                patterns.append(u"*."_s + ext);
            dialog->setNameFilter(u"صور ("_s + patterns.join(u' ') + u')');
        } else if (type == FileType::Backup) {
            dialog->setNameFilter(u"نسخ احتياطية (*.zip)"_s);
        }
        const std::optional<QString> path = co_await firstChosen(dialog);
        if (!path) co_return std::nullopt;
        co_return PickedFile {*path, {}, {}};
    }
};

class NativeSaveDialog : public SaveDialog
{
public:
    QCoro::Task<std::optional<QString>> chooseSavePath(QWidget *parent, const QString &title,
        const QString &suggestedPath, const QString &filter, const QString &suffix) override
    {
        QPointer<QFileDialog> dialog = new QFileDialog(parent, title, suggestedPath, filter);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setDefaultSuffix(suffix);
        co_return co_await firstChosen(dialog);
    }
};

// The working folder is left as it is: the dialog is Qt's, which never changes it.
class NativeFolderChooser : public FolderChooser
{
public:
    QCoro::Task<std::optional<QString>> chooseFolder(
        const QString &title, const QString &startFolder) override
    {
        QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(), title);
        dialog->setFileMode(QFileDialog::Directory);
        if (!startFolder.isEmpty()) dialog->setDirectory(startFolder);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        co_return co_await firstChosen(dialog);
    }
};

} // namespace

namespace Platform {

std::shared_ptr<FilePicker> systemFilePicker()
{
    return std::make_shared<NativeFilePicker>();
}

std::shared_ptr<SaveDialog> systemSaveDialog()
{
    return std::make_shared<NativeSaveDialog>();
}

std::shared_ptr<FolderChooser> systemFolderChooser()
{
    return std::make_shared<NativeFolderChooser>();
}

} // namespace Platform
