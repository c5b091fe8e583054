#pragma once

// The title bar follows the user's light or dark setting for applications.
#include <optional>

#ifndef _WINDEF_
struct HWND__;
typedef HWND__ *HWND;
#endif

namespace Win32 {

// Whether the user asked applications to be dark: the DWORD AppsUseLightTheme under
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize is 0. Nothing
// when it cannot be read.
std::optional<bool> DarkModeWanted();
// Makes the window's title bar dark or light accordingly; changes nothing when the setting
// cannot be read.
void ApplyTheme(HWND window);
// Whether a window message says that the setting may have changed.
bool IsThemeChange(unsigned message, const wchar_t *settingName);

} // namespace Win32
