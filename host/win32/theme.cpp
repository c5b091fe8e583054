/*
 * Reads the user's theme setting from the registry and passes it to the window manager for the
 * title bar. Nothing is cached, so calling ApplyTheme again after a theme change picks up the new
 * value.
 */
#include "theme.h"

#include <dwmapi.h>
#include <windows.h>

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDKs lack the name.
constexpr DWORD darkModeAttribute = 20;

} // namespace

namespace Win32 {

std::optional<bool> DarkModeWanted()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    // A value of another type than DWORD fails here too, and counts as unknown.
    if (RegGetValueW(HKEY_CURRENT_USER,
            L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
            L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    return value == 0;
}

void ApplyTheme(HWND window)
{
    const std::optional<bool> dark = DarkModeWanted();
    if (!dark) return;
    const BOOL on = *dark ? TRUE : FALSE;
    DwmSetWindowAttribute(window, darkModeAttribute, &on, sizeof(on));
}

bool IsThemeChange(unsigned message, const wchar_t *settingName)
{
    if (message == WM_DWMCOLORIZATIONCOLORCHANGED) return true;
    // The name may be null, so it is tested before the comparison.
    return message == WM_SETTINGCHANGE && settingName
        && lstrcmpW(settingName, L"ImmersiveColorSet") == 0;
}

} // namespace Win32
