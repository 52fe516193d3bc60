#include "Median.h"
#include "QuietRun.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Starts the program with its output going nowhere and waits for it; the time in
// milliseconds, or a negative value when it could not run or failed.
double timedRun(std::vector<std::string> arguments) {
    const auto start = Clock::now();
    if (!runQuietly(std::move(arguments))) {
        return -1;
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Whole-process start-up of `emit-text` against /bin/true, started alternately in the same run
// so both meet the same machine load; the ratio of the medians is the figure to compare
// between builds. QZ_BENCH_PRINTER names another build of the program to measure instead;
// QZ_BENCH_EARLIER_PRINTER names an earlier build (for example one built from an earlier
// commit) to start in turn with the other two, for its own ratio in the same run.
void emitTextStartupRatio(benchmark::State& state) {
    const char* other = std::getenv("QZ_BENCH_PRINTER");
    const std::string program = other != nullptr ? other : QZ_PRINTER_EXE;
    const char* earlierProgram = std::getenv("QZ_BENCH_EARLIER_PRINTER");
    std::vector<double> printer;
    std::vector<double> baseline;
    std::vector<double> earlier;
    for (auto _ : state) {
        const double baselineMs = timedRun({"/bin/true"});
        const double printerMs = timedRun({program, "emit-text"});
        const double earlierMs =
            earlierProgram != nullptr ? timedRun({earlierProgram, "emit-text"}) : 0;
        if (baselineMs < 0 || printerMs < 0 || earlierMs < 0) {
            state.SkipWithError("a program failed to run");
            return;
        }
        baseline.push_back(baselineMs);
        printer.push_back(printerMs);
        earlier.push_back(earlierMs);
        state.SetIterationTime(printerMs / 1000.0);
    }
    state.counters["median_ms"] = median(printer);
    state.counters["true_median_ms"] = median(baseline);
    state.counters["ratio_to_true"] = median(printer) / median(baseline);
    if (earlierProgram != nullptr) {
        state.counters["earlier_ratio_to_true"] = median(earlier) / median(baseline);
    }
}

BENCHMARK(emitTextStartupRatio)->Iterations(61)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
