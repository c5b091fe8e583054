#pragma once

// The program's version resource, read at run time: the data folder is named from its
// CompanyName and ProductName, so an installer that changes them moves it.
#include <optional>
#include <string>

namespace Win32 {

// A text of the version resource of the executable at `modulePath` (language 0x0409, code
// page 0x04E4), or nothing when the file has no such resource or text.
std::optional<std::wstring> VersionText(const std::wstring &modulePath, const wchar_t *name);
// The path of the running executable.
std::wstring ModulePath();

} // namespace Win32
