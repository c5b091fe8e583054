// Start-up: from the process start to its first window mapped on the X server, for Mizfar and
// for a bare Qt window with one Arabic label, run in turn on an X server of the benchmark's
// own (no window manager, so every top-level window's mapping is seen on the root window).
// For Mizfar also the time until its first screen (the welcome) is drawn in the window.
//   bench_startup [program to time instead of this build's mizfar]
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

pid_t spawn(const std::vector<std::string> &command, const std::vector<std::string> &environment)
{
    std::vector<char *> argv;
    for (const std::string &a : command)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &e : environment)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

// The environment of this process with `changes` ("NAME=value") in place of their names.
std::vector<std::string> environmentWith(const std::vector<std::string> &changes)
{
    std::vector<std::string> out;
    for (char **e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(changes.begin(), changes.end(),
            [&](const std::string &c) { return c.substr(0, c.find('=')) == name; });
        if (!replaced && name != "QT_QPA_PLATFORM" && name.rfind("XDG_", 0) != 0)
            out.push_back(entry);
    }
    out.insert(out.end(), changes.begin(), changes.end());
    return out;
}

bool waitFor(pid_t pid, int milliseconds)
{
    const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < until) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        usleep(5000);
    }
    return false;
}

class Display
{
public:
    explicit Display(const std::string &name)
    {
        for (int attempt = 0; attempt < 200 && !_c; ++attempt) {
            xcb_connection_t *c = xcb_connect(name.c_str(), nullptr);
            if (!xcb_connection_has_error(c)) {
                _c = c;
                break;
            }
            xcb_disconnect(c);
            usleep(20000);
        }
        if (!_c) return;
        _root = xcb_setup_roots_iterator(xcb_get_setup(_c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(_c, _root, XCB_CW_EVENT_MASK, &mask);
        _pidAtom = atom("_NET_WM_PID");
        _protocols = atom("WM_PROTOCOLS");
        _delete = atom("WM_DELETE_WINDOW");
        xcb_flush(_c);
    }
    ~Display()
    {
        if (_c) xcb_disconnect(_c);
    }
    bool ok() const { return _c != nullptr; }

    // The first window of `pid` mapped, waited for at most `milliseconds`.
    std::optional<xcb_window_t> waitForMap(pid_t pid, int milliseconds)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (Clock::now() < until) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(_c)) {
                const bool map = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
                const xcb_window_t window
                    = map ? reinterpret_cast<xcb_map_notify_event_t *>(event)->window : 0;
                std::free(event);
                if (map && ownerOf(window) == pid) return window;
            }
            pollfd fd {xcb_get_file_descriptor(_c), POLLIN, 0};
            poll(&fd, 1, 10);
        }
        return std::nullopt;
    }

    // Waits until a tenth of the window is in the colour of the screens' cards (white): the
    // first screen is drawn. False when it is not within `milliseconds`.
    bool waitForDrawn(xcb_window_t window, int milliseconds)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (Clock::now() < until) {
            if (drawnShare(window) >= 0.1) return true;
            usleep(2000);
        }
        return false;
    }

    // Asks the window to close as a window manager's close button does.
    void close(xcb_window_t window)
    {
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = _protocols;
        message.data.data32[0] = _delete;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(
            _c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
        xcb_flush(_c);
    }

private:
    xcb_atom_t atom(const char *name)
    {
        auto cookie = xcb_intern_atom(_c, 0, uint16_t(std::strlen(name)), name);
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(_c, cookie, nullptr);
        const xcb_atom_t out = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return out;
    }

    double drawnShare(xcb_window_t window)
    {
        xcb_get_geometry_reply_t *geometry
            = xcb_get_geometry_reply(_c, xcb_get_geometry(_c, window), nullptr);
        if (!geometry) return 0;
        const uint16_t width = geometry->width;
        const uint16_t height = geometry->height;
        std::free(geometry);
        xcb_get_image_reply_t *image = xcb_get_image_reply(_c,
            xcb_get_image(_c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u),
            nullptr);
        if (!image) return 0;
        double share = 0;
        // 32 bits a pixel at depth 24; every fourth pixel is enough.
        const int length = xcb_get_image_data_length(image) / 4;
        if (image->depth == 24 && length == int(width) * height) {
            const auto *pixels = reinterpret_cast<const uint32_t *>(xcb_get_image_data(image));
            int white = 0;
            for (int i = 0; i < length; i += 4)
                white += (pixels[i] & 0xFFFFFF) == 0xFFFFFF;
            share = double(white) / (length / 4.0);
        }
        std::free(image);
        return share;
    }

    pid_t ownerOf(xcb_window_t window)
    {
        auto cookie = xcb_get_property(_c, 0, window, _pidAtom, XCB_ATOM_CARDINAL, 0, 1);
        xcb_get_property_reply_t *reply = xcb_get_property_reply(_c, cookie, nullptr);
        pid_t pid = -1;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = pid_t(*static_cast<uint32_t *>(xcb_get_property_value(reply)));
        std::free(reply);
        return pid;
    }

    xcb_connection_t *_c = nullptr;
    xcb_window_t _root = 0;
    xcb_atom_t _pidAtom = XCB_ATOM_NONE;
    xcb_atom_t _protocols = XCB_ATOM_NONE;
    xcb_atom_t _delete = XCB_ATOM_NONE;
};

