// Whole-process start of the desktop window: `qz-printer` without arguments against the least a
// Qt Quick Controls window costs (bench/baseline/MinimalWindow.cpp), started in turn in the same
// run on the same platform. Each start is measured by bench/baseline/MeasureWindow.cpp: the time
// until the first frame is shown, the resident memory at that moment and the processor time used
// until then. The counters are the ratio of the median times, the difference of the median memory
// in MiB and the ratio of the median processor times.
//
// Two platforms: offscreen (Qt's software renderer, always there) and a private Xvfb server
// (OpenGL through Mesa, as on a desktop without a graphics card); the second is skipped when
// Xvfb is not installed. Each program gets its own private settings, cache and runtime folders,
// no session bus and a CUPS server address that refuses, so no scheduler is needed (the window
// lists the devices when it is shown). Qt and desktop variables of the caller's environment are
// left out so they cannot sway one run. One start of each program before the timed ones fills
// the private caches (compiled QML, shaders) as a user's earlier starts have.
//
// QZ_BENCH_PRINTER names another build of the program to measure instead; QZ_BENCH_EARLIER_PRINTER
// an earlier build to start in turn with the other two, for its own figures in the same run.
#include "Median.h"
#include "QuietRun.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The settings, cache, data and runtime folders of one program in a row, removed at its end.
class PrivateFolders {
public:
    explicit PrivateFolders(const std::string& name)
        : root_(fs::temp_directory_path() /
                ("qz-bench-window-" + std::to_string(getpid()) + "-" + name)) {
        for (const char* folder : {"config", "cache", "data"}) {
            fs::create_directories(root_ / folder);
        }
        clearRuntime();
    }
    ~PrivateFolders() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    PrivateFolders(const PrivateFolders&) = delete;
    PrivateFolders& operator=(const PrivateFolders&) = delete;

    fs::path path(const char* folder) const { return root_ / folder; }

    // A program that was ended leaves its socket behind; a user's next start finds none.
    void clearRuntime() const {
        std::error_code ignored;
        fs::remove_all(root_ / "runtime", ignored);
        fs::create_directory(root_ / "runtime");
        fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    }

private:
    fs::path root_;
};

// A private X server on a display it picks itself, ended with the row.
class PrivateXServer {
public:
    PrivateXServer() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> arguments{"Xvfb", "-displayfd", "3", "-nolisten",
                                           "tcp",  "-screen",    "0", "1280x1024x24"};
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        // The server writes its display number and a line feed once it takes connections.
        char number[32] = {};
        std::size_t length = 0;
        pollfd readable{ends[0], POLLIN, 0};
        while (pid_ > 0 && length < sizeof number - 1 && std::strchr(number, '\n') == nullptr &&
               poll(&readable, 1, 10000) > 0) {
            const ssize_t count = read(ends[0], number + length, sizeof number - 1 - length);
            if (count <= 0) {
                break;
            }
            length += static_cast<std::size_t>(count);
        }
        close(ends[0]);
        if (std::strchr(number, '\n') != nullptr) {
            char text[40];
            std::snprintf(text, sizeof text, ":%d", std::atoi(number));
            display_ = text;
        }
    }
    ~PrivateXServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    /// ":N", or empty when the server did not start.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

bool leftOut(std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    for (std::string_view prefix : {"QT_", "QSG_", "QML_", "QV4_", "XDG_", "LC_"}) {
        if (name.starts_with(prefix)) {
            return true;
        }
    }
    for (std::string_view exact : {"DISPLAY", "WAYLAND_DISPLAY", "SESSION_MANAGER",
                                   "DBUS_SESSION_BUS_ADDRESS", "CUPS_SERVER", "LANG", "LANGUAGE"}) {
        if (name == exact) {
            return true;
        }
    }
    return false;
}

// A program's environment: this process's own without the variables that choose a platform, a
// desktop, a language or folders, and then the row's platform and the program's own folders.
std::vector<std::string> windowEnvironment(const PrivateFolders& folders,
                                           const std::string& display) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!leftOut(*entry)) {
            entries.emplace_back(*entry);
        }
    }
    entries.push_back("QT_QPA_PLATFORM=" + std::string(display.empty() ? "offscreen" : "xcb"));
    if (!display.empty()) {
        entries.push_back("DISPLAY=" + display);
    }
    entries.push_back("XDG_CONFIG_HOME=" + folders.path("config").string());
    entries.push_back("XDG_CACHE_HOME=" + folders.path("cache").string());
    entries.push_back("XDG_DATA_HOME=" + folders.path("data").string());
    entries.push_back("XDG_RUNTIME_DIR=" + folders.path("runtime").string());
    // Sockets nobody listens on: lpstat and D-Bus fail at once.
    entries.push_back("CUPS_SERVER=" + folders.path("no-cups.sock").string());
    entries.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + folders.path("no-bus").string());
    entries.push_back("LANG=C.UTF-8");
    return entries;
}

