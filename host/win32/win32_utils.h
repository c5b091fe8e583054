#pragma once

// The Windows program's process-level helpers: the console, the command line in UTF-8, and
// the shell's file opening. Plain Win32, no Qt, so they are tested on their own under Wine.
#include <cstdint>
#include <string>
#include <vector>

namespace Win32 {

// UTF-16 text as UTF-8; empty for a null pointer and for text that is not valid UTF-16 (an
// unpaired surrogate), never a replacement character.
std::string ToUtf8(const wchar_t *utf16);

// The process's arguments without the program's name, each as UTF-8, in order; empty when
// the command line cannot be split.
std::vector<std::string> CommandLineArgumentsUtf8();

// Sends standard output and error to the console of the process that started this one (a
// command prompt, a scheduled task's console); false when there is none.
bool AttachParentConsole();
// Opens a console of the program's own and sends standard output and error to it.
void OpenDebugConsole();
// The program writes UTF-8 (Arabic paths and messages); a console shows it only when its output
// code page is UTF-8. The attached console is shared with the command prompt that started the
// program, so its own code page is given back at the end. Without a console, nothing changes.
class Utf8ConsoleOutput
{
public:
    Utf8ConsoleOutput();
    ~Utf8ConsoleOutput();
    Utf8ConsoleOutput(const Utf8ConsoleOutput &) = delete;
    Utf8ConsoleOutput &operator=(const Utf8ConsoleOutput &) = delete;

private:
    unsigned _previous = 0;
};

// Asks the shell to open a file with its associated application; the shell's answer, which is
// greater than 32 on success.
std::intptr_t ShellOpen(const std::wstring &path);

} // namespace Win32
