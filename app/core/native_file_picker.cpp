// The system's file dialogs behind the picker and save-path interfaces. They are opened
// without blocking: the window keeps repainting while the user chooses.
#include "async.h"
#include "data/app_files.h"
#include "data/file_picker.h"
#include "platform.h"

#include <QFileDialog>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

class NativeFilePicker : public FilePicker
{
public:
    QCoro::Task<std::optional<PickedFile>> pickFile(const QString &title, FileType type) override
    {
        QPointer<QFileDialog> dialog = new QFileDialog(nullptr, title);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        if (type == FileType::Images) {
            QStringList patterns;
            for (const QString &ext : AppFiles::imageExtensions())
                patterns.append(u"*."_s + ext);
            dialog->setNameFilter(u"Images ("_s + patterns.join(u' ') + u')');
        } else if (type == FileType::Backup) {
            dialog->setNameFilter(u"Files (*.zip)"_s);
        }
        const int result = co_await runDialog(dialog);
        if (!dialog) co_return std::nullopt;
        const QStringList chosen = dialog->selectedFiles();
        dialog->deleteLater();
        if (result != QDialog::Accepted || chosen.isEmpty()) co_return std::nullopt;
        co_return PickedFile {chosen.first(), {}, {}};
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
        const int result = co_await runDialog(dialog);
        if (!dialog) co_return std::nullopt;
        const QStringList chosen = dialog->selectedFiles();
        dialog->deleteLater();
        if (result != QDialog::Accepted || chosen.isEmpty()) co_return std::nullopt;
        co_return chosen.first();
    }
};

// The working folder is left as it is: the dialog is Qt's, which never changes it.
class NativeFolderChooser : public FolderChooser
{
public:
    QCoro::Task<std::optional<QString>> chooseFolder(const QString &title) override
    {
        QPointer<QFileDialog> dialog = new QFileDialog(nullptr, title);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        const int result = co_await runDialog(dialog);
        if (!dialog) co_return std::nullopt;
        const QStringList chosen = dialog->selectedFiles();
        dialog->deleteLater();
        if (result != QDialog::Accepted || chosen.isEmpty()) co_return std::nullopt;
        co_return chosen.first();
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
