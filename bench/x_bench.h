#pragma once

// What the benchmarks that start the program on an X server of their own share: starting a
// process, waiting for it, and watching its windows from outside (no window manager runs, so
// every top-level window's mapping is seen on the root window).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

extern char **environ;

namespace XBench {

using Clock = std::chrono::steady_clock;

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline pid_t spawn(
    const std::vector<std::string> &command, const std::vector<std::string> &environment)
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
inline std::vector<std::string> environmentWith(const std::vector<std::string> &changes)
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

inline bool waitFor(pid_t pid, int milliseconds)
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
        return waitForShare(
            window, milliseconds, [](uint32_t rgb) { return rgb == 0xFFFFFF; }, 0.1);
    }

    // Waits until some text is drawn in the window (a dark pixel): the bare window's label.
    bool waitForText(xcb_window_t window, int milliseconds)
    {
        return waitForShare(
            window, milliseconds,
            [](uint32_t rgb) {
                return ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF) < 3 * 0x60;
            },
            1e-9);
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

    template<typename Is>
    bool waitForShare(xcb_window_t window, int milliseconds, Is is, double least)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (Clock::now() < until) {
            if (share(window, is) >= least) return true;
            usleep(2000);
        }
        return false;
    }

    // The share of the window's pixels (every fourth one) for which `is` holds.
    template<typename Is> double share(xcb_window_t window, Is is)
    {
        xcb_get_geometry_reply_t *geometry
            = xcb_get_geometry_reply(_c, xcb_get_geometry(_c, window), nullptr);
        if (!geometry) return 0;
        const uint16_t width = geometry->width;
        const uint16_t height = geometry->height;
        std::free(geometry);
        // Every eighth row, asked for at once: the whole window at every look kept the X
        // server busy enough to slow the drawing it watches.
        std::vector<xcb_get_image_cookie_t> rows;
        for (uint16_t y = 0; y < height; y += 8)
            rows.push_back(
                xcb_get_image(_c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, y, width, 1, ~0u));
        long matching = 0;
        long looked = 0;
        for (const xcb_get_image_cookie_t cookie : rows) {
            xcb_get_image_reply_t *image = xcb_get_image_reply(_c, cookie, nullptr);
            if (!image) continue;
            // 32 bits a pixel at depth 24.
            const int length = xcb_get_image_data_length(image) / 4;
            if (image->depth == 24 && length == int(width)) {
                const auto *pixels = reinterpret_cast<const uint32_t *>(xcb_get_image_data(image));
                for (int i = 0; i < length; ++i)
                    matching += is(pixels[i] & 0xFFFFFF);
                looked += length;
            }
            std::free(image);
        }
        return looked ? double(matching) / looked : 0;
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

} // namespace XBench
