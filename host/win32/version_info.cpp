/*
 * Looks up a text in an executable's version resource, and finds the running executable's path,
 * which can serve as the module path for that lookup.
 */
#include "version_info.h"

#include <vector>
#include <windows.h>

namespace Win32 {

std::optional<std::wstring> VersionText(const std::wstring &modulePath, const wchar_t *name)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(modulePath.c_str(), &handle);
    if (size == 0) return std::nullopt;
    std::vector<char> block(size);
    if (!GetFileVersionInfoW(modulePath.c_str(), 0, size, block.data())) return std::nullopt;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904E4\\") + name;
    wchar_t *text = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void **>(&text), &length)
        || !text || length == 0)
        return std::nullopt;
    std::wstring out(text, length);
    // The reported length counts the terminating null, which must not end up inside the string.
    while (!out.empty() && out.back() == L'\0')
        out.pop_back();
    return out;
}

std::wstring ModulePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        // A result that fills the buffer was cut short, so the next try has twice the room: 260
        // characters, then 520.
        path.resize(path.size() * 2);
    }
}

} // namespace Win32
