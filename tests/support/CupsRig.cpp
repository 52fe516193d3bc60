/*
 * Runs a private CUPS scheduler as a child process in a fresh folder under /tmp, with its own
 * configuration, a pass-through filter and two driver descriptions, and points CUPS_SERVER at its
 * local socket for as long as the rig lives. Queues are added through admin(), which throws with
 * the scheduler's log tail when a tool fails. Jobs are counted and waited for by reading lpstat
 * output. File-device queues write to out/<name>, which output() reads back. Every tool runs
 * through runTool in the C locale so that English phrases in its output can be matched. The
 * destructor stops the scheduler, deletes the folder and restores the environment.
 */
#include "CupsRig.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

// Passed to execve so that the scheduler inherits the test process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Folder for the administration tools; admin() prefixes it to a bare tool name.
const char* const adminDirectory = "/usr/sbin/";

// The stream is checked after close() so that a failed final flush also throws. chmod sets the
// mode whatever the umask.
void writeFile(const std::string& path, const std::string& content, mode_t mode) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out || ::chmod(path.c_str(), mode) != 0) {
        throw std::runtime_error("CupsRig: cannot write " + path);
    }
}

// A file that is missing or unreadable gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns the text from the count-th newline counted back from the end, that newline included. For
// "a\nb\nc" with count 2, position goes 5 → 3 → 1, and the result is "\nb\nc". With fewer newlines
// than count, the whole text is returned.
std::string lastLines(const std::string& text, std::size_t count) {
    std::size_t position = text.size();
    while (count-- > 0 && position > 0) {
        const auto found = text.rfind('\n', position - 1);
        if (found == std::string::npos) {
            return text;
        }
        position = found;
    }
    return text.substr(position);
}

// The pass-through filter: cupsd hands it the spooled file as its sixth argument (or on
// standard input) and sends its standard output to the queue's device file unchanged.
const char* const passThroughScript = R"(#!/bin/sh
if [ -n "$6" ]; then exec cat -- "$6"; else exec cat; fi
)";

// A minimal driver description: its only job is to route raw and PDF jobs through the
// pass-through filter, since a driverless queue with a file: device writes nothing.
std::string ppdText(const std::string& filter, bool customSizes) {
    // Both raw and PDF input go to the filter at cost 0. Only Letter is listed as a fixed size, so
    // with customSizes false any other paper size must be mapped by the scheduler.
    return "*PPD-Adobe: \"4.3\"\n"
           "*FormatVersion: \"4.3\"\n"
           "*FileVersion: \"1.0\"\n"
           "*LanguageVersion: English\n"
           "*LanguageEncoding: ISOLatin1\n"
           "*PCFileName: \"QZFILE.PPD\"\n"
           "*Manufacturer: \"Test\"\n"
           "*Product: \"(File Capture)\"\n"
           "*ModelName: \"File Capture\"\n"
           "*ShortNickName: \"File Capture\"\n"
           "*NickName: \"File Capture\"\n"
           "*PSVersion: \"(3010.000) 0\"\n"
           "*LanguageLevel: \"3\"\n"
           "*ColorDevice: False\n"
           "*DefaultColorSpace: Gray\n"
           "*FileSystem: False\n"
           "*Throughput: \"1\"\n"
           "*TTRasterizer: Type42\n"
           "*cupsVersion: 2.4\n"
           "*cupsFilter: \"application/vnd.cups-raw 0 " +
           filter +
           "\"\n"
           "*cupsFilter: \"application/pdf 0 " +
           filter + "\"\n" +
           // Receipt printer drivers take paper of any size; so does this one unless asked.
           (customSizes
                ? std::string(
                      "*VariablePaperSize: True\n"
                      "*HWMargins: 0 0 0 0\n"
                      "*MaxMediaWidth: \"10000\"\n"
                      "*MaxMediaHeight: \"100000\"\n"
                      "*CustomPageSize True: \"pop pop pop <</PageSize [5 -2 roll] /ImagingBBox "
                      "null>>setpagedevice\"\n"
                      "*ParamCustomPageSize Width: 1 points 36 10000\n"
                      "*ParamCustomPageSize Height: 2 points 36 100000\n"
                      "*ParamCustomPageSize WidthOffset: 3 points 0 0\n"
                      "*ParamCustomPageSize HeightOffset: 4 points 0 0\n"
                      "*ParamCustomPageSize Orientation: 5 int 0 3\n")
                : std::string()) +
           "*OpenUI *PageSize: PickOne\n"
           "*OrderDependency: 10 AnySetup *PageSize\n"
           "*DefaultPageSize: Letter\n"
           "*PageSize Letter: \"\"\n"
           "*CloseUI: *PageSize\n"
           "*DefaultImageableArea: Letter\n"
           "*ImageableArea Letter: \"0 0 612 792\"\n"
           "*DefaultPaperDimension: Letter\n"
           "*PaperDimension Letter: \"612 792\"\n";
}

