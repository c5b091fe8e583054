// The Windows host's code, run under Wine: UTF-8 arguments, the console a window program
// attaches to, the title bar's theme decision, the version resource read back from this very
// executable, the window's first rectangle, and the shell's answer for a file it cannot open.
#define DOCTEST_CONFIG_IMPLEMENT
#include "os_file_lock.h"
#include "theme.h"
#include "version_info.h"
#include "win32_utils.h"
#include "window_geometry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <doctest.h>
#include <io.h>
#include <iostream>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

namespace {

const wchar_t *personalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Starts this program again with the arguments written as on a command line, and gives what
// it printed.
std::string runChild(const std::wstring &arguments)
{
    SECURITY_ATTRIBUTES inherit {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0)) return "no pipe";
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start {};
    start.cb = sizeof(start);
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = write;
    start.hStdError = write;
    PROCESS_INFORMATION process {};
    std::wstring commandLine = L"\"" + Win32::ModulePath() + L"\" --print-arguments " + arguments;
    const BOOL started = CreateProcessW(
        nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process);
    CloseHandle(write);
    std::string out;
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(read, buffer, sizeof(buffer), &got, nullptr) && got > 0)
            out.append(buffer, got);
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(read);
    // Standard output is in text mode: its line ends come as CR LF.
    std::erase(out, '\r');
    return out;
}

DWORD fixedVersion(bool mostSignificant)
{
    const std::wstring path = Win32::ModulePath();
    DWORD handle = 0;
    std::vector<char> block(GetFileVersionInfoSizeW(path.c_str(), &handle));
    if (block.empty() || !GetFileVersionInfoW(path.c_str(), 0, DWORD(block.size()), block.data()))
        return 0;
    VS_FIXEDFILEINFO *info = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&info), &size) || !info)
        return 0;
    return mostSignificant ? info->dwFileVersionMS : info->dwFileVersionLS;
}

} // namespace

TEST_CASE("UTF-16 becomes UTF-8, and invalid text becomes empty")
{
    struct Case
    {
        const wchar_t *in;
        std::string out;
    };
    const Case cases[] = {
        {L"backup", "backup"},
        {L"\u0646\u0633\u062e \u0627\u062d\u062a\u064a\u0627\u0637\u064a",
            "\xd9\x86\xd8\xb3\xd8\xae \xd8\xa7\xd8\xad\xd8\xaa\xd9\x8a\xd8\xa7\xd8\xb7\xd9\x8a"},
        {L"\xd83d\xde00", "\xf0\x9f\x98\x80"}, // a surrogate pair
        {L"a\xd800z", ""}, // an unpaired surrogate
        {L"", ""},
        {nullptr, ""},
    };
    for (const Case &c : cases)
        CHECK(Win32::ToUtf8(c.in) == c.out);
}

TEST_CASE("the arguments reach the program as UTF-8, Arabic and spaces kept")
{
    const std::string printed
        = runChild(L"\"\u0646\u0633\u062e \u0644\u064a\u0644\u064a\u0629\" \"two words\" plain");
    CHECK(printed
        == "\xd9\x86\xd8\xb3\xd8\xae \xd9\x84\xd9\x8a\xd9\x84\xd9\x8a\xd8\xa9\n"
           "two words\nplain\n");
}

TEST_CASE("the title bar is dark exactly when applications are set to dark")
{
    HKEY key = nullptr;
    REQUIRE(RegCreateKeyExW(HKEY_CURRENT_USER, personalize, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                &key, nullptr)
        == ERROR_SUCCESS);
    const auto set = [&](DWORD value) {
        RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD,
            reinterpret_cast<const BYTE *>(&value), sizeof(value));
    };
    set(0);
    CHECK(Win32::DarkModeWanted() == std::optional<bool>(true));
    set(1);
    CHECK(Win32::DarkModeWanted() == std::optional<bool>(false));
    RegDeleteValueW(key, L"AppsUseLightTheme");
    CHECK(!Win32::DarkModeWanted().has_value());
    RegCloseKey(key);

    CHECK(Win32::IsThemeChange(WM_DWMCOLORIZATIONCOLORCHANGED, nullptr));
    CHECK(Win32::IsThemeChange(WM_SETTINGCHANGE, L"ImmersiveColorSet"));
    CHECK(!Win32::IsThemeChange(WM_SETTINGCHANGE, L"intl"));
    CHECK(!Win32::IsThemeChange(WM_SETTINGCHANGE, nullptr));
    CHECK(!Win32::IsThemeChange(WM_SIZE, nullptr));
}

