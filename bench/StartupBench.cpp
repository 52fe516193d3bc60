// Whole-process start-up of each kind of command against /bin/true, started in turn in the same
// run so both meet the same machine load: time and peak memory as ratios of medians, the
// figures to compare between builds. QZ_BENCH_PRINTER names another build of the program to
// measure instead; QZ_BENCH_EARLIER_PRINTER names an earlier build (for example one built from
// an earlier commit) to start in turn with the other two, for its own ratios in the same run.
#include "Median.h"
#include "QuietRun.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Reads and drops whatever arrives on a descriptor until stopped: the far end of a channel.
class Drain {
public:
    explicit Drain(int descriptor, bool accepts) : descriptor_(descriptor), accepts_(accepts) {
        thread_ = std::thread([this] { run(); });
    }
    ~Drain() {
        stop_ = true;
        thread_.join();
        ::close(descriptor_);
    }
    Drain(const Drain&) = delete;
    Drain& operator=(const Drain&) = delete;

private:
    void run() {
        char buffer[65536];
        while (!stop_) {
            pollfd waiting{descriptor_, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0) {
                continue;
            }
            if (!accepts_) {
                (void)::read(descriptor_, buffer, sizeof buffer);
                continue;
            }
            const int connection = ::accept(descriptor_, nullptr, nullptr);
            while (connection >= 0 && ::read(connection, buffer, sizeof buffer) > 0) {
            }
            if (connection >= 0) {
                ::close(connection);
            }
        }
    }

    int descriptor_;
    bool accepts_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A printer on a loopback TCP port that takes every job: "127.0.0.1:PORT".
const std::string& networkPrinter() {
    static std::string address;
    static std::unique_ptr<Drain> drain;
    if (address.empty()) {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof where;
        ::bind(listener, reinterpret_cast<sockaddr*>(&where), size);
        ::listen(listener, 16);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&where), &size);
        address = "127.0.0.1:" + std::to_string(ntohs(where.sin_port));
        drain = std::make_unique<Drain>(listener, true);
    }
    return address;
}

// A serial printer on a pseudo-terminal that takes every job: the device path.
const std::string& serialPrinter() {
    static std::string path;
    static std::unique_ptr<Drain> drain;
    if (path.empty()) {
        const int controller = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(controller);
        ::unlockpt(controller);
        path = ::ptsname(controller);
        // Open for the rest of the run, so the controller side sees no hang-up between runs.
        [[maybe_unused]] const int device = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        drain = std::make_unique<Drain>(controller, false);
    }
    return path;
}

// A 1 x 1 BMP (24 bits, one red pixel) in the temporary folder.
const std::string& bitmap() {
    static const std::string path = [] {
        const std::string file =
            (std::filesystem::temp_directory_path() / "qz-bench-red.bmp").string();
        const unsigned char bytes[58] = {
            'B',  'M',  58, 0, 0,    0,    0, 0, 0,  0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0,
            0,    0,    1,  0, 0,    0,    1, 0, 24, 0, 0,  0, 0, 0, 0,  0, 4, 0, 0, 0,
            0x13, 0x0B, 0,  0, 0x13, 0x0B, 0, 0, 0,  0, 0,  0, 0, 0, 0,  0, 0, 0}; // then the pixel
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes), 54);
        out.write("\x00\x00\xff\x00", 4);
        return file;
    }();
    return path;
}

std::vector<std::string> withProgram(const std::string& program,
                                     const std::vector<std::string>& arguments) {
    std::vector<std::string> command{program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

void startupRatio(benchmark::State& state, const std::vector<std::string>& arguments) {
    const char* other = std::getenv("QZ_BENCH_PRINTER");
    const std::string program = other != nullptr ? other : QZ_PRINTER_EXE;
    const char* earlierProgram = std::getenv("QZ_BENCH_EARLIER_PRINTER");
    std::vector<double> printerTime, baselineTime, earlierTime;
    std::vector<double> printerPeak, baselinePeak, earlierPeak;
    for (auto _ : state) {
        const ProcessCost baseline = runProcess({"/bin/true"});
        const ProcessCost printer = runProcess(withProgram(program, arguments));
        const ProcessCost earlier = earlierProgram != nullptr
                                        ? runProcess(withProgram(earlierProgram, arguments))
                                        : ProcessCost{1, 1};
        if (baseline.seconds == 0 || printer.seconds == 0 || earlier.seconds == 0) {
            state.SkipWithError("a program failed to run");
            return;
        }
        baselineTime.push_back(baseline.seconds * 1000);
        printerTime.push_back(printer.seconds * 1000);
        earlierTime.push_back(earlier.seconds * 1000);
        baselinePeak.push_back(baseline.peakMiB);
        printerPeak.push_back(printer.peakMiB);
        earlierPeak.push_back(earlier.peakMiB);
        state.SetIterationTime(printer.seconds);
    }
    state.counters["median_ms"] = median(printerTime);
    state.counters["true_median_ms"] = median(baselineTime);
    state.counters["ratio_to_true"] = median(printerTime) / median(baselineTime);
    state.counters["peak_MiB"] = median(printerPeak);
    state.counters["peak_ratio_to_true"] = median(printerPeak) / median(baselinePeak);
    if (earlierProgram != nullptr) {
        state.counters["earlier_ratio_to_true"] = median(earlierTime) / median(baselineTime);
        state.counters["earlier_peak_ratio_to_true"] = median(earlierPeak) / median(baselinePeak);
    }
}

void startup(benchmark::State& state, const char* kind) {
    const std::string which = kind;
    const std::string picture = std::string(QZ_SOURCE_DIR) + "/tests/fixtures/raster-opaque.png";
    if (which == "help") {
        startupRatio(state, {"help"});
    } else if (which == "receipt") {
        startupRatio(state, {"emit-text"});
    } else if (which == "label") {
        startupRatio(state, {"emit-text", "--label", "true"});
    } else if (which == "cpcl") {
        startupRatio(state, {"emit-text", "--cpcl", "true", "--text", "abc"});
    } else if (which == "raw_text") {
        startupRatio(state, {"emit-text", "--receipt", "false", "--output", "-"});
    } else if (which == "small_picture") {
        startupRatio(state, {"emit-image", "--file", picture});
    } else if (which == "bmp_picture") {
        // A format only Qt reads: the program starts its Qt helper for it.
        startupRatio(state, {"emit-image", "--file", bitmap()});
    } else if (which == "preview") {
        // The program runs the Qt helper in its place.
        startupRatio(state, {"preview", "--text", "abc", "--output", "/dev/null"});
    } else if (which == "network_send") {
        startupRatio(state, {"send-hex", "--hex", "1B 40", "--transport", "network", "--host",
                             networkPrinter()});
    } else if (which == "serial_send") {
        startupRatio(state, {"send-text", "--transport", "serial", "--port", serialPrinter(),
                             "--receipt", "false", "--text", "abc"});
    }
}

#define QZ_STARTUP(kind)                                                                           \
    BENCHMARK_CAPTURE(startup, kind, #kind)                                                        \
        ->Iterations(31)                                                                           \
        ->UseManualTime()                                                                          \
        ->Unit(benchmark::kMillisecond)

QZ_STARTUP(help);
QZ_STARTUP(receipt);
QZ_STARTUP(label);
QZ_STARTUP(cpcl);
QZ_STARTUP(raw_text);
QZ_STARTUP(small_picture);
QZ_STARTUP(bmp_picture);
QZ_STARTUP(preview);
QZ_STARTUP(network_send);
QZ_STARTUP(serial_send);

} // namespace
