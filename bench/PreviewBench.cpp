#include "Median.h"
#include "PhotoPicture.h"
#include "RasterImageCommand.h"
#include "VirtualPrinter.h"

#include <QImage>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace {

// Previewing a 2040 x 4200 raster job (about 1 MB of command bytes) against building it from
// the picture, both timed in each iteration. The iteration time is the preview's; the
// counter "ratio" is median preview time over median build time (target: at most 3).
void previewRasterAgainstBuilding(benchmark::State& state) {
    const QImage picture = photoPicture(2040, 4200);
    VirtualPrinter::Settings settings;
    settings.paperWidth = 2040;
    std::vector<double> building;
    std::vector<double> previewing;
    std::size_t jobSize = 0;
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        const Bytes job = RasterImagePrint::command(picture, 2040);
        const auto built = Clock::now();
        const VirtualPrinter::Paper paper = VirtualPrinter::render(job, settings);
        const auto drawn = Clock::now();
        benchmark::DoNotOptimize(paper.image.constBits());
        jobSize = job.size();
        building.push_back(std::chrono::duration<double>(built - start).count());
        previewing.push_back(std::chrono::duration<double>(drawn - built).count());
        state.SetIterationTime(previewing.back());
    }
    state.counters["job_bytes"] = static_cast<double>(jobSize);
    state.counters["build_ms"] = median(building) * 1000;
    state.counters["preview_ms"] = median(previewing) * 1000;
    state.counters["ratio"] = median(previewing) / median(building);
}

BENCHMARK(previewRasterAgainstBuilding)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(9);

} // namespace
