// The system's file-open dialog behind the archive folder's picker interface. The dialog is
// opened without blocking: the window keeps repainting while the user chooses.
#include "data/app_files.h"
#include "data/file_picker.h"
#include "platform.h"

#include <QCoroSignal>
#include <QFileDialog>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

class NativeFilePicker : public FilePicker
{
public:
    QCoro::Task<std::optional<PickedFile>> pickFile(const QString &title, FileType type) override
    {
        auto *dialog = new QFileDialog(nullptr, title);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        if (type == FileType::Images) {
            QStringList patterns;
            for (const QString &ext : AppFiles::imageExtensions())
                patterns.append(u"*."_s + ext);
            dialog->setNameFilter(u"Images ("_s + patterns.join(u' ') + u')');
        }
        QPointer<QFileDialog> guard(dialog);
        dialog->open();
        const auto result = co_await qCoro(dialog, &QFileDialog::finished);
        if (!guard || result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
            co_return std::nullopt;
        co_return PickedFile {dialog->selectedFiles().first(), {}, {}};
    }
};

} // namespace

namespace Platform {

std::shared_ptr<FilePicker> systemFilePicker()
{
    return std::make_shared<NativeFilePicker>();
}

} // namespace Platform
