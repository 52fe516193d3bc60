#include "ProcessRunner.h"

#include "Deadline.h"
#include "PrinterError.h"
#include "SecondsText.h"
#include "Utf8.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr Phrase cannotRun{"无法执行 {0}：{1}", "Cannot run {0}: {1}"};
// The limit comes first, so English can say "1 second".
constexpr Phrase killedAfterLimit{"{1} 在 {0} 秒内没有结束，已被终止",
                                  "{1} did not finish within {0} seconds and was killed",
                                  "{1} did not finish within {0} second and was killed"};

/// Closes a descriptor once, on every path out of run().
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Descriptor readEnd;
    Descriptor writeEnd;
};

void openPipe(Pipe& pipe, const std::string& path) {
    int fds[2];
    // Close-on-exec, so no other child started meanwhile inherits our ends.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw PrinterError::commandFailed(
            Wording(cannotRun, {path, std::string(std::strerror(errno))}));
    }
    pipe.readEnd.reset(fds[0]);
    pipe.writeEnd.reset(fds[1]);
}

/// Our environment with the tools' messages in the POSIX locale, so their texts can be parsed.
std::vector<std::string> childEnvironment() {
    std::vector<std::string> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        if (!variable.starts_with("LANG=") && !variable.starts_with("LC_ALL=")) {
            variables.emplace_back(variable);
        }
    }
    variables.emplace_back("LANG=C");
    variables.emplace_back("LC_ALL=C");
    return variables;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (std::string& text : strings) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

std::string utf8OrEmpty(std::string bytes) {
    return Utf8::isValid(bytes) ? std::move(bytes) : std::string();
}

