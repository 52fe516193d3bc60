/*
 * Runs external programs for the tests with posix_spawn, each with a changed copy of this
 * process's environment and with SIGPIPE back at its default action. runProgram() is a one-shot
 * run: it feeds optional input and gathers stdout and stderr with poll() until a deadline, then
 * reaps the program or kills it. BackgroundProgram starts a long-lived program whose output goes
 * to a file, and ends it with SIGTERM. RunningProgram keeps the output pipes open: a test can wait
 * for a line, send signals, and call finish() for the status. If finish() is never reached, the
 * destructor kills the program.
 */
#include "ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

// The process's current environment, read by changedEnvironment().
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

/// Null-terminated pointers into `strings`, as exec wants them.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    // The pointers live only as long as `strings` is alive and not resized, so callers keep both
    // until the spawn.
    std::vector<char*> result;
    for (std::string& text : strings) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

std::vector<std::string> changedEnvironment(const EnvironmentChanges& changes) {
    // A map lets a later entry or change replace an earlier one of the same name, and yields the
    // variables sorted by name; entries with no '=' are dropped.
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) {
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    for (const auto& [name, value] : changes) {
        // A value sets the variable; std::nullopt removes it.
        if (value) {
            variables[name] = *value;
        } else {
            variables.erase(name);
        }
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : variables) {
        result.push_back(name + "=" + value);
    }
    return result;
}

bool finished(pid_t pid, int& status) {
    pid_t result;
    do {
        result = ::waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    // ECHILD means no such child is left to wait for, which counts as finished; `status` is then
    // left as it was.
    return result == pid || (result < 0 && errno == ECHILD);
}

/// Spawns with SIGPIPE's default action: this test process ignores it (a program may exit
/// without reading its input), and an ignored signal would pass to the program and to whatever
/// it runs, which then report a broken pipe where they would have ended quietly.
int spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
          char* const* argv, char* const* envp) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const int result = ::posix_spawn(pid, path, actions, &attributes, argv, envp);
    posix_spawnattr_destroy(&attributes);
    return result;
}