TEST_CASE("the version resource says what the installation settings say")
{
    const std::wstring self = Win32::ModulePath();
    struct Field
    {
        const wchar_t *name;
        std::wstring value;
    };
    const Field fields[] = {
        {L"CompanyName", EXPECTED_COMPANY},
        {L"LegalCopyright", EXPECTED_COMPANY},
        {L"FileDescription", L"Mizfar"},
        {L"ProductName", EXPECTED_PRODUCT},
        {L"InternalName", L"mizfar"},
        {L"OriginalFilename", L"mizfar.exe"},
        {L"FileVersion", L"0.1.0+1"},
        {L"ProductVersion", L"0.1.0+1"},
    };
    for (const Field &f : fields) {
        CAPTURE(Win32::ToUtf8(f.name));
        CHECK(Win32::VersionText(self, f.name) == std::optional<std::wstring>(f.value));
    }
    CHECK(fixedVersion(true) == 0x00000001u); // 0.1
    CHECK(fixedVersion(false) == 0x00000001u); // .0.1
    CHECK(!Win32::VersionText(self, L"NoSuchText").has_value());
    CHECK(!Win32::VersionText(L"C:\\no\\such.exe", L"CompanyName").has_value());
}

TEST_CASE("the first window rectangle scales with the monitor's DPI")
{
    struct Case
    {
        unsigned dpi;
        Win32::Rect rect;
    };
    const Case cases[] = {
        {96, {10, 10, 1280, 720}},
        {120, {12, 12, 1600, 900}},
        {144, {15, 15, 1920, 1080}},
        {168, {17, 17, 2240, 1260}},
    };
    for (const Case &c : cases) {
        CAPTURE(c.dpi);
        const Win32::Rect r = Win32::ScaledRect(10, 10, 1280, 720, c.dpi);
        CHECK(r.x == c.rect.x);
        CHECK(r.y == c.rect.y);
        CHECK(r.width == c.rect.width);
        CHECK(r.height == c.rect.height);
    }
}

// Run once as set up and once with the display set to 144 DPI (run_under_wine.sh sets Wine's
// LogPixels and says so in MIZFAR_EXPECTED_DPI).
TEST_CASE("the first window rectangle follows the DPI of the monitor it opens on")
{
    const char *setting = std::getenv("MIZFAR_EXPECTED_DPI");
    const unsigned dpi = setting ? unsigned(std::atoi(setting)) : 96u;
    CHECK(Win32::MonitorDpiAt(10, 10) == dpi);
    const Win32::Rect first = Win32::InitialWindowRect();
    const Win32::Rect expected = Win32::ScaledRect(10, 10, 1280, 720, dpi);
    CHECK(first.x == expected.x);
    CHECK(first.y == expected.y);
    CHECK(first.width == expected.width);
    CHECK(first.height == expected.height);
}

TEST_CASE("the manifest asks for no elevation, per-monitor DPI and Windows 10/11")
{
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    REQUIRE(found != nullptr);
    const char *data = static_cast<const char *>(LockResource(LoadResource(nullptr, found)));
    const std::string manifest(data, SizeofResource(nullptr, found));
    CHECK(manifest.find("level=\"asInvoker\" uiAccess=\"false\"") != std::string::npos);
    CHECK(manifest.find(">PerMonitorV2<") != std::string::npos);
    CHECK(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}") != std::string::npos);
}

TEST_CASE("icon 101 is one 256 x 256 image of 32 bits, stored as PNG")
{
    HRSRC group
        = FindResourceW(nullptr, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    REQUIRE(group != nullptr);
    const auto *dir
        = static_cast<const unsigned char *>(LockResource(LoadResource(nullptr, group)));
    const auto word = [](const unsigned char *p) { return unsigned(p[0] | (p[1] << 8)); };
    CHECK(word(dir + 2) == 1u); // an icon
    REQUIRE(word(dir + 4) == 1u); // one image
    const unsigned char *entry = dir + 6;
    CHECK(entry[0] == 0); // width 256
    CHECK(entry[1] == 0); // height 256
    CHECK(word(entry + 6) == 32u); // bits per pixel
    HRSRC image = FindResourceW(
        nullptr, MAKEINTRESOURCEW(word(entry + 12)), MAKEINTRESOURCEW(3)); // RT_ICON
    REQUIRE(image != nullptr);
    const auto *png
        = static_cast<const unsigned char *>(LockResource(LoadResource(nullptr, image)));
    REQUIRE(SizeofResource(nullptr, image) > 33);
    CHECK(std::string(reinterpret_cast<const char *>(png), 8) == "\x89PNG\r\n\x1a\n");
    const auto big = [](const unsigned char *p) {
        return (unsigned(p[0]) << 24) | (unsigned(p[1]) << 16) | (unsigned(p[2]) << 8) | p[3];
    };
    CHECK(big(png + 16) == 256u); // IHDR width
    CHECK(big(png + 20) == 256u); // IHDR height
    CHECK(png[24] == 8); // bits per channel
    CHECK(png[25] == 6); // red, green, blue and alpha
    // Windows itself takes it as an icon.
    HICON icon = static_cast<HICON>(LoadImageW(
        GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101), IMAGE_ICON, 256, 256, LR_DEFAULTCOLOR));
    CHECK(icon != nullptr);
    if (icon) DestroyIcon(icon);
}

