#include "win32_utils.h"

// clang-format off
#include <windows.h>
#include <shellapi.h> // needs windows.h first
// clang-format on
#include <cstdio>
#include <io.h>
#include <iostream>

namespace {

// Points standard output and error at the console now attached, and the C++ streams with
// them.
void useConsole()
{
    FILE *unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

} // namespace

namespace Win32 {

std::string ToUtf8(const wchar_t *utf16)
{
    if (!utf16) return {};
    const int length = WideCharToMultiByte(
        CP_UTF8, WC_ERR_INVALID_CHARS, utf16, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return {};
    std::string out(size_t(length), '\0');
    if (WideCharToMultiByte(
            CP_UTF8, WC_ERR_INVALID_CHARS, utf16, -1, out.data(), length, nullptr, nullptr)
        == 0)
        return {};
    out.resize(size_t(length) - 1); // the terminator
    return out;
}

std::vector<std::string> CommandLineArgumentsUtf8()
{
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) return {};
    std::vector<std::string> out;
    for (int i = 1; i < count; ++i)
        out.push_back(ToUtf8(arguments[i]));
    LocalFree(arguments);
    return out;
}

bool AttachParentConsole()
{
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    useConsole();
    return true;
}

void OpenDebugConsole()
{
    if (!AllocConsole()) return;
    useConsole();
}

std::intptr_t ShellOpen(const std::wstring &path)
{
    return reinterpret_cast<std::intptr_t>(
        ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
}

} // namespace Win32
