// The virtual printer on 4 MB jobs built to cost it the most per byte (tests/support/
// HostileJobs.h), each against 4 MB of plain printable text rendered in the same iteration:
// label page starts for the tallest label, bytes that are no character, unknown ESC commands,
// unknown CPCL lines, CPCL barcodes as large as the label, and one line of characters printed
// over each other (ESC \ back after each). The goal is each under 2 s and 256 MiB of peak
// memory growth.
//
// Counters (medians over the iterations): ms and peak_MiB (the growth of the process's peak
// resident memory, VmHWM) for the hostile job, plain_ms and plain_peak_MiB for the plain text,
// ratio_to_plain of the times, and findings (counted, of which at most 500 are kept).

#include "BenchApplication.h"
#include "HostileJobs.h"
#include "Median.h"
#include "PeakMemory.h"
#include "VirtualPrinter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <vector>

namespace {

constexpr std::size_t jobSize = 4 * 1024 * 1024;

struct Cost {
    double seconds;
    double peakMiB;
    std::size_t findings;
};

Cost renderCost(const Bytes& job) {
    using Clock = std::chrono::steady_clock;
    resetPeak();
    const double before = peakMiB();
    const auto start = Clock::now();
    const VirtualPrinter::Paper paper = VirtualPrinter::render(job);
    const auto end = Clock::now();
    benchmark::DoNotOptimize(paper.image.constBits());
    return {std::chrono::duration<double>(end - start).count(), peakMiB() - before,
            paper.findingCount};
}

void previewHostile(benchmark::State& state, const Bytes& pattern, const Bytes& start) {
    benchApplication(); // the fonts of the plain text need it
    const Bytes plain =
        HostileJobs::repeated(HostileJobs::bytes(HostileJobs::plainTextLine), jobSize);
    const Bytes hostile = HostileJobs::repeated(pattern, jobSize, start);
    VirtualPrinter::render({'A', '\n'}); // fonts loaded before anything is measured
    std::vector<double> times;
    std::vector<double> peaks;
    std::vector<double> plainTimes;
    std::vector<double> plainPeaks;
    std::size_t findings = 0;
    for (auto _ : state) {
        const Cost base = renderCost(plain);
        const Cost cost = renderCost(hostile);
        plainTimes.push_back(base.seconds);
        plainPeaks.push_back(base.peakMiB);
        times.push_back(cost.seconds);
        peaks.push_back(cost.peakMiB);
        findings = cost.findings;
        state.SetIterationTime(cost.seconds);
    }
    state.counters["ms"] = median(times) * 1000;
    state.counters["peak_MiB"] = median(peaks);
    state.counters["plain_ms"] = median(plainTimes) * 1000;
    state.counters["plain_peak_MiB"] = median(plainPeaks);
    state.counters["ratio_to_plain"] = median(times) / median(plainTimes);
    state.counters["findings"] = static_cast<double>(findings);
}

BENCHMARK_CAPTURE(previewHostile, labelPageStarts, HostileJobs::tallLabelPageStart, Bytes{})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(previewHostile, invalidBytes, HostileJobs::invalidByte, Bytes{})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(previewHostile, unknownEscapes, HostileJobs::unknownEscape, Bytes{})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(previewHostile, unknownCpclLines,
                  HostileJobs::bytes(HostileJobs::unknownCpclLine),
                  HostileJobs::bytes(HostileJobs::cpclHeader))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(previewHostile, tallCpclBarcodes,
                  HostileJobs::bytes(HostileJobs::tallCpclBarcode),
                  HostileJobs::bytes(HostileJobs::cpclHeader))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

BENCHMARK_CAPTURE(previewHostile, overprintedLine, HostileJobs::overprintedCharacter, Bytes{})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

} // namespace
