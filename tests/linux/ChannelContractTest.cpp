// The channel contract on this machine's channels: a serial line (a pseudo-terminal), a network
// printer on loopback, and a queue of a private CUPS scheduler.

#include "ChannelContract.h"
#include "CUPSTransport.h"
#include "CupsRig.h"
#include "NetworkTransport.h"
#include "SerialPortTransport.h"
#include "SerialSystemCalls.h"
#include "TemporaryDirectory.h"
#include "TestPrinter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// A network printer on loopback that takes 4 KiB at a time, as printers do.
struct SmallBufferTcpPrinter : TcpTestPrinter {
    SmallBufferTcpPrinter()
        : TcpTestPrinter("127.0.0.1", [] {
              TcpTestPrinter::Behaviour behaviour;
              behaviour.receiveBuffer = 4096;
              return behaviour;
          }()) {}
};

/// A test printer at the far end of a byte stream; the rig opens the channel to it.
template <typename Printer> class TestPrinterRig : public ChannelContractSupport::StreamingRig {
public:
    Bytes received(std::size_t atLeast) {
        return ChannelContractSupport::waitForBytes(atLeast,
                                                    [this] { return printer_.received(); });
    }
    bool receivedNothing() {
        std::this_thread::sleep_for(200ms);
        return printer_.received().empty();
    }
    void stopTaking() { printer_.stopTaking(); }
    void resumeTaking() { printer_.resumeTaking(); }

protected:
    Printer printer_;
};

/// A serial printer on a pseudo-terminal.
class PseudoTerminalRig : public TestPrinterRig<PtyTestPrinter> {
public:
    static constexpr const char* busyWords = "正忙";

    std::unique_ptr<PrinterTransport> open(std::chrono::milliseconds stallLimit) {
        static const SerialSystemCalls calls;
        return std::make_unique<SerialPortTransport>(printer_.path(), 115200, calls, stallLimit);
    }
    void goAway() { printer_.hangUp(); }
};

/// A network printer on loopback with a printer's small receive buffer.
class LoopbackRig : public TestPrinterRig<SmallBufferTcpPrinter> {
public:
    std::unique_ptr<PrinterTransport> open(std::chrono::milliseconds stallLimit) {
        NetworkTransport::Limits limits;
        limits.stall = stallLimit;
        return std::make_unique<NetworkTransport>(NetworkAddress::parse(printer_.hostOption()),
                                                  limits);
    }
    void goAway() { printer_.reset(); }
};

/// A raw queue of a private scheduler.
class QueueRig {
public:
    static constexpr const char* busyWords = nullptr;
    static constexpr bool stalls = false;
    static constexpr bool keepsJobsWhole = true;
    static constexpr PrinterError::Kind goneKind = PrinterError::Kind::commandFailed;

    QueueRig() { rig_.addQueue(queue); }

    std::unique_ptr<PrinterTransport> open(std::chrono::milliseconds) {
        return std::make_unique<CUPSTransport>(queue);
    }
    Bytes received(std::size_t atLeast) {
        return atLeast == 0 ? rig_.output(queue) : rig_.waitForOutput(queue);
    }
    bool receivedNothing() { return rig_.jobCount(queue) == 0; }
    void stopTaking() {}
    void resumeTaking() {}
    void goAway() { rig_.stop(); }

    /// The built program sends a large plain text job to the queue; while lp takes it, the
    /// program (or its whole process group, as Ctrl-C does) gets the signal.
    ChannelContractSupport::SignalOutcome sendAndSignal(int signal, bool wholeGroup) {
        ChannelContractSupport::SignalOutcome outcome;
        const std::string text = (directory_.path() / "text").string();
        const std::vector<std::string> job = {"--text", "-", "--receipt", "false"};
        if (!std::filesystem::exists(text)) {
            std::ofstream file(text, std::ios::binary);
            const std::string line(99, 'x');
            for (int i = 0; i < 160 * 1024; ++i) { // 16 MiB
                file << line << '\n';
            }
            file.close();
            job_ = emitted(job, text);
        }
        outcome.job = job_;

        std::vector<std::string> arguments = {QZ_PRINTER_EXE, "send-text", "--printer", queue};
        arguments.insert(arguments.end(), job.begin(), job.end());
        const pid_t program = start(arguments, text);
        // lp is the program's child once the job is spooled.
        pid_t lp = 0;
        const bool lpRuns = waitUntil([&] { return (lp = childNamed(program, "lp")) > 0; }, 60s);
        EXPECT_TRUE(lpRuns) << "lp never started";
        ::kill(wholeGroup ? -program : program, signal);
        int status = 0;
        while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
        }
        outcome.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        // What lp and the scheduler do with the job in the end.
        waitUntil([&] { return lp <= 0 || hasEnded(lp); }, 60s, 20ms);
        waitUntil([&] { return rig_.unfinishedJobs(queue) == 0; }, 60s, 100ms);
        outcome.pending = rig_.unfinishedJobs(queue);

        outcome.printed = rig_.output(queue);
        ::truncate((rig_.directory() + "/out/" + queue).c_str(), 0);
        return outcome;
    }

private:
    static constexpr const char* queue = "Contract";

    template <typename Condition>
    static bool waitUntil(Condition condition, Clock::duration limit, Clock::duration pause = 5ms) {
        const auto deadline = Clock::now() + limit;
        while (!condition()) {
            if (Clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(pause);
        }
        return true;
    }

    /// The job bytes the program builds from these options and the text file.
    Bytes emitted(const std::vector<std::string>& job, const std::string& text) {
        const std::string out = (directory_.path() / "job.bin").string();
        std::vector<std::string> arguments = {QZ_PRINTER_EXE, "emit-text"};
        arguments.insert(arguments.end(), job.begin(), job.end());
        arguments.insert(arguments.end(), {"--output", out});
        const pid_t pid = start(arguments, text);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        std::ifstream file(out, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    /// Starts a program in a process group of its own, standard input from `input`.
    static pid_t start(std::vector<std::string> arguments, const std::string& input) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (error != 0) {
            throw std::runtime_error("cannot start " + arguments[0]);
        }
        return pid;
    }

    /// Whether the process is gone, or a zombie nobody has reaped yet.
    static bool hasEnded(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        pid_t number = 0;
        std::string command, state;
        return !(stat >> number >> command >> state) || state == "Z";
    }

    /// A child process of `parent` named `name` (from /proc); 0 when there is none.
    static pid_t childNamed(pid_t parent, const std::string& name) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            pid_t pid = 0;
            pid_t parentOfIt = 0;
            std::string command, state;
            if (stat >> pid >> command >> state >> parentOfIt && parentOfIt == parent &&
                command == "(" + name + ")") {
                return pid;
            }
        }
        return 0;
    }

    TemporaryDirectory directory_;
    CupsRig rig_;
    Bytes job_;
};

using LinuxRigs = testing::Types<PseudoTerminalRig, LoopbackRig, QueueRig>;
INSTANTIATE_TYPED_TEST_SUITE_P(Linux, ChannelContract, LinuxRigs);

} // namespace