/// Keeps SIGPIPE from ending the program while it writes to a tool that may already have
/// exited: the signal is blocked on this thread and a pending one taken away afterwards.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigemptyset(&sigpipe_);
        sigaddset(&sigpipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &sigpipe_, &previous_);
    }
    ~SigpipeGuard() {
        if (!wasPending_) {
            sigset_t pending;
            sigemptyset(&pending);
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec now{0, 0};
                while (sigtimedwait(&sigpipe_, nullptr, &now) < 0 && errno == EINTR) {
                }
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t sigpipe_{};
    sigset_t previous_{};
    bool wasPending_ = false;
};

using Clock = std::chrono::steady_clock;

/// Feeds the input and drains both outputs at once, so no pipe can fill up and stall the
/// tool whatever the sizes. Returns true when both outputs reached end of file and the input is
/// written or refused, false when the deadline came first.
bool exchange(Descriptor& input, const Bytes& inputBytes, Descriptor& output, std::string& out,
              Descriptor& errors, std::string& err, Clock::time_point deadline) {
    SigpipeGuard guard;
    std::size_t written = 0;
    if (input.isOpen() && inputBytes.empty()) {
        input.reset();
    }
    if (input.isOpen()) {
        ::fcntl(input.get(), F_SETFL, ::fcntl(input.get(), F_GETFL) | O_NONBLOCK);
    }
    std::array<char, 65536> buffer{};
    std::array<pollfd, 3> fds{};
    auto drain = [&](int index, Descriptor& descriptor, std::string& text) {
        if (index < 0 || fds[index].revents == 0) {
            return;
        }
        const ssize_t n = ::read(descriptor.get(), buffer.data(), buffer.size());
        if (n > 0) {
            text.append(buffer.data(), static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            descriptor.reset();
        }
    };
    while (output.isOpen() || errors.isOpen() || input.isOpen()) {
        nfds_t count = 0;
        int outputIndex = -1;
        int errorsIndex = -1;
        int inputIndex = -1;
        if (output.isOpen()) {
            outputIndex = static_cast<int>(count);
            fds[count++] = {output.get(), POLLIN, 0};
        }
        if (errors.isOpen()) {
            errorsIndex = static_cast<int>(count);
            fds[count++] = {errors.get(), POLLIN, 0};
        }
        if (input.isOpen()) {
            inputIndex = static_cast<int>(count);
            fds[count++] = {input.get(), POLLOUT, 0};
        }
        const int ready = ::poll(fds.data(), count, millisecondsUntil(deadline));
        if (ready == 0) {
            return false;
        }
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Closing our ends lets the tool finish instead of blocking on a full pipe.
            output.reset();
            errors.reset();
            break;
        }
        if (inputIndex >= 0 && fds[inputIndex].revents != 0) {
            const ssize_t n =
                ::write(input.get(), inputBytes.data() + written, inputBytes.size() - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
            }
            // The tool stopped reading (EPIPE) or finished: what it did not take is dropped.
            if (written == inputBytes.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                input.reset();
            }
        }
        drain(outputIndex, output, out);
        drain(errorsIndex, errors, err);
    }
    input.reset();
    return true;
}

/// The tool's status once it has ended, or nothing when the deadline came first (a tool may
/// close its outputs and still go on).
std::optional<int> waitForExit(pid_t child, Clock::time_point deadline) {
    int status = 0;
    for (;;) {
        const pid_t result = ::waitpid(child, &status, WNOHANG);
        if (result == child) {
            break;
        }
        if (result < 0 && errno != EINTR) {
            return 127;
        }
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    // A tool killed by a signal has not succeeded; report it the way shells do.
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return 127;
}

} // namespace

CommandResult ProcessRunner::run(const std::string& path, const std::vector<std::string>& arguments,
                                 const std::optional<Bytes>& input,
                                 std::chrono::milliseconds timeLimit) {
    Options options;
    options.input = input;
    options.timeLimit = timeLimit;
    CommandResult result = runRaw(path, arguments, options);
    result.standardOutput = utf8OrEmpty(std::move(result.standardOutput));
    result.standardError = utf8OrEmpty(std::move(result.standardError));
    return result;
}

CommandResult ProcessRunner::runRaw(const std::string& path,
                                    const std::vector<std::string>& arguments,
                                    const Options& options) {
    const std::optional<Bytes>& input = options.input;
    Pipe output;
    Pipe errors;
    Pipe standardInput;
    openPipe(output, path);
    openPipe(errors, path);
    if (input) {
        openPipe(standardInput, path);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input) {
        posix_spawn_file_actions_adddup2(&actions, standardInput.readEnd.get(), STDIN_FILENO);
    } else if (options.inputFile >= 0) {
        posix_spawn_file_actions_adddup2(&actions, options.inputFile, STDIN_FILENO);
    }
    posix_spawn_file_actions_adddup2(&actions, output.writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors.writeEnd.get(), STDERR_FILENO);

    // The tool gets SIGPIPE's default action even if we ignore it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGDEF;
    if (options.ownProcessGroup) {
        // A process group of its own: the terminal's Ctrl-C reaches us, not the tool.
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);

    std::vector<std::string> argumentStrings;
    argumentStrings.reserve(arguments.size() + 1);
    // The program name as a shell would pass it: tools such as lp start their messages with it.
    argumentStrings.push_back(path.substr(path.rfind('/') + 1));
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = pointers(argumentStrings);
    std::vector<std::string> environmentStrings = childEnvironment();
    std::vector<char*> envp = pointers(environmentStrings);

    pid_t child = -1;
    const int spawnError =
        posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawnError != 0) {
        throw PrinterError::commandFailed(
            Wording(cannotRun, {path, std::string(std::strerror(spawnError))}));
    }

    // Only the child keeps these ends, so end of file arrives when it is done with them.
    output.writeEnd.reset();
    errors.writeEnd.reset();
    standardInput.readEnd.reset();

    std::string out;
    std::string err;
    const std::chrono::milliseconds timeLimit = options.timeLimit;
    const Clock::time_point deadline = Clock::now() + timeLimit;
    std::optional<int> status;
    if (exchange(standardInput.writeEnd, input ? *input : Bytes{}, output.readEnd, out,
                 errors.readEnd, err, deadline)) {
        status = waitForExit(child, deadline);
    }
    if (!status) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw PrinterError::commandFailed(
            Wording(killedAfterLimit, {secondsText(timeLimit), path}));
    }
    CommandResult result;
    result.status = *status;
    result.standardOutput = std::move(out);
    result.standardError = std::move(err);
    return result;
}