// nullopt tells an unset variable apart from one set to an empty string.
std::optional<std::string> currentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void restore(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

// Polls without blocking and retries after EINTR. ECHILD counts as finished, since there is then
// no child left to wait for. A true result has already reaped the process.
bool finished(pid_t pid, int& status) {
    pid_t result;
    do {
        result = ::waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    return result == pid || (result < 0 && errno == ECHILD);
}

} // namespace

CupsRig::CupsRig() {
    if (::geteuid() != 0) {
        throw std::runtime_error("CupsRig: a private cupsd needs root (its filters must be "
                                 "root-owned)");
    }
    // Replaces the Xs in place, and pattern then holds the created folder's path.
    char pattern[] = "/tmp/qz-cups-XXXXXX"; // short: the socket path must fit sun_path
    if (::mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("CupsRig: mkdtemp failed: " + std::string(std::strerror(errno)));
    }
    // mkdtemp creates the folder with mode 0700, which is why it is widened to 0755 below.
    directory_ = pattern;
    socket_ = directory_ + "/cups.sock";
    // Filters run as the lp user and must reach the pass-through script.
    ::chmod(directory_.c_str(), 0755);
    // The folders that cups-files.conf names, plus out for the file devices and bin for the
    // filter.
    for (const char* sub : {"root", "spool", "tmp", "cache", "state", "log", "out", "bin"}) {
        std::filesystem::create_directory(directory_ + "/" + sub);
    }
    ::chmod((directory_ + "/bin").c_str(), 0755);
    // Filters run as the lp user; the real ones (Ghostscript and the like) keep temporary files.
    ::chmod((directory_ + "/tmp").c_str(), 01777);
    // The filter is written before the descriptions, which embed its absolute path.
    const std::string filter = directory_ + "/bin/passthrough";
    writeFile(filter, passThroughScript, 0755);
    // addQueue uses ppd_ (any paper size), and addFixedPaperQueue uses fixedPaperPpd_ (Letter
    // only).
    ppd_ = directory_ + "/file-capture.ppd";
    writeFile(ppd_, ppdText(filter, true), 0644);
    fixedPaperPpd_ = directory_ + "/fixed-paper.ppd";
    writeFile(fixedPaperPpd_, ppdText(filter, false), 0644);

    // Listens on the local socket only, with no browsing and no web interface, and allows every
    // operation without authentication so that the tools need no credentials.
    writeFile(directory_ + "/cupsd.conf",
              "Listen " + socket_ +
                  "\n"
                  "Browsing Off\n"
                  "BrowseLocalProtocols none\n"
                  "WebInterface No\n"
                  "LogLevel info\n"
                  "DefaultAuthType None\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n"
                  "  </Limit>\n</Policy>\n",
              0644);
    writeFile(directory_ + "/cups-files.conf",
              "ServerRoot " + directory_ + "/root\n" + "RequestRoot " + directory_ + "/spool\n" +
                  "TempDir " + directory_ + "/tmp\n" + "CacheDir " + directory_ + "/cache\n" +
                  "StateDir " + directory_ + "/state\n" + "ErrorLog " + directory_ +
                  "/log/error_log\n" + "AccessLog " + directory_ + "/log/access_log\n" +
                  "PageLog " + directory_ + "/log/page_log\n" + "Printcap " + directory_ +
                  "/printcap\n" + "FileDevice Yes\n" + "SystemGroup root\n",
              0644);

    const std::string output = directory_ + "/log/cupsd.out";
    const std::string conf = directory_ + "/cupsd.conf";
    const std::string files = directory_ + "/cups-files.conf";
    // -f keeps cupsd in the foreground, so pid_ is the scheduler itself and can be waited for and
    // signalled. -c and -s name the two configuration files.
    std::vector<std::string> argumentStrings = {"/usr/sbin/cupsd", "-f", "-c", conf, "-s", files};
    std::vector<char*> argv;
    for (auto& argument : argumentStrings) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // Neither open is checked here. If one failed, dup2 of -1 fails in the child, which exits 127,
    // and the startup loop sees that the child has finished.
    const int logFd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Taken before fork so the child can tell whether the parent died before PR_SET_PDEATHSIG took
    // effect; the child's parent would then differ.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls until exec. If the test process dies without running
        // the destructor (a crash, a ctest timeout), the scheduler goes with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent || ::dup2(nullFd, 0) < 0 || ::dup2(logFd, 1) < 0 ||
            ::dup2(logFd, 2) < 0) {
            ::_exit(127);
        }
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    // Saved at once, because the close calls below may change errno.
    const int forkError = errno;
    ::close(logFd);
    ::close(nullFd);
    if (pid_ < 0) {
        std::filesystem::remove_all(directory_);
        throw std::runtime_error("CupsRig: cannot start /usr/sbin/cupsd: " +
                                 std::string(std::strerror(forkError)));
    }

    // Asks lpstat -r for up to 15 s. A child that has exited ends the wait early, and pid_ becomes
    // -1 so that stop() does nothing.
    const auto deadline = Clock::now() + 15s;
    bool running = false;
    while (!running && Clock::now() < deadline) {
        int status = 0;
        if (finished(pid_, status)) {
            pid_ = -1;
            break;
        }
        const auto result =
            runTool("/usr/bin/lpstat", {"-r"}, std::nullopt, {{"CUPS_SERVER", socket_}}, 5s);
        running = result.out.find("scheduler is running") != std::string::npos;
        if (!running) {
            std::this_thread::sleep_for(20ms);
        }
    }
    // The log is read before stop() and the folder removal, since the folder removal deletes it.
    if (!running) {
        const std::string log = logTail();
        stop();
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
        throw std::runtime_error("CupsRig: cupsd did not start:\n" + log);
    }

    // Saved for the destructor. LPDEST and PRINTER are removed so that a default destination from
    // the surrounding environment does not reach this scheduler.
    for (const char* name : {"CUPS_SERVER", "LPDEST", "PRINTER"}) {
        savedEnvironment_[name] = currentValue(name);
    }
    ::setenv("CUPS_SERVER", socket_.c_str(), 1);
    ::unsetenv("LPDEST");
    ::unsetenv("PRINTER");
}