TEST_CASE("the shell's refusal to open a missing file is reported, not taken for success")
{
    CHECK(Win32::ShellOpen(L"C:\\no\\such\\folder\\letter.pdf") <= 32);
}

std::wstring tempFile(const wchar_t *name)
{
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name;
}

// A second program that takes the lock, says so on its output, and waits to be ended.
int holdLock(const wchar_t *path)
{
    Win32::FileLock lock = Win32::TryLockFile(path, true);
    if (lock.state != Win32::FileLock::State::Held) return 2;
    std::printf("held\n");
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
}

TEST_CASE("a file lock excludes other holders, lets its text be read, and dies with its process")
{
    const std::wstring path = tempFile(L"mizfar-lock-test.lock");
    DeleteFileW(path.c_str());
    using State = Win32::FileLock::State;
    Win32::FileLock first = Win32::TryLockFile(path, true);
    REQUIRE(first.state == State::Held);
    // Another handle, as another program would have: refused at once, shared or not.
    Win32::FileLock second = Win32::TryLockFile(path, true);
    CHECK(second.state == State::Busy);
    CHECK(Win32::TryLockFile(path, false).state == State::Busy);
    // The text is information for people and other programs, and stays readable.
    REQUIRE(Win32::WriteLockText(first, "4242 office-pc\n"));
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    REQUIRE(reader != INVALID_HANDLE_VALUE);
    char text[64] = {};
    DWORD got = 0;
    CHECK(ReadFile(reader, text, sizeof(text) - 1, &got, nullptr));
    CloseHandle(reader);
    CHECK(std::string(text, got) == "4242 office-pc\n");
    Win32::ReleaseFileLock(first);

    // Shared holders share; an exclusive one waits for all of them.
    Win32::FileLock a = Win32::TryLockFile(path, false);
    Win32::FileLock b = Win32::TryLockFile(path, false);
    CHECK(a.state == State::Held);
    CHECK(b.state == State::Held);
    CHECK(Win32::TryLockFile(path, true).state == State::Busy);
    Win32::ReleaseFileLock(a);
    Win32::ReleaseFileLock(b);

    // Whatever the file holds (zeros, as a power cut leaves), a free lock is taken.
    HANDLE zeros = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, CREATE_ALWAYS, 0, nullptr);
    REQUIRE(zeros != INVALID_HANDLE_VALUE);
    const std::string nothing(512, '\0');
    DWORD written = 0;
    WriteFile(zeros, nothing.data(), DWORD(nothing.size()), &written, nullptr);
    CloseHandle(zeros);
    Win32::FileLock afterPowerCut = Win32::TryLockFile(path, true);
    CHECK(afterPowerCut.state == State::Held);
    Win32::ReleaseFileLock(afterPowerCut);
    // Read-only (left by another account): still taken.
    REQUIRE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    Win32::FileLock readOnly = Win32::TryLockFile(path, true);
    CHECK(readOnly.state == State::Held);
    CHECK(Win32::TryLockFile(path, true).state == State::Busy);
    Win32::ReleaseFileLock(readOnly);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);

    // A program that held it and was killed leaves it free.
    SECURITY_ATTRIBUTES inherit {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    REQUIRE(CreatePipe(&read, &write, &inherit, 0));
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start {};
    start.cb = sizeof(start);
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = write;
    start.hStdError = write;
    PROCESS_INFORMATION process {};
    std::wstring commandLine = L"\"" + Win32::ModulePath() + L"\" --hold-lock \"" + path + L"\"";
    REQUIRE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
        &start, &process));
    CloseHandle(write);
    char said[16] = {};
    DWORD saidSize = 0;
    CHECK(ReadFile(read, said, 4, &saidSize, nullptr));
    CHECK(std::string(said, saidSize) == "held");
    CHECK(Win32::TryLockFile(path, true).state == State::Busy);
    TerminateProcess(process.hProcess, 9);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(read);
    Win32::FileLock afterKill = Win32::TryLockFile(path, true);
    CHECK(afterKill.state == State::Held);
    Win32::ReleaseFileLock(afterKill);
    DeleteFileW(path.c_str());
}

