// ProcessRunner against real tools: coreutils, sh and env.

#include "ProcessRunner.h"
#include "CUPSTransport.h"
#include "PrinterError.h"
#include "ProgramRun.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Every wait in these tests has its own limit; this one ends a run that hangs anyway.
[[maybe_unused]] const unsigned watchdog = ::alarm(120);

// Builds printable ASCII from ' ' (32) to '~' (126), stepping 31 places modulo 95, so the output
// contains no newline and is valid UTF-8 text. For example, i = 0 gives ' ' and i = 1 gives '?'
// (32 + 31). The offset shifts the start so that different calls give different contents.
Bytes asciiPattern(std::size_t size, char offset = 0) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] =
            static_cast<std::uint8_t>(' ' + (i * 31 + static_cast<std::size_t>(offset)) % 95);
    }
    return bytes;
}

// Copies the bytes one for one into a std::string, so they can be compared with the string fields
// of CommandResult.
std::string text(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Reads the descriptor numbers from /proc/self/fd and skips any that fcntl cannot query. With
// inheritableOnly it keeps only the descriptors without FD_CLOEXEC, which are the ones a child
// keeps across exec.
std::set<int> openDescriptors(bool inheritableOnly) {
    std::set<int> fds;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && (!inheritableOnly || (flags & FD_CLOEXEC) == 0)) {
            fds.insert(fd);
        }
    }
    return fds;
}

TEST(ProcessRunner, LargeInputAndLargeOutputOnBothStreamsAtOnce) {
    // tee copies 8 MiB to both outputs while it still reads: every pipe is full at some point.
    const Bytes input = asciiPattern(8 << 20);
    // Giving tee "/dev/stderr" as its file sends the same 8 MiB to the error pipe, so the runner
    // has to drain both output pipes while it is still writing input, or all three pipes fill and
    // the run stalls.
    const CommandResult result = ProcessRunner::run("/usr/bin/tee", {"/dev/stderr"}, input);
    EXPECT_EQ(result.status, 0);
    ASSERT_EQ(result.standardOutput.size(), input.size());
    EXPECT_TRUE(result.standardOutput == text(input));
    EXPECT_TRUE(result.standardError == text(input));
}

