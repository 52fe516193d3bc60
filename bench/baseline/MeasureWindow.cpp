// Starts a Qt Quick program and measures its window's start: the time from the fork until the
// first frame is shown, the program's resident memory at that moment and the processor time it
// used until then (its threads and the programs it waited for). Writes
// "SECONDS VMRSS_KIB VMHWM_KIB CPU_SECONDS" to RESULT-FILE, then ends the program.
//
// The first frame is read from the program's standard error, in the messages of Qt's own scene
// graph logging categories, so the program needs no hook of its own. Which message marks a shown
// frame depends on the render loop Qt picked:
// - software (the offscreen platform): "Frame rendered with 'software' renderloop", written after
//   the backing store was flushed;
// - threaded (OpenGL, e.g. Mesa under Xvfb): "- rendering done" from the render thread, unless
//   "- window not ready, skipping render" came since its "- rendering started";
// - basic: "syncAndRender: frame rendered in" from the gui thread.
// The program is stopped before its memory is read, so the figure is the one at the first frame.
//
// Only the program runs on one core (QZ_BENCH_CPU, else the last one this launcher may use); the
// launcher reading its messages stays off that core.
#include "PinToOneCore.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A program that shows no frame within this long has failed to start.
constexpr std::chrono::seconds frameTimeLimit{60};

// Reads the render loop's messages line by line and says when one marks the first shown frame.
class FrameWatch {
public:
    bool shown(std::string_view line) {
        if (line.find("Frame rendered with 'software' renderloop") != std::string_view::npos ||
            line.find("[gui thread] syncAndRender: frame rendered in") != std::string_view::npos) {
            return true;
        }
        if (line.find("(RT) - rendering started") != std::string_view::npos) {
            skipped_ = false;
        } else if (line.find("(RT) - window not ready, skipping render") !=
                   std::string_view::npos) {
            skipped_ = true;
        } else if (line.find("(RT) - rendering done") != std::string_view::npos) {
            return !skipped_;
        }
        return false;
    }

private:
    bool skipped_ = false;
};

// One field of /proc/PID/status in KiB ("VmRSS", "VmHWM"), or -1.
long statusKiB(pid_t pid, const char* field) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    std::FILE* status = std::fopen(path.c_str(), "r");
    if (status == nullptr) {
        return -1;
    }
    char line[256];
    long value = -1;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            value = std::strtol(line + length + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return value;
}

// The child: its own process group (so everything it starts ends with it), its standard error
// into the pipe, the scene graph messages on, in a fixed pattern whatever the caller's settings.
[[noreturn]] void startChild(int errorPipe, char** command) {
    setpgid(0, 0);
    pinToOneCore();
    dup2(errorPipe, STDERR_FILENO);
    close(errorPipe);
    setenv("QT_LOGGING_RULES",
           "qt.scenegraph.renderloop.debug=true;qt.scenegraph.time.renderloop.debug=true", 1);
    setenv("QT_MESSAGE_PATTERN", "%{category}: %{message}", 1);
    execv(command[0], command);
    _exit(127);
}

// Waits (at most 100 ms) until the program has stopped. Not waitpid(WUNTRACED): a program that
// has just forked a tool (the window lists the devices after its first frame) waits for the
// child's exec and reports its stop only then, which a stopped child never does.
void waitUntilStopped(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const auto end = Clock::now() + std::chrono::milliseconds(100);
    while (Clock::now() < end) {
        std::FILE* stat = std::fopen(path.c_str(), "r");
        char state = 0;
        if (stat != nullptr) {
            // "PID (NAME) STATE ...": the state follows the last parenthesis.
            char line[512] = {};
            const size_t read = std::fread(line, 1, sizeof line - 1, stat);
            std::fclose(stat);
            const char* close = std::strrchr(line, ')');
            if (read > 0 && close != nullptr && close[1] == ' ') {
                state = close[2];
            }
        }
        if (state == 'T' || state == 't' || state == 0) {
            return;
        }
        usleep(1000);
    }
}

// Ends the program; the processor time it used (it was stopped at the first frame).
double endChild(pid_t pid) {
    kill(-pid, SIGKILL);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s RESULT-FILE PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return 1;
    }
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeEnds[0]);
        startChild(pipeEnds[1], argv + 2);
    }
    close(pipeEnds[1]);
    if (pid < 0) {
        return 1;
    }
    // Also set here, so the group exists before the first kill whoever runs first.
    setpgid(pid, pid);

    FrameWatch watch;
    std::string pending;
    // The last messages, shown when no frame comes.
    std::deque<std::string> recent;
    bool shown = false;
    const auto deadline = start + frameTimeLimit;
    while (!shown && Clock::now() < deadline) {
        pollfd readable{pipeEnds[0], POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (poll(&readable, 1, static_cast<int>(left.count()) + 1) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t count = read(pipeEnds[0], buffer, sizeof buffer);
        if (count <= 0) {
            break; // the program ended without a frame
        }
        pending.append(buffer, static_cast<std::size_t>(count));
        std::size_t end = 0;
        while (!shown && (end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            shown = watch.shown(line);
            recent.push_back(line);
            if (recent.size() > 20) {
                recent.pop_front();
            }
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!shown) {
        endChild(pid);
        std::fprintf(stderr, "%s showed no frame; its last messages:\n", argv[2]);
        for (const std::string& line : recent) {
            std::fprintf(stderr, "  %s\n", line.c_str());
        }
        return 1;
    }
    kill(-pid, SIGSTOP);
    waitUntilStopped(pid);
    const long resident = statusKiB(pid, "VmRSS");
    const long peak = statusKiB(pid, "VmHWM");
    const double processor = endChild(pid);
    std::FILE* result = std::fopen(argv[1], "w");
    if (result == nullptr || resident < 0 || peak < 0) {
        return 1;
    }
    std::fprintf(result, "%f %ld %ld %f\n", seconds, resident, peak, processor);
    std::fclose(result);
    return 0;
}
