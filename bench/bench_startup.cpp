// Start-up as a clerk sees it: from the process start to the first screen drawn that can be
// read, for Mizfar (its welcome, then, once the welcome is done, its login) and for a bare Qt
// window with one Arabic label (the label's text), run in turn on an X server of the
// benchmark's own. The times to the first window mapped are given beside them.
//   bench_startup [program to time instead of this build's mizfar]
#include "x_bench.h"

#include <csignal>
#include <cstdio>
#include <filesystem>

namespace {

using namespace XBench;

// One start: milliseconds to the first window, or a negative number when none came; with
// `drawn`, also the milliseconds to its first readable screen drawn (negative when it was
// not): for Mizfar a screen of its cards, for the bare window its label's text.
double timeStart(Display &display, const std::vector<std::string> &command,
    const std::vector<std::string> &environment, double *drawn = nullptr, bool cards = true)
{
    const auto start = Clock::now();
    const pid_t pid = spawn(command, environment);
    if (pid < 0) return -1;
    const auto window = display.waitForMap(pid, 20000);
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (drawn) {
        const bool seen = window
            && (cards ? display.waitForDrawn(*window, 20000) : display.waitForText(*window, 20000));
        *drawn
            = seen ? std::chrono::duration<double, std::milli>(Clock::now() - start).count() : -1;
    }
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
            std::vector<double> loginTimes;
            std::vector<double> bareTimes;
            std::vector<double> bareDrawnTimes;
            // A PC's first starts show the welcome; once it is done, every start the login.
            const auto starts = [&](std::vector<double> &drawnTo, std::vector<double> *mapped) {
                for (int run = 0; run < 9; ++run) {
                    double bareDrawn = -1;
                    bareTimes.push_back(timeStart(display, bare, environment, &bareDrawn, false));
                    bareDrawnTimes.push_back(bareDrawn);
                    double drawn = -1;
                    const double map = timeStart(display, mizfar, environment, &drawn);
                    if (mapped) mapped->push_back(map);
                    drawnTo.push_back(drawn);
                }
            };
            starts(drawnTimes, &mizfarTimes);
            std::FILE *welcomed = std::fopen(
                (home / "Documents/employee_archive_files/.welcome_completed").c_str(), "w");
            if (welcomed) std::fclose(welcomed);
            starts(loginTimes, nullptr);
            const auto failed = [](const std::vector<double> &times) {
                return std::any_of(times.begin(), times.end(), [](double t) { return t < 0; });
            };
            if (!welcomed || failed(mizfarTimes) || failed(bareTimes) || failed(drawnTimes)
                || failed(loginTimes) || failed(bareDrawnTimes)) {
                std::fprintf(stderr, "a start showed no window, or drew no screen\n");
            } else {
                const double bareDrawn = median(bareDrawnTimes);
                std::printf("\n%-52s %10s %10s\n", "start to (median of 9, 18 for the bare window)",
                    "ms", "budget");
                std::printf("%-52s %10.1f\n", "a bare Qt window with one Arabic label: mapped",
                    median(bareTimes));
                std::printf("%-52s %10.1f\n", "  its label drawn", bareDrawn);
                std::printf("%-52s %10.1f\n", "Mizfar: window mapped", median(mizfarTimes));
                std::printf("%-52s %10.1f\n", "  the welcome drawn (a PC's first starts)",
                    median(drawnTimes));
                std::printf(
                    "%-52s %10.1f\n", "  the login drawn (every start after)", median(loginTimes));
                std::printf("%-52s %10.2f %10s\n", "the welcome against the bare label (ratio)",
                    median(drawnTimes) / bareDrawn, "1.3");
                std::printf("%-52s %10.2f %10s\n", "the login against the bare label (ratio)",
                    median(loginTimes) / bareDrawn, "1.3");
                status = 0;
            }
        }
    }
    kill(server, SIGTERM);
    waitFor(server, 5000);
    std::filesystem::remove_all(home);
    return status;
}