// The exit status 3 passes through as it is, and each stream keeps its own lines in the order they
// were written.
TEST(ProcessRunner, SeparatesOutputsAndReportsTheExitStatus) {
    const CommandResult result =
        ProcessRunner::run("/bin/sh", {"-c", "echo out; echo err >&2; echo more; exit 3"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.standardOutput, "out\nmore\n");
    EXPECT_EQ(result.standardError, "err\n");
}

TEST(ProcessRunner, ToolsRunInThePosixLocaleWithTheRestOfOurEnvironment) {
    // LANG is saved so it can be restored after the run; later tests in the same process then see
    // the environment they started with.
    const char* oldLang = std::getenv("LANG");
    const std::optional<std::string> savedLang =
        oldLang != nullptr ? std::optional<std::string>(oldLang) : std::nullopt;
    ::setenv("LANG", "zh_CN.UTF-8", 1);
    ::setenv("LC_ALL", "zh_CN.UTF-8", 1);
    ::setenv("QZ_RUNNER_MARKER", "kept as is", 1);
    // With no arguments, env prints its whole environment, one NAME=value per line.
    const CommandResult result = ProcessRunner::run("/usr/bin/env", {});
    ::unsetenv("LC_ALL");
    ::unsetenv("QZ_RUNNER_MARKER");
    if (savedLang) {
        ::setenv("LANG", savedLang->c_str(), 1);
    } else {
        ::unsetenv("LANG");
    }
    ASSERT_EQ(result.status, 0);
    // A multiset keeps duplicates, so a count of 1 also proves the variable was replaced rather
    // than added a second time.
    std::multiset<std::string> variables;
    for (const std::string& line : splitLines(result.standardOutput)) {
        variables.insert(line);
    }
    EXPECT_EQ(variables.count("LANG=C"), 1u);
    EXPECT_EQ(variables.count("LC_ALL=C"), 1u);
    EXPECT_EQ(variables.count("LANG=zh_CN.UTF-8"), 0u);
    EXPECT_EQ(variables.count("QZ_RUNNER_MARKER=kept as is"), 1u);
}

TEST(ProcessRunner, AToolKilledBySignalNeverReportsSuccess) {
    const CommandResult terminated = ProcessRunner::run("/bin/sh", {"-c", "kill -TERM $$"});
    // The shell convention of 128 plus the signal number applies, so SIGTERM (15) gives 143 and a
    // killed tool never shows status 0.
    EXPECT_EQ(terminated.status, 128 + SIGTERM);
    const CommandResult killed =
        ProcessRunner::run("/bin/sh", {"-c", "echo partial; kill -KILL $$"});
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    // Output written before the kill is still collected.
    EXPECT_EQ(killed.standardOutput, "partial\n");
}

TEST(ProcessRunner, AToolThatCannotStartFailsWithTheSystemText) {
    const TemporaryDirectory temporary;
    const std::string directory = temporary.path().string();
    const std::string notExecutable = directory + "/plain file";
    // std::ofstream creates the file without an execute bit, so exec refuses it with EACCES; a
    // directory is refused the same way.
    std::ofstream(notExecutable) << "#!/bin/sh\necho never\n";
    const std::pair<std::string, int> cases[] = {
        {"/nonexistent/lpstat", ENOENT},
        {notExecutable, EACCES},
        {directory, EACCES},
    };
    // After each failed start the descriptor set must match this one, so every pipe made for the
    // failed child, including the input pipe, must have been closed.
    const std::set<int> before = openDescriptors(false);
    for (const auto& [path, expectedErrno] : cases) {
        try {
            ProcessRunner::run(path, {"-p"}, Bytes{1, 2, 3});
            ADD_FAILURE() << path << " started";
        } catch (const PrinterError& error) {
            EXPECT_EQ(error.kind(), PrinterError::Kind::commandFailed);
            EXPECT_EQ(error.message(), "无法执行 " + path + "：" + std::strerror(expectedErrno));
        }
    }
    EXPECT_EQ(openDescriptors(false), before);
}

TEST(ProcessRunner, AToolThatHangsIsKilledAtTheTimeLimitAndNamed) {
    const TemporaryDirectory temporary;
    const std::string pidFile = (temporary.path() / "pid").string();
    // A stand-in for an lp that never ends: it takes no input and waits for ever.
    const std::string lp = (temporary.path() / "lp").string();
    // The script writes its pid and then execs sleep, which keeps the same pid, so the file names
    // the process the runner has to kill.
    std::ofstream(lp) << "#!/bin/sh\necho $$ > '" << pidFile << "'\nexec sleep 1000\n";
    fs::permissions(lp, fs::perms::owner_all);
    // Another one closes its outputs first, so only waiting for its exit can notice.
    const std::string quiet = (temporary.path() / "quiet").string();
    std::ofstream(quiet) << "#!/bin/sh\necho $$ > '" << pidFile
                         << "'\nexec >&- 2>&-\nexec sleep 1000\n";
    fs::permissions(quiet, fs::perms::owner_all);

    for (const std::string& tool : {lp, quiet}) {
        const std::set<int> before = openDescriptors(false);
        try {
            // A limit of 1000 ms appears in the message as "1 秒".
            CUPSTransport("Receipt", tool, std::chrono::milliseconds(1000)).send(Bytes(1000, 'x'));
            ADD_FAILURE() << tool << " ended";
        } catch (const PrinterError& error) {
            EXPECT_EQ(error.kind(), PrinterError::Kind::commandFailed);
            EXPECT_EQ(error.message(), tool + " 在 1 秒内没有结束，已被终止");
        }
        pid_t pid = 0;
        std::ifstream(pidFile) >> pid;
        ASSERT_GT(pid, 0);
        // kill with signal 0 still succeeds on a zombie, so ESRCH proves the child was also
        // reaped, not only killed.
        EXPECT_EQ(::kill(pid, 0), -1) << "the tool is gone (killed and reaped)";
        EXPECT_EQ(errno, ESRCH);
        EXPECT_EQ(openDescriptors(false), before);
    }
}

TEST(ProcessRunner, ArgumentsReachTheToolUnchangedWithoutAShell) {
    const TemporaryDirectory directory;
    const std::string marker = (directory.path() / "ran").string();
    // A shell would expand, split or run each of these; the marker file staying absent proves no
    // shell took part. The empty last argument must arrive as an empty line.
    const std::vector<std::string> arguments = {"$(touch " + marker + ")",
                                                "`touch " + marker + "`",
                                                "a;touch " + marker,
                                                "-d",
                                                "two  spaces",
                                                "\"quoted\" 'single'",
                                                "打印机名",
                                                "*",
                                                ""};
    // printf repeats its "%s\n" format for each argument, so each argument comes back on its own
    // line.
    std::vector<std::string> printfArguments{"%s\\n"};
    printfArguments.insert(printfArguments.end(), arguments.begin(), arguments.end());
    const CommandResult result = ProcessRunner::run("/usr/bin/printf", printfArguments);
    EXPECT_EQ(result.status, 0) << result.standardError;
    EXPECT_EQ(splitLines(result.standardOutput), arguments);
    EXPECT_FALSE(fs::exists(marker));

    // The program name is passed as a shell would pass it, so tools name themselves briefly.
    const CommandResult self =
        ProcessRunner::run("/bin/sh", {"-c", "tr '\\0' '\\n' < /proc/$$/cmdline", "x y"});
    EXPECT_EQ(self.standardOutput, "sh\n-c\ntr '\\0' '\\n' < /proc/$$/cmdline\nx y\n");
}

TEST(ProcessRunner, OutputThatIsNotUtf8BecomesEmptyText) {
    // Byte 0xFF is not valid UTF-8, so all of standard output becomes empty, while standard error
    // is judged on its own and kept.
    const CommandResult result =
        ProcessRunner::run("/bin/sh", {"-c", "printf 'ok \\377'; printf '价格' >&2"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "价格");
}

TEST(ProcessRunner, AToolThatStopsReadingEarlyDoesNotHurtUs) {
    // head exits after one line while megabytes are still to be written: the write fails with
    // EPIPE, which must neither kill the test process nor be reported as an error.
    Bytes input = asciiPattern(4 << 20);
    // The pattern has no newline of its own, so head's one line is exactly the first 11 bytes.
    input[10] = '\n';
    const CommandResult result = ProcessRunner::run("/usr/bin/head", {"-n", "1"}, input);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standardOutput, text(Bytes(input.begin(), input.begin() + 11)));
    // /bin/true never reads at all, which is the other way the input pipe can close early.
    const CommandResult ignoring = ProcessRunner::run("/bin/true", {}, asciiPattern(1 << 20));
    EXPECT_EQ(ignoring.status, 0);
}

TEST(ProcessRunner, StandardInputIsAPipeOnlyWhenInputIsGiven) {
    const std::string ours = fs::read_symlink("/proc/self/fd/0").string();
    // Without an input argument the child inherits the test's own standard input.
    const CommandResult inherited = ProcessRunner::run("/bin/sh", {"-c", "readlink /proc/$$/fd/0"});
    EXPECT_EQ(inherited.standardOutput, ours + "\n");

    const CommandResult piped =
        ProcessRunner::run("/bin/sh", {"-c", "readlink /proc/$$/fd/0"}, Bytes{});
    EXPECT_TRUE(piped.standardOutput.starts_with("pipe:")) << piped.standardOutput;
    // Empty input is an immediate end of file, not a wait.
    const CommandResult empty = ProcessRunner::run("/bin/cat", {}, Bytes{});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.standardOutput, "");
}

