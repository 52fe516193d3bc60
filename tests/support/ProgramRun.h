#pragma once

#include "Bytes.h"

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

/// What one run of a program printed and how it ended.
struct ProgramRun {
    int status = -1; ///< exit status; 128 + signal number when killed
    std::string out;
    std::string err;
};

/// Environment changes for a run: a value sets the variable, nullopt removes it.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

/// Runs `program` with `arguments` (no shell) in our environment with the given changes,
/// feeding `input` to its standard input (/dev/null without it) and capturing both outputs.
/// Throws std::runtime_error when it cannot be started or does not end within the timeout
/// (it is then killed), so a hanging program fails its test instead of stalling the run.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const EnvironmentChanges& environment = {},
                      const std::optional<Bytes>& input = std::nullopt,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));

/// The lines of a program's output, without their line feeds.
std::vector<std::string> splitLines(const std::string& output);

/// A program started in the background (no shell, standard input /dev/null, outputs and any
/// descriptor made without close-on-exec inherited, or both outputs written to `outputFile`) in
/// our environment with the given changes. It runs until this object ends it: SIGTERM, then a
/// wait. Throws std::runtime_error when it cannot be started.
class BackgroundProgram {
public:
    BackgroundProgram(const std::vector<std::string>& arguments,
                      const EnvironmentChanges& environment = {},
                      const std::string& outputFile = {});
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    /// True while the process has not ended.
    bool running();
    /// Ends it (SIGTERM) and waits: its exit status, 128 + signal number when a signal ended
    /// it. Later calls return the same.
    int stop();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

/// A program started in the background whose standard output and error the test reads while it
/// runs (a server that says where it listens, then a line for each thing it does). Standard
/// input is /dev/null. A program still running when this object goes is killed.
class RunningProgram {
public:
    RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const EnvironmentChanges& environment = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t pid() const { return pid_; }
    /// Waits up to `timeout` for the next line on standard output (or error) that contains
    /// `text`, skipping the lines before it; that line without its line feed, or nullopt when
    /// none came in time or the program closed its output.
    std::optional<std::string>
    waitForLine(const std::string& text,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));
    std::optional<std::string>
    waitForErrorLine(const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));
    /// Everything printed so far (reading what is there now first).
    std::string out();
    std::string err();
    void signal(int number);
    /// Waits up to `timeout` for the program to end after what it printed; its run (status
    /// and all it printed). Throws std::runtime_error when it does not end in time.
    ProgramRun finish(std::chrono::milliseconds timeout = std::chrono::seconds(60));

private:
    /// Reads what the outputs have, waiting up to `timeoutMs` for something; whether anything
    /// was read or closed.
    bool pump(int timeoutMs);
    std::optional<std::string> waitFor(bool error, const std::string& text,
                                       std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    bool ended_ = false;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    std::size_t outRead_ = 0; ///< where the next waitForLine looks from
    std::size_t errRead_ = 0;
};
