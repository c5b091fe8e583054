// The Windows host around Qt: console, COM, UTF-8 arguments, the version resource's names and
// the title bar's theme. The Win32 work itself is in win32/ and tested under Wine.
#include "host_platform.h"
#include "win32/theme.h"
#include "win32/version_info.h"
#include "win32/win32_utils.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <objbase.h> // COM: not in windows.h when it is kept lean
#include <windows.h>

namespace {

// Applies the theme again when Windows says the colours or the light/dark setting changed,
// without subclassing Qt's window.
class ThemeFollower : public QAbstractNativeEventFilter
{
public:
    HWND window = nullptr;

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "windows_generic_MSG") return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->hwnd != window) return false;
        const wchar_t *setting = msg->message == WM_SETTINGCHANGE
            ? reinterpret_cast<const wchar_t *>(msg->lParam)
            : nullptr;
        if (Win32::IsThemeChange(msg->message, setting)) Win32::ApplyTheme(window);
        return false;
    }
};

// COM for the UI thread, from before Qt starts until the process ends.
struct Com
{
    Com() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Com() { CoUninitialize(); }
};

QString fromWide(const std::wstring &text)
{
    return QString::fromStdWString(text);
}

} // namespace

namespace HostPlatform {

void beforeApplication()
{
    // The command-line options print to the console they were started from.
    if (!Win32::AttachParentConsole() && IsDebuggerPresent()) Win32::OpenDebugConsole();
    static Win32::Utf8ConsoleOutput utf8Console;
    static Com com;
}

QStringList arguments(int, char *argv[])
{
    QStringList out {QString::fromLocal8Bit(argv[0])};
    for (const std::string &argument : Win32::CommandLineArgumentsUtf8())
        out.append(QString::fromUtf8(argument.data(), qsizetype(argument.size())));
    return out;
}

std::optional<std::pair<QString, QString>> identityNames()
{
    const std::wstring self = Win32::ModulePath();
    const auto company = Win32::VersionText(self, L"CompanyName");
    const auto product = Win32::VersionText(self, L"ProductName");
    if (!company || !product) return std::nullopt;
    return std::pair {fromWide(*company), fromWide(*product)};
}

void applicationCreated()
{ }

void windowCreated(void *nativeWindow)
{
    const HWND window = static_cast<HWND>(nativeWindow);
    Win32::ApplyTheme(window);
    static ThemeFollower follower;
    follower.window = window;
    QCoreApplication::instance()->installNativeEventFilter(&follower);
}

} // namespace HostPlatform