TEST_CASE("a full disk is told apart from other failures")
{
    CHECK(Win32::IsDiskFull(ERROR_DISK_FULL));
    CHECK(Win32::IsDiskFull(ERROR_HANDLE_DISK_FULL));
    CHECK_FALSE(Win32::IsDiskFull(ERROR_ACCESS_DENIED));
    const Win32::FileLock nowhere = Win32::TryLockFile(L"C:\\no\\such\\folder\\mizfar.lock", true);
    CHECK(nowhere.state == Win32::FileLock::State::Failed);
    CHECK(nowhere.error == ERROR_PATH_NOT_FOUND);
}

// What a window program started from a console does: it has no console of its own, attaches
// to its parent's and prints. Each step that fails has its own exit code.
int attachAndPrint(DWORD parent)
{
    if (!Win32::AttachParentConsole()) return 3;
    DWORD attached[16] = {};
    const DWORD *end = attached + std::min<DWORD>(GetConsoleProcessList(attached, 16), 16);
    if (std::find(static_cast<const DWORD *>(attached), end, parent) == end) return 4;
    {
        const Win32::Utf8ConsoleOutput utf8;
        if (GetConsoleOutputCP() != CP_UTF8) return 5;
    }
    std::printf("printf kept its place\n");
    std::fflush(stdout);
    std::cout << "cout kept its place" << std::endl;
    std::cerr << "cerr kept its place" << std::endl;
    return 0;
}

// Starts this program as Windows starts a GUI program, without a console; its standard output
// and error go to a pipe when `redirected` (as with `> file`). Gives the exit code and what
// came through the pipe.
std::pair<DWORD, std::string> runWithoutConsole(const std::wstring &arguments, bool redirected)
{
    SECURITY_ATTRIBUTES inherit {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0)) return {98, {}};
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start {};
    start.cb = sizeof(start);
    if (redirected) {
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdOutput = write;
        start.hStdError = write;
    }
    PROCESS_INFORMATION process {};
    std::wstring commandLine = L"\"" + Win32::ModulePath() + L"\" " + arguments;
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, redirected,
        DETACHED_PROCESS, nullptr, nullptr, &start, &process);
    CloseHandle(write);
    if (!started) return {99, {}};
    std::string out;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        out.append(buffer, got);
    CloseHandle(read);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 99;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    std::erase(out, '\r');
    return {exitCode, out};
}

// Wine makes a working console only with a display: run_under_wine.sh runs this case alone
// under Xvfb. Wine's C runtime, unlike Windows', cannot reopen a stream that has no file
// behind it, so what a window program prints to an attached console is not seen here.
TEST_CASE("a program started from a console attaches to it, and keeps output redirected to a file")
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    const std::wstring child = L"--attach-and-print " + std::to_wstring(GetCurrentProcessId());

    FreeConsole();
    REQUIRE(AllocConsole());
    REQUIRE(SetConsoleOutputCP(437));
    // The console it attaches to is this very one, its parent's; it writes UTF-8 to it while
    // it runs, and gives the console its own code page back.
    CHECK(runWithoutConsole(child, false).first == 0u);
    CHECK(GetConsoleOutputCP() == 437u);
    // Output redirected to a file or pipe stays there rather than going to the console.
    const auto [code, text] = runWithoutConsole(child, true);
    CHECK(code == 0u);
    CHECK(text == "printf kept its place\ncout kept its place\ncerr kept its place\n");

    FreeConsole();
    // No console to attach to: not an error, the program goes on.
    CHECK(runWithoutConsole(child, false).first == 3u);

    SetStdHandle(STD_OUTPUT_HANDLE, out);
    SetStdHandle(STD_ERROR_HANDLE, err);
}

int main(int argc, char **argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--attach-and-print")
        return attachAndPrint(DWORD(std::strtoul(argv[2], nullptr, 10)));
    if (argc >= 3 && std::string(argv[1]) == "--hold-lock") {
        const std::vector<std::string> arguments = Win32::CommandLineArgumentsUtf8();
        const std::string &path = arguments.at(1);
        std::wstring wide(path.size(), L'\0');
        wide.resize(size_t(MultiByteToWideChar(
            CP_UTF8, 0, path.data(), int(path.size()), wide.data(), int(wide.size()))));
        return holdLock(wide.c_str());
    }
    if (argc >= 2 && std::string(argv[1]) == "--print-arguments") {
        const std::vector<std::string> arguments = Win32::CommandLineArgumentsUtf8();
        for (size_t i = 1; i < arguments.size(); ++i)
            std::printf("%s\n", arguments[i].c_str());
        return 0;
    }
    doctest::Context context(argc, argv);
    return context.run();
}
