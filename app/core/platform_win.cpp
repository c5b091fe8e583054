// Platform services on Windows: the shell opens files with their associated application.
#include "data/app_error.h"
#include "platform.h"

#include <QDir>
#include <QUrl>

// clang-format off
#include <windows.h>
#include <shellapi.h> // needs windows.h first
// clang-format on

using namespace Qt::StringLiterals;

namespace {

class ShellFileOpener : public FileOpener
{
public:
    QCoro::Task<> open(const QString &fullPath) override
    {
        const std::wstring path = QDir::toNativeSeparators(fullPath).toStdWString();
        const auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        if (result <= 32)
            throw AppError::raw(u"there are some errors when open "_s + fullPath
                + u"   HINSTANCE="_s + QString::number(result));
        co_return;
    }
};

} // namespace

namespace Platform {

std::shared_ptr<FileOpener> systemFileOpener()
{
    return std::make_shared<ShellFileOpener>();
}

} // namespace Platform