// Stops the scheduler before deleting its folder, then restores the saved variables.
CupsRig::~CupsRig() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
    for (const auto& [name, value] : savedEnvironment_) {
        restore(name, value);
    }
}

// Sends SIGTERM and polls every 10 ms for 5 s, then sends SIGKILL and blocks until the child is
// reaped. Setting pid_ to -1 makes later calls do nothing.
void CupsRig::stop() {
    if (pid_ <= 0) {
        return;
    }
    int status = 0;
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + 5s;
    while (!finished(pid_, status)) {
        if (Clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
}

// Runs /usr/sbin/<tool> against this scheduler. Any nonzero exit throws with the tool's standard
// error and the log tail.
ProgramRun CupsRig::admin(const std::string& tool, const std::vector<std::string>& arguments) {
    auto result =
        runTool(adminDirectory + tool, arguments, std::nullopt, {{"CUPS_SERVER", socket_}});
    if (result.status != 0) {
        throw std::runtime_error("CupsRig: " + tool + " failed (" + std::to_string(result.status) +
                                 "): " + result.err + "\n" + logTail());
    }
    return result;
}

// A disabled queue keeps the jobs it accepts without printing them; a rejecting queue refuses new
// jobs. Both changes come after lpadmin -E has enabled and accepted the queue.
std::string CupsRig::addQueue(const std::string& name, bool enabled, bool accepting) {
    const std::string device = addQueueWithDriver(name, ppd_);
    if (!enabled) {
        admin("cupsdisable", {name});
    }
    if (!accepting) {
        admin("cupsreject", {name});
    }
    return device;
}

std::string CupsRig::addFixedPaperQueue(const std::string& name) {
    return addQueueWithDriver(name, fixedPaperPpd_);
}

// The device is out/<name>, the file that output() and waitForOutput() read.
std::string CupsRig::addQueueWithDriver(const std::string& name, const std::string& ppd) {
    const std::string device = directory_ + "/out/" + name;
    // lpadmin warns on standard error that drivers are deprecated; that is expected.
    admin("lpadmin", {"-p", name, "-v", "file://" + device, "-P", ppd, "-E"});
    return device;
}

// Returns only once lpoptions reports a make and model other than "Local Raw Printer". If that
// does not happen within 15 s, it throws with the log tail.
void CupsRig::addEverywhereQueue(const std::string& name, const std::string& printerURI) {
    admin("lpadmin", {"-p", name, "-v", printerURI, "-m", "everywhere", "-E"});
    // The scheduler sets the queue up from the printer's answers after lpadmin returns; until
    // then it is a raw queue, which would send a document to the printer as it is.
    const auto deadline = Clock::now() + 15s;
    while (Clock::now() < deadline) {
        const ProgramRun options =
            runTool("/usr/bin/lpoptions", {"-p", name}, std::nullopt, {{"CUPS_SERVER", socket_}});
        if (options.status == 0 &&
            options.out.find("printer-make-and-model=") != std::string::npos &&
            options.out.find("Local Raw Printer") == std::string::npos) {
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    throw std::runtime_error("CupsRig: queue " + name + " was not set up for " + printerURI + "\n" +
                             logTail());
}

void CupsRig::addSocketQueue(const std::string& name, std::uint16_t port) {
    // lpadmin warns on standard error that raw queues are deprecated; they still work.
    admin("lpadmin",
          {"-p", name, "-v", "socket://127.0.0.1:" + std::to_string(port), "-m", "raw", "-E"});
}

void CupsRig::setDefault(const std::string& name) {
    admin("lpadmin", {"-d", name});
}

// -W all also lists completed jobs, and an empty name counts jobs across every queue. Each
// non-empty line is one job.
std::size_t CupsRig::jobCount(const std::string& name) {
    std::vector<std::string> arguments = {"-W", "all", "-o"};
    if (!name.empty()) {
        arguments.push_back(name);
    }
    const auto result =
        runTool("/usr/bin/lpstat", arguments, std::nullopt, {{"CUPS_SERVER", socket_}});
    std::size_t count = 0;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        count += line.empty() ? 0 : 1;
    }
    return count;
}

// Counts only jobs not yet completed; lines made only of spaces are not counted.
std::size_t CupsRig::unfinishedJobs(const std::string& name) {
    const auto result = runTool("/usr/bin/lpstat", {"-W", "not-completed", "-o", name},
                                std::nullopt, {{"CUPS_SERVER", socket_}});
    std::size_t count = 0;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        count += line.find_first_not_of(' ') == std::string::npos ? 0 : 1;
    }
    return count;
}

// A queue that has written nothing yet gives no bytes.
Bytes CupsRig::output(const std::string& name) const {
    const std::string content = readFile(directory_ + "/out/" + name);
    return Bytes(content.begin(), content.end());
}

// Asks lpstat at least once, even with a zero timeout, and is done when it exits 0 with only
// spaces and newlines in its output. On timeout it records a non-fatal failure and still returns
// whatever has been written.
Bytes CupsRig::waitForOutput(const std::string& name, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    bool idle = false;
    std::string pending;
    while (!idle) {
        const auto result = runTool("/usr/bin/lpstat", {"-W", "not-completed", "-o", name},
                                    std::nullopt, {{"CUPS_SERVER", socket_}});
        pending = result.out;
        idle = result.status == 0 && pending.find_first_not_of(" \n") == std::string::npos;
        if (!idle) {
            if (Clock::now() >= deadline) {
                ADD_FAILURE() << "queue " << name << " still has unfinished jobs after "
                              << timeout.count() << " ms: " << pending << result.err;
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    return output(name);
}

// The last 40 lines of the scheduler's error log, then the last 20 of its own output.
std::string CupsRig::logTail() const {
    return lastLines(readFile(directory_ + "/log/error_log"), 40) +
           lastLines(readFile(directory_ + "/log/cupsd.out"), 20);
}

// try_emplace keeps any LANG or LC_ALL that the caller set. Otherwise the C locale keeps phrases
// such as "scheduler is running" in the English that the callers search for.
ProgramRun CupsRig::runTool(const std::string& path, const std::vector<std::string>& arguments,
                            const std::optional<Bytes>& input, EnvironmentChanges environment,
                            std::chrono::milliseconds timeout) {
    environment.try_emplace("LANG", "C");
    environment.try_emplace("LC_ALL", "C");
    return runProgram(path, arguments, environment, input, timeout);
}