/// A wait status as a run's status: the exit status, or 128 + the signal number.
int exitStatus(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

} // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const EnvironmentChanges& environment, const std::optional<Bytes>& input,
                      std::chrono::milliseconds timeout) {
    // A program that exits without reading its input must not kill the test with SIGPIPE.
    if (input) {
        ::signal(SIGPIPE, SIG_IGN);
    }
    std::vector<std::string> environmentStrings = changedEnvironment(environment);
    std::vector<char*> envp = pointers(environmentStrings);
    std::vector<std::string> argumentStrings = {program};
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = pointers(argumentStrings);

    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    // O_CLOEXEC keeps the pipe ends out of the child; only the copies dup2'd onto 0, 1 and 2
    // survive exec.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0 ||
        (input && ::pipe2(inPipe, O_CLOEXEC) != 0)) {
        throw std::runtime_error("runProgram: pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input) {
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    } else {
        // Without input, stdin is /dev/null, so a program that reads it sees end of file at once.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    pid_t pid = -1;
    const int spawned = spawn(&pid, program.c_str(), &actions, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (input) {
        ::close(inPipe[0]);
    }
    if (spawned != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        if (input) {
            ::close(inPipe[1]);
        }
        throw std::runtime_error("runProgram: cannot start " + program + ": " +
                                 std::strerror(spawned));
    }

    ProgramRun result;
    std::size_t written = 0;
    int inFd = input ? inPipe[1] : -1;
    // Empty input: closing at once gives the child end of file without a write.
    if (inFd >= 0 && input->empty()) {
        ::close(inFd);
        inFd = -1;
    }
    int outFd = outPipe[0];
    int errFd = errPipe[0];
    const auto deadline = Clock::now() + timeout;
    bool timedOut = false;
    // Runs until every pipe is closed or the deadline passes; poll() ignores entries whose
    // descriptor is -1, so closed pipes drop out.
    while (outFd >= 0 || errFd >= 0 || inFd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
        const int ready = ::poll(fds, 3, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        char buffer[65536];
        for (int index = 0; index < 2; ++index) {
            int& fd = index == 0 ? outFd : errFd;
            // Any revents, including POLLHUP, leads to a read; a read of 0 (end of file) or a real
            // error closes that pipe.
            if (fd >= 0 && fds[index].revents != 0) {
                const ssize_t count = ::read(fd, buffer, sizeof buffer);
                if (count > 0) {
                    (index == 0 ? result.out : result.err)
                        .append(buffer, static_cast<std::size_t>(count));
                } else if (count == 0 || errno != EINTR) {
                    ::close(fd);
                    fd = -1;
                }
            }
        }
        if (inFd >= 0 && fds[2].revents != 0) {
            // Writes may be partial, so `written` tracks the offset; the pipe closes on a real
            // error (such as EPIPE when the child stopped reading) or once all input is sent.
            const ssize_t count = ::write(inFd, input->data() + written, input->size() - written);
            if (count > 0) {
                written += static_cast<std::size_t>(count);
            }
            if ((count < 0 && errno != EINTR && errno != EAGAIN) || written == input->size()) {
                ::close(inFd);
                inFd = -1;
            }
        }
    }
    for (int fd : {inFd, outFd, errFd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int status = 0;
    // The pipes can close before the program ends; keep the wait for its exit bounded too.
    while (!timedOut && !finished(pid, status)) {
        if (Clock::now() >= deadline) {
            timedOut = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // A run past the deadline is killed and reaped before throwing, so no zombie is left behind.
    if (timedOut) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        throw std::runtime_error("runProgram: " + program + " did not finish within " +
                                 std::to_string(timeout.count()) + " ms");
    }
    result.status = exitStatus(status);
    return result;
}

// getline drops each '\n'; "a\n\nb\n" gives "a", "", "b", and an empty string gives no lines.
std::vector<std::string> splitLines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& arguments,
                                     const EnvironmentChanges& environment,
                                     const std::string& outputFile) {
    // arguments[0] is both argv[0] and the path spawned; posix_spawn does no PATH search, so it
    // must be a path.
    std::vector<std::string> argumentCopies = arguments;
    std::vector<std::string> variables = changedEnvironment(environment);
    std::vector<char*> argv = pointers(argumentCopies);
    std::vector<char*> envp = pointers(variables);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // With an output file, stdout is appended to it and stderr goes to the same file; without one,
    // both are inherited from this process.
    if (!outputFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    const int failed = spawn(&pid_, argv[0], &actions, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        throw std::runtime_error("cannot start " + arguments.front());
    }
}

BackgroundProgram::~BackgroundProgram() {
    stop();
}

// Caches the status once reaped, since a second waitpid on a reaped child would fail.
bool BackgroundProgram::running() {
    if (status_) {
        return false;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = exitStatus(status);
        return false;
    }
    return true;
}

// SIGTERM, then a blocking wait; later calls return the cached status without signalling again.
int BackgroundProgram::stop() {
    if (!status_) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        status_ = exitStatus(status);
    }
    return *status_;
}

RunningProgram::RunningProgram(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const EnvironmentChanges& environment) {
    std::vector<std::string> environmentStrings = changedEnvironment(environment);
    std::vector<char*> envp = pointers(environmentStrings);
    std::vector<std::string> argumentStrings = {program};
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = pointers(argumentStrings);
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("RunningProgram: pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Same setup as runProgram without input; the read ends stay open in the object for pump().
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    const int spawned = spawn(&pid_, program.c_str(), &actions, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    if (spawned != 0) {
        ::close(outFd_);
        ::close(errFd_);
        throw std::runtime_error("RunningProgram: cannot start " + program + ": " +
                                 std::strerror(spawned));
    }
}

RunningProgram::~RunningProgram() {
    // ended_ is set only by finish(), so a program still running, or finished but not yet reaped
    // there, is killed and reaped here.
    if (!ended_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    for (const int fd : {outFd_, errFd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// Returns true when poll reported any ready descriptor, even if the read only found end of file.
// It returns false when both pipes are closed, or when poll timed out or failed.
bool RunningProgram::pump(int timeoutMs) {
    if (outFd_ < 0 && errFd_ < 0) {
        return false;
    }
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) <= 0) {
        return false;
    }
    char buffer[65536];
    for (int index = 0; index < 2; ++index) {
        int& fd = index == 0 ? outFd_ : errFd_;
        if (fd >= 0 && fds[index].revents != 0) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count > 0) {
                (index == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                ::close(fd);
                fd = -1;
            }
        }
    }
    return true;
}

std::optional<std::string> RunningProgram::waitFor(bool error, const std::string& text,
                                                   std::chrono::milliseconds timeout) {
    // outRead_ and errRead_ mark how far lines have been scanned, so each line is matched at most
    // once across calls. A partial line waits for its '\n'.
    const auto deadline = Clock::now() + timeout;
    std::string& buffer = error ? err_ : out_;
    std::size_t& from = error ? errRead_ : outRead_;
    for (;;) {
        for (std::size_t end; (end = buffer.find('\n', from)) != std::string::npos;) {
            std::string line = buffer.substr(from, end - from);
            from = end + 1;
            if (line.find(text) != std::string::npos) {
                return line;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Gives up at the deadline, or when both pipes are closed; unread lines are scanned before
        // this, but a last line without '\n' is never matched.
        if (left.count() <= 0 || (outFd_ < 0 && errFd_ < 0)) {
            return std::nullopt;
        }
        pump(static_cast<int>(left.count()));
    }
}

std::optional<std::string> RunningProgram::waitForLine(const std::string& text,
                                                       std::chrono::milliseconds timeout) {
    return waitFor(false, text, timeout);
}

std::optional<std::string> RunningProgram::waitForErrorLine(const std::string& text,
                                                            std::chrono::milliseconds timeout) {
    return waitFor(true, text, timeout);
}

std::string RunningProgram::out() {
    // Drains whatever is already readable, without waiting, before returning everything gathered
    // so far.
    while (pump(0)) {
    }
    return out_;
}

std::string RunningProgram::err() {
    while (pump(0)) {
    }
    return err_;
}

void RunningProgram::signal(int number) {
    ::kill(pid_, number);
}

ProgramRun RunningProgram::finish(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Reads until both pipes close or the deadline passes, then waits for exit within what is left
    // of the same deadline.
    while (Clock::now() < deadline && (outFd_ >= 0 || errFd_ >= 0)) {
        pump(10);
    }
    int status = 0;
    while (!ended_ && Clock::now() < deadline) {
        ended_ = finished(pid_, status);
        if (!ended_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // On timeout the program is still running; the destructor kills it.
    if (!ended_) {
        throw std::runtime_error("RunningProgram: the program did not end within " +
                                 std::to_string(timeout.count()) + " ms");
    }
    ProgramRun run;
    run.status = exitStatus(status);
    run.out = out_;
    run.err = err_;
    return run;
}
