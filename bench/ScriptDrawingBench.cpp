// Drawing text the printer's font cannot show. First, a 40-character Arabic run against a
// 40-character ASCII run through the same drawer, interleaved in each iteration: what joining,
// right-to-left order and the bidirectional pass cost over the plainest text (counter
// "ratio_to_ascii"). Then what the drawing library costs a process: the same small program
// built without it, linked with it, and drawing its first word (fontconfig's font list read,
// a font loaded), each against /bin/true started in turn, medians of whole processes.
#include "Median.h"
#include "QuietRun.h"
#include "SystemFontDrawer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// Forty characters each, one line of a 576-dot receipt in the printer's normal font.
const std::string arabicRun = "المجموع مع الضريبة خمسة وعشرون ريالا فقط"; // 40 characters
const std::string asciiRun = "Total with tax: twenty-five riyals only.";

constexpr int drawsPerSample = 50;

double secondsToDraw(SystemFontDrawer& drawer, const std::string& text) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (int i = 0; i < drawsPerSample; ++i) {
        benchmark::DoNotOptimize(drawer.draw(text, {}).bits.data());
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / drawsPerSample;
}

void drawArabicAgainstAscii(benchmark::State& state) {
    SystemFontDrawer drawer;
    // The fonts are loaded by the first draws, not timed.
    secondsToDraw(drawer, arabicRun);
    secondsToDraw(drawer, asciiRun);
    std::vector<double> arabic, ascii;
    for (auto _ : state) {
        ascii.push_back(secondsToDraw(drawer, asciiRun));
        arabic.push_back(secondsToDraw(drawer, arabicRun));
        state.SetIterationTime(arabic.back());
    }
    state.counters["arabic_us"] = median(arabic) * 1e6;
    state.counters["ascii_us"] = median(ascii) * 1e6;
    state.counters["ratio_to_ascii"] = median(arabic) / median(ascii);
}

BENCHMARK(drawArabicAgainstAscii)->Iterations(15)->UseManualTime()->Unit(benchmark::kMicrosecond);

void scriptLibraryStart(benchmark::State& state, const char* program, const char* mode) {
    std::vector<std::string> command{program};
    if (*mode != '\0') {
        command.emplace_back(mode);
    }
    std::vector<double> time, baselineTime, peak, baselinePeak;
    for (auto _ : state) {
        const ProcessCost baseline = runProcess({"/bin/true"});
        const ProcessCost measured = runProcess(command);
        if (baseline.seconds == 0 || measured.seconds == 0) {
            state.SkipWithError("a program failed to run");
            return;
        }
        baselineTime.push_back(baseline.seconds * 1000);
        time.push_back(measured.seconds * 1000);
        baselinePeak.push_back(baseline.peakMiB);
        peak.push_back(measured.peakMiB);
        state.SetIterationTime(measured.seconds);
    }
    state.counters["median_ms"] = median(time);
    state.counters["true_median_ms"] = median(baselineTime);
    state.counters["ratio_to_true"] = median(time) / median(baselineTime);
    state.counters["peak_MiB"] = median(peak);
}

#define QZ_SCRIPT_START(name, program, mode)                                                       \
    BENCHMARK_CAPTURE(scriptLibraryStart, name, program, mode)                                     \
        ->Iterations(21)                                                                           \
        ->UseManualTime()                                                                          \
        ->Unit(benchmark::kMillisecond)

QZ_SCRIPT_START(without_library, QZ_SCRIPT_START_BARE_EXE, "");
QZ_SCRIPT_START(library_linked, QZ_SCRIPT_START_EXE, "linked");
QZ_SCRIPT_START(first_draw, QZ_SCRIPT_START_EXE, "draw");

} // namespace
