// Platform services on Windows: the shell opens files with their associated application.
#include "data/app_error.h"
#include "data/background.h"
#include "platform.h"
#include "win32/win32_utils.h"

#include <QCoroFuture>
#include <QDir>
#include <QUrl>
#include <objbase.h>
#include <windows.h>

using namespace Qt::StringLiterals;

namespace {

class ShellFileOpener : public FileOpener
{
public:
    QCoro::Task<> open(const QString &fullPath) override
    {
        const std::wstring path = QDir::toNativeSeparators(fullPath).toStdWString();
        // The shell may wait on the application it starts: never on the UI thread. It may
        // also hand the file to extensions that need COM on the thread that calls it.
        const INT_PTR result = co_await Background::run([path]() {
            const HRESULT com
                = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
            const INT_PTR answer = Win32::ShellOpen(path);
            if (SUCCEEDED(com)) CoUninitialize();
            return answer;
        });
        if (result <= 32)
            throw AppError::raw(u"there are some errors when open "_s + fullPath
                + u"   HINSTANCE="_s + QString::number(result));
    }
};

} // namespace

namespace Platform {

std::shared_ptr<FileOpener> systemFileOpener()
{
    return std::make_shared<ShellFileOpener>();
}

} // namespace Platform