TEST(ProcessRunner, NoDescriptorLeaksIntoTheToolOrStaysOpenAfterwards) {
    const std::set<int> before = openDescriptors(false);
    // Descriptors the test process already holds without FD_CLOEXEC may legitimately reach the
    // child; any other descriptor above 2 that the child has must have come from the runner.
    const std::set<int> inheritable = openDescriptors(true);
    const CommandResult result =
        ProcessRunner::run("/bin/sh", {"-c", "ls /proc/$$/fd"}, Bytes{'x'});
    ASSERT_EQ(result.status, 0) << result.standardError;
    for (const std::string& line : splitLines(result.standardOutput)) {
        const int fd = std::stoi(line);
        EXPECT_TRUE(fd <= 2 || inheritable.contains(fd)) << "descriptor " << fd << " leaked";
    }
    EXPECT_EQ(openDescriptors(false), before);
}

TEST(ProcessRunner, RunsFromSeveralThreadsIndependently) {
    // A write end leaked into another thread's child would keep that child's input open and
    // the run would never end.
    constexpr int threadCount = 4;
    std::vector<CommandResult> results(threadCount);
    std::vector<Bytes> inputs;
    for (int i = 0; i < threadCount; ++i) {
        // Each thread gets a different offset, so output that reaches the wrong thread does not
        // match.
        inputs.push_back(asciiPattern(1 << 20, static_cast<char>(i)));
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back(
            [&, i] { results[i] = ProcessRunner::run("/bin/cat", {}, inputs[i]); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < threadCount; ++i) {
        EXPECT_EQ(results[i].status, 0);
        EXPECT_TRUE(results[i].standardOutput == text(inputs[i])) << "thread " << i;
    }
}

} // namespace
