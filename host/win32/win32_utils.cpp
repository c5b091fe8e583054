#include "win32_utils.h"

// clang-format off
#include <windows.h>
#include <shellapi.h> // needs windows.h first
// clang-format on
#include <cstdio>
#include <io.h>
#include <iostream>

namespace {

// Points standard output and error at the console now attached, unless they already lead
// somewhere: output redirected to a file or a pipe (`mizfar --backup D:\Backups > backup.log`, a
// scheduled task's log) stays there. A program started as a window has them unopened.
void useConsole()
{
    const auto unopened = [](FILE *stream) {
        const int fd = _fileno(stream);
        if (fd < 0) return true;
        const intptr_t handle = _get_osfhandle(fd);
        return handle == -1 || handle == -2;
    };
    FILE *unused = nullptr;
    if (unopened(stdout)) freopen_s(&unused, "CONOUT$", "w", stdout);
    if (unopened(stderr)) freopen_s(&unused, "CONOUT$", "w", stderr);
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

Utf8ConsoleOutput::Utf8ConsoleOutput()
{
    const UINT current = GetConsoleOutputCP();
    if (current == 0 || current == CP_UTF8) return; // no console, or already UTF-8
    if (SetConsoleOutputCP(CP_UTF8)) _previous = current;
}

Utf8ConsoleOutput::~Utf8ConsoleOutput()
{
    if (_previous == 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    SetConsoleOutputCP(_previous);
}

std::intptr_t ShellOpen(const std::wstring &path)
{
    return reinterpret_cast<std::intptr_t>(
        ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
}

} // namespace Win32