struct WindowCost {
    double seconds = 0;
    double residentMiB = 0;
    double peakMiB = 0;
    double processorSeconds = 0;
};

// One start through the launcher; zero seconds when the program showed no frame.
WindowCost startWindow(const std::string& program, const PrivateFolders& folders,
                       const std::vector<std::string>& environment) {
    const std::string result = folders.path("result").string();
    WindowCost cost;
    if (runQuietly({QZ_MEASURE_WINDOW_EXE, result, program}, environment)) {
        std::ifstream file(result);
        double residentKiB = 0;
        double peakKiB = 0;
        file >> cost.seconds >> residentKiB >> peakKiB >> cost.processorSeconds;
        cost.residentMiB = residentKiB / 1024.0;
        cost.peakMiB = peakKiB / 1024.0;
    }
    std::error_code ignored;
    fs::remove(result, ignored);
    folders.clearRuntime();
    return cost;
}

struct Samples {
    std::vector<double> time, resident, peak, processor;
    void add(const WindowCost& cost) {
        time.push_back(cost.seconds * 1000);
        processor.push_back(cost.processorSeconds * 1000);
        resident.push_back(cost.residentMiB);
        peak.push_back(cost.peakMiB);
    }
};

// One program of a row: its own folders (another build of the program would otherwise find the
// QML and shader caches of the one before it stale) and the environment naming them.
struct Contender {
    std::string program;
    std::unique_ptr<PrivateFolders> folders;
    std::vector<std::string> environment;
};

void windowStart(benchmark::State& state, bool underXvfb) {
    std::optional<PrivateXServer> server;
    if (underXvfb) {
        server.emplace();
        if (server->display().empty()) {
            state.SkipWithError("Xvfb did not start (is it installed?)");
            return;
        }
    }
    const char* other = std::getenv("QZ_BENCH_PRINTER");
    const char* earlierProgram = std::getenv("QZ_BENCH_EARLIER_PRINTER");
    std::vector<std::string> programs{QZ_MINIMAL_WINDOW_EXE,
                                      other != nullptr ? other : QZ_PRINTER_EXE};
    if (earlierProgram != nullptr) {
        programs.emplace_back(earlierProgram);
    }
    std::vector<Contender> contenders;
    for (const std::string& program : programs) {
        auto folders = std::make_unique<PrivateFolders>((underXvfb ? "xvfb-" : "offscreen-") +
                                                        std::to_string(contenders.size()));
        std::vector<std::string> environment =
            windowEnvironment(*folders, server ? server->display() : std::string());
        contenders.push_back({program, std::move(folders), std::move(environment)});
    }
    // Not timed: fills the caches.
    for (const Contender& each : contenders) {
        if (startWindow(each.program, *each.folders, each.environment).seconds == 0) {
            state.SkipWithError(("no first frame from " + each.program).c_str());
            return;
        }
    }
    std::vector<Samples> samples(programs.size());
    for (auto _ : state) {
        std::vector<WindowCost> costs;
        for (const Contender& each : contenders) {
            costs.push_back(startWindow(each.program, *each.folders, each.environment));
            if (costs.back().seconds == 0) {
                state.SkipWithError(("no first frame from " + each.program).c_str());
                return;
            }
        }
        for (std::size_t index = 0; index < costs.size(); ++index) {
            samples[index].add(costs[index]);
        }
        state.SetIterationTime(costs[1].seconds);
    }
    const Samples& minimal = samples[0];
    const Samples& printer = samples[1];
    state.counters["median_ms"] = median(printer.time);
    state.counters["minimal_median_ms"] = median(minimal.time);
    state.counters["ratio_to_minimal"] = median(printer.time) / median(minimal.time);
    // Less swayed by a busy machine than the time: what the start itself computed.
    state.counters["cpu_ratio_to_minimal"] = median(printer.processor) / median(minimal.processor);
    state.counters["minimal_cpu_ms"] = median(minimal.processor);
    state.counters["MiB"] = median(printer.resident);
    state.counters["minimal_MiB"] = median(minimal.resident);
    state.counters["MiB_over_minimal"] = median(printer.resident) - median(minimal.resident);
    state.counters["peak_MiB_over_minimal"] = median(printer.peak) - median(minimal.peak);
    if (earlierProgram != nullptr) {
        const Samples& earlier = samples[2];
        state.counters["earlier_ratio_to_minimal"] = median(earlier.time) / median(minimal.time);
        state.counters["earlier_cpu_ratio_to_minimal"] =
            median(earlier.processor) / median(minimal.processor);
        state.counters["earlier_MiB_over_minimal"] =
            median(earlier.resident) - median(minimal.resident);
    }
}

BENCHMARK_CAPTURE(windowStart, offscreen, false)
    ->Iterations(21)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(windowStart, xvfb, true)
    ->Iterations(21)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
