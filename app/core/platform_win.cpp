// Platform services on Windows: the shell opens files with their associated application.
#include "data/app_error.h"
#include "data/background.h"
#include "platform.h"
#include "win32/win32_utils.h"

#include <QCoroFuture>
#include <QDir>
#include <QUrl>
#include <objbase.h>
#include <string>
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

std::optional<QString> readSecret(const QString &prompt)
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    const bool console = input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode);
    if (console) {
        const std::wstring text = prompt.toStdWString();
        DWORD written = 0;
        HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
        WriteConsoleW(error, text.c_str(), DWORD(text.size()), &written, nullptr);
        SetConsoleMode(input, mode & ~DWORD(ENABLE_ECHO_INPUT));
        // Read as the console's characters, whatever its code page.
        std::wstring line;
        wchar_t c = 0;
        DWORD read = 0;
        bool ended = true;
        while (ReadConsoleW(input, &c, 1, &read, nullptr) && read == 1) {
            ended = false;
            if (c == L'\n') break;
            if (c != L'\r') line.push_back(c);
        }
        SetConsoleMode(input, mode);
        WriteConsoleW(error, L"\r\n", 2, &written, nullptr);
        if (ended) return std::nullopt;
        return QString::fromStdWString(line);
    }
    // A pipe or a file: UTF-8, as the program's own output.
    std::string line;
    char c = 0;
    DWORD read = 0;
    bool ended = true;
    while (ReadFile(input, &c, 1, &read, nullptr) && read == 1) {
        ended = false;
        if (c == '\n') break;
        if (c != '\r') line.push_back(c);
    }
    if (ended) return std::nullopt;
    return QString::fromStdString(line);
}

} // namespace Platform
