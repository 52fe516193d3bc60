// Whole-process image jobs: time and peak memory of `qz-printer emit-image` against the
// decode-everything baseline, in the same run, as ratios of medians.
#include "Median.h"
#include "QuietRun.h"

#include <QImage>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// This run's own folder for its pictures, removed at exit.
const std::filesystem::path& pictureFolder() {
    // Created on the first call and removed by its destructor at normal exit. The process id keeps
    // runs that happen at the same time apart, and the error_code stops a failed removal from
    // throwing during exit.
    static const struct Folder {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("qz-bench-pictures-" + std::to_string(getpid()));
        Folder() { std::filesystem::create_directories(path); }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } folder;
    return folder.path;
}

// A photo-like picture saved once per kind ("rgb.png", "rgba.png", "photo.jpg", 2040 x 5000;
// "phone.jpg", 8000 x 8000; "phone.png", 8000 x 6000), made in a child process so that the
// benchmark process itself stays small.
std::string pictureFile(const std::string& kind) {
    const std::string path = (pictureFolder() / kind).string();
    // A picture already saved in this run is reused rather than made again.
    if (std::filesystem::exists(path)) {
        return path;
    }
    // The parent waits for the child and returns the path, while only the child builds and saves
    // the picture. Its pixels, for example 8000 × 8000 × 4 bytes = 256 MB for phone.jpg, therefore
    // never count against the benchmark process.
    const pid_t maker = fork();
    if (maker != 0) {
        int status = 0;
        waitpid(maker, &status, 0);
        return path;
    }
    const bool alpha = kind == "rgba.png";
    const int width = kind.starts_with("phone") ? 8000 : 2040;
    const int height = kind == "phone.jpg" ? 8000 : kind == "phone.png" ? 6000 : 5000;
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // The same fixed seed is used in every child, so each kind gets the same pixels in every run.
    std::uint32_t state = 12345;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            // The top five bits give 0..31, so grain spans -16..15.
            const int grain = static_cast<int>(state >> 27) - 16;
            auto channel = [grain](int base) { return std::clamp(base + grain, 0, 255); };
            // For rgba.png, alpha climbs from 96 at x = 0 to 96 + 158 = 254 at x = 2039.
            line[x] = qRgba(channel(x * 255 / 2040), channel((y % 512) / 2), channel((x + y) % 256),
                            alpha ? 96 + (x * 159) / 2040 : 255);
        }
    }
    // _exit skips static destructors, so the child's copy of the folder holder does not delete the
    // shared folder. The exit status tells whether the save worked; the JPEG is saved at quality
    // 90.
    _exit(image.save(QString::fromStdString(path), kind.ends_with("jpg") ? "jpg" : "png", 90) ? 0
                                                                                              : 1);
}