// One start: milliseconds to the first window, or a negative number when none came; with
// `drawn`, also the milliseconds to its first screen drawn (negative when it was not).
double timeStart(Display &display, const std::vector<std::string> &command,
    const std::vector<std::string> &environment, double *drawn = nullptr)
{
    const auto start = Clock::now();
    const pid_t pid = spawn(command, environment);
    if (pid < 0) return -1;
    const auto window = display.waitForMap(pid, 20000);
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (drawn)
        *drawn = window && display.waitForDrawn(*window, 20000)
            ? std::chrono::duration<double, std::milli>(Clock::now() - start).count()
            : -1;
    // Closed as a clerk closes it, so the next start finds the archive as a clerk leaves it.
    if (window) display.close(*window);
    if (!waitFor(pid, 10000)) {
        kill(pid, SIGKILL);
        waitFor(pid, 5000);
    }
    return window ? elapsed : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::filesystem::path home = std::filesystem::temp_directory_path()
        / ("mizfar-bench-startup-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    const std::string displayName = ":" + std::to_string(90 + getpid() % 9);
    const pid_t server = spawn(
        {XVFB_BINARY, displayName, "-noreset", "-nolisten", "tcp", "-screen", "0", "1366x768x24"},
        environmentWith({}));
    int status = 1;
    {
        Display display(displayName);
        if (!display.ok()) {
            std::fprintf(stderr, "no X server on %s\n", displayName.c_str());
        } else {
            const std::filesystem::path runtime = home / "run";
            std::filesystem::create_directories(runtime);
            std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
            const std::vector<std::string> environment = environmentWith({"DISPLAY=" + displayName,
                "HOME=" + home.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
                "MIZFAR_INITIAL_ADMIN_PASSWORD=bench-password"});
            const std::vector<std::string> mizfar {argc > 1 ? argv[1] : MIZFAR_BINARY};
            const std::vector<std::string> bare {BARE_WINDOW_BINARY};
            // The first start creates the archive and its index; the timed ones open them.
            timeStart(display, mizfar, environment);
            timeStart(display, bare, environment);
            std::vector<double> mizfarTimes;
            std::vector<double> drawnTimes;
            std::vector<double> bareTimes;
            for (int run = 0; run < 9; ++run) {
                bareTimes.push_back(timeStart(display, bare, environment));
                double drawn = -1;
                mizfarTimes.push_back(timeStart(display, mizfar, environment, &drawn));
                drawnTimes.push_back(drawn);
            }
            const auto failed = [](const std::vector<double> &times) {
                return std::any_of(times.begin(), times.end(), [](double t) { return t < 0; });
            };
            if (failed(mizfarTimes) || failed(bareTimes) || failed(drawnTimes)) {
                std::fprintf(stderr, "a start showed no window, or drew no screen\n");
            } else {
                const double ratio = median(mizfarTimes) / median(bareTimes);
                std::printf(
                    "\n%-52s %10s %10s\n", "start to first window (median of 9)", "ms", "budget");
                std::printf(
                    "%-52s %10.1f\n", "a bare Qt window with one Arabic label", median(bareTimes));
                std::printf("%-52s %10.1f\n", "Mizfar", median(mizfarTimes));
                std::printf(
                    "%-52s %10.2f %10s\n", "Mizfar against the bare window (ratio)", ratio, "1.3");
                std::printf("%-52s %10.1f\n", "Mizfar's first screen drawn (the welcome)",
                    median(drawnTimes));
                status = 0;
            }
        }
    }
    kill(server, SIGTERM);
    waitFor(server, 5000);
    std::filesystem::remove_all(home);
    return status;
}