void imageJobProcess(benchmark::State& state, const std::string& kind, int width) {
    const std::string picture = pictureFile(kind);
    const std::string dots = std::to_string(width);
    // The streamed job is written to a real file so that its size can be read after the loop.
    const std::string output = (pictureFolder() / "raster.bin").string();
    // QZ_BENCH_EARLIER_PRINTER: an earlier build of the program, run in turn for its own ratios.
    const char* earlierProgram = std::getenv("QZ_BENCH_EARLIER_PRINTER");
    std::vector<double> streamedTime, baselineTime, streamedPeak, baselinePeak, earlierTime,
        earlierPeak;
    for (auto _ : state) {
        const ProcessCost streamed = runProcess(
            {QZ_PRINTER_EXE, "emit-image", "--file", picture, "--width", dots, "--output", output});
        const ProcessCost baseline = runProcess({QZ_DECODE_EVERYTHING_EXE, picture, dots});
        // Without QZ_BENCH_EARLIER_PRINTER nothing is run and earlier gets {1, 1}, which passes
        // the zero-time check below; the earlier ratios are then not reported.
        const ProcessCost earlier =
            earlierProgram != nullptr ? runProcess({earlierProgram, "emit-image", "--file", picture,
                                                    "--width", dots, "--output", "/dev/null"})
                                      : ProcessCost{1, 1};
        // A zero time from runProcess is taken as a failed run, and the row stops at the first
        // one.
        if (streamed.seconds == 0 || baseline.seconds == 0 || earlier.seconds == 0) {
            state.SkipWithError("an image job failed");
            break;
        }
        streamedTime.push_back(streamed.seconds);
        baselineTime.push_back(baseline.seconds);
        streamedPeak.push_back(streamed.peakMiB);
        baselinePeak.push_back(baseline.peakMiB);
        earlierTime.push_back(earlier.seconds);
        earlierPeak.push_back(earlier.peakMiB);
    }
    state.counters["ms"] = median(streamedTime) * 1000;
    state.counters["baseline_ms"] = median(baselineTime) * 1000;
    // Below 1, time_ratio and peak_ratio mean emit-image was faster or used less memory than the
    // decode-everything baseline.
    state.counters["time_ratio"] = median(streamedTime) / median(baselineTime);
    state.counters["peak_MiB"] = median(streamedPeak);
    state.counters["baseline_peak_MiB"] = median(baselinePeak);
    state.counters["peak_ratio"] = median(streamedPeak) / median(baselinePeak);
    if (earlierProgram != nullptr) {
        state.counters["earlier_time_ratio"] = median(earlierTime) / median(baselineTime);
        state.counters["earlier_peak_ratio"] = median(earlierPeak) / median(baselinePeak);
    }
    // The size of the job: 8 header bytes, the rows of dots, the closing line feed.
    std::error_code ignored;
    state.counters["raster_bytes"] =
        static_cast<double>(std::filesystem::file_size(output, ignored));
}

// The RGBA picture (alpha from 96 to 255 across) against the same colours without alpha.
void rgbaAgainstRgb(benchmark::State& state, int width) {
    const std::string rgba = pictureFile("rgba.png");
    const std::string rgb = pictureFile("rgb.png");
    const std::string dots = std::to_string(width);
    std::vector<double> rgbaTime, rgbTime;
    for (auto _ : state) {
        // The RGBA and RGB runs alternate within each iteration and both write to /dev/null, so
        // neither pays for writing a file.
        rgbaTime.push_back(runProcess({QZ_PRINTER_EXE, "emit-image", "--file", rgba, "--width",
                                       dots, "--output", "/dev/null"})
                               .seconds);
        rgbTime.push_back(runProcess({QZ_PRINTER_EXE, "emit-image", "--file", rgb, "--width", dots,
                                      "--output", "/dev/null"})
                              .seconds);
    }
    state.counters["rgba_ms"] = median(rgbaTime) * 1000;
    state.counters["rgb_ms"] = median(rgbTime) * 1000;
    state.counters["rgba_over_rgb"] = median(rgbaTime) / median(rgbTime);
}

// Each iteration runs whole processes, whose work the benchmark process's CPU time would not show,
// so these rows use wall-clock time.
BENCHMARK_CAPTURE(imageJobProcess, rgb_png_at_2040, std::string("rgb.png"), 2040)
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(imageJobProcess, rgb_png_at_384, std::string("rgb.png"), 384)
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(imageJobProcess, rgba_png_at_2040, std::string("rgba.png"), 2040)
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(imageJobProcess, rgba_png_at_384, std::string("rgba.png"), 384)
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(imageJobProcess, jpg_at_2040, std::string("photo.jpg"), 2040)
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(imageJobProcess, jpg_at_384, std::string("photo.jpg"), 384)
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Phone photos (beyond what Qt's reader took by default; the baseline raises its limit).
BENCHMARK_CAPTURE(imageJobProcess, phone_jpg_8000x8000_at_384, std::string("phone.jpg"), 384)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(imageJobProcess, phone_png_8000x6000_at_384, std::string("phone.png"), 384)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(rgbaAgainstRgb, at_2040, 2040)
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(rgbaAgainstRgb, at_384, 384)
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
