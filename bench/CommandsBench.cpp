/*
 * Times the raster-image command builder on made-up photo-like pictures, both inside this process
 * and through the qz-printer program started as a child. The in-process rows build the command
 * from one picture per row, then report its byte size and the source pixels handled per second.
 * The dither rows run threshold and a diffusion method in turn in each iteration and report
 * medians of both. The process rows spawn QZ_PRINTER_EXE with its standard output sent to
 * /dev/null, and time each child from spawn until waitpid returns.
 */
#include "Median.h"
#include "RasterImageCommand.h"

#include <QImage>
#include <QString>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Handed to posix_spawn as the children's environment, so each started program sees the
// benchmark's own variables.
extern char** environ;

namespace {

// A photo-like picture: smooth gradients with fine noise, so the threshold falls everywhere.
QImage photo(int width, int height, QImage::Format format) {
    QImage image(width, height, format);
    // The seed is fixed, so the same size and format always give the same pixels and every row
    // times the same input. The update is a linear congruential step whose unsigned arithmetic
    // wraps modulo 2^32.
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // The top six bits give 0..63, so noise spans -32..31; for example, state >> 26 = 40
            // adds 8 to every channel of that pixel.
            const int noise = static_cast<int>(state >> 26) - 32;
            auto channel = [noise](int base) { return std::clamp(base + noise, 0, 255); };
            // Only the ARGB picture has varying alpha, and it rises across the row: at width 384,
            // x = 0 gives 128 and x = 383 gives 128 + 126 = 254.
            const int alpha = format == QImage::Format_ARGB32 ? 128 + (x * 127) / width : 255;
            // Red ramps across the width, green follows the row with a period of 512 rows, and
            // blue follows the diagonal. Each channel is shifted by the same noise and clamped to
            // 0..255.
            line[x] = qRgba(channel(x * 255 / width), channel((y % 512) / 2),
                            channel(((x + y) % 256)), alpha);
        }
    }
    return image;
}

void rasterCommand(benchmark::State& state, int width, int height, int maxWidth,
                   QImage::Format format) {
    const QImage image = photo(width, height, format);
    // Keeps the size of the last command built; every iteration builds from the same picture.
    std::size_t size = 0;
    for (auto _ : state) {
        const Bytes command = RasterImagePrint::command(image, maxWidth);
        size = command.size();
        benchmark::DoNotOptimize(command.data());
    }
    // Items are pixels of the source picture, so the rate is input pixels per second whatever
    // maxWidth the command is built at.
    state.counters["bytes"] = static_cast<double>(size);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(width) * height);
}

BENCHMARK_CAPTURE(rasterCommand, rgb_384x4000_at_384, 384, 4000, 384, QImage::Format_RGB32)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rasterCommand, rgb_2040x4000_at_2040, 2040, 4000, 2040, QImage::Format_RGB32)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rasterCommand, rgb_2040x4000_at_384, 2040, 4000, 384, QImage::Format_RGB32)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rasterCommand, argb_2040x4000_at_2040, 2040, 4000, 2040, QImage::Format_ARGB32)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rasterCommand, argb_2040x4000_at_384, 2040, 4000, 384, QImage::Format_ARGB32)
    ->Unit(benchmark::kMillisecond);

// Error diffusion against thresholding at the largest print width: both run on the same
// picture in every iteration, and the counter `vs_threshold` is the ratio of their medians.
void ditherAgainstThreshold(benchmark::State& state, DitherMethod method) {
    const QImage image = photo(2040, 5000, QImage::Format_RGB32);
    using Clock = std::chrono::steady_clock;
    std::vector<double> threshold;
    std::vector<double> diffusion;
    // Times only the command build; the picture is made once before the loop, so making it is not
    // counted.
    const auto timed = [&image](DitherMethod dither) {
        const auto start = Clock::now();
        const Bytes command = RasterImagePrint::command(image, 2040, dither);
        benchmark::DoNotOptimize(command.data());
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    // Threshold always runs first in an iteration, followed by the chosen method, so both work on
    // the same picture close together in time.
    for (auto _ : state) {
        threshold.push_back(timed(DitherMethod::threshold));
        diffusion.push_back(timed(method));
    }
    state.counters["threshold_ms"] = median(threshold);
    state.counters["dither_ms"] = median(diffusion);
    state.counters["vs_threshold"] = median(diffusion) / median(threshold);
}

// A fixed 15 iterations, so each median is taken over 15 timings per method.
BENCHMARK_CAPTURE(ditherAgainstThreshold, floyd_steinberg_2040x5000, DitherMethod::floydSteinberg)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);
BENCHMARK_CAPTURE(ditherAgainstThreshold, atkinson_2040x5000, DitherMethod::atkinson)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

// The same comparison as a user meets it: `emit-image --file photo.jpg --width 2040` of a
// 2040 x 5000 photograph in a fresh process (decoding, scaling and the job written to a file),
// threshold and error diffusion in turn. `vs_threshold` is the ratio of the median times.
void emitImageProcess(const char* method, std::vector<double>& times) {
    // Written once, on the first call in this process, and shared by every later call and by both
    // process rows; the JPEG is saved at quality 90.
    static const std::string picture = [] {
        const std::string path = "/tmp/qz-bench-photo-2040x5000.jpg";
        photo(2040, 5000, QImage::Format_RGB32).save(QString::fromStdString(path), "JPEG", 90);
        return path;
    }();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child's standard output goes to /dev/null; its standard error is inherited from the
    // benchmark.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = QZ_PRINTER_EXE;
    std::vector<std::string> arguments = {program, "emit-image", "--file", picture,    "--width",
                                          "2040",  "--dither",   method,   "--output", "/dev/null"};
    // posix_spawn takes mutable char pointers, so argv points into the strings of arguments, which
    // must stay alive until the spawn returns.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // The clock runs from before the spawn until waitpid returns, so the child's whole lifetime
    // counts, not just the image work.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        waitpid(pid, &status, 0);
    }
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    posix_spawn_file_actions_destroy(&actions);
}

void ditherProcessAgainstThreshold(benchmark::State& state, const char* method) {
    std::vector<double> threshold;
    std::vector<double> diffusion;
    for (auto _ : state) {
        emitImageProcess("threshold", threshold);
        emitImageProcess(method, diffusion);
    }
    state.counters["threshold_ms"] = median(threshold);
    state.counters["dither_ms"] = median(diffusion);
    state.counters["vs_threshold"] = median(diffusion) / median(threshold);
}

// UseRealTime: the work runs in child processes, which the parent's CPU time would not show, so
// wall time is reported instead.
BENCHMARK_CAPTURE(ditherProcessAgainstThreshold, floyd_steinberg_2040x5000_jpeg, "floyd-steinberg")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7)
    ->UseRealTime();
BENCHMARK_CAPTURE(ditherProcessAgainstThreshold, atkinson_2040x5000_jpeg, "atkinson")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7)
    ->UseRealTime();

// The whole command-line path as a user meets it: start the program, build the default
// receipt, print it as hexadecimal text, exit.
void emitTextProcess(benchmark::State& state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The literals are copied into arrays because posix_spawn takes char* entries, and string
    // literals are const.
    char program[] = QZ_PRINTER_EXE;
    char command[] = "emit-text";
    char* argv[] = {program, command, nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, program, &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot start qz-printer");
            break;
        }
        int status = 0;
        // If the child cannot be waited for, ends by a signal, or exits non-zero, the row ends
        // with an error instead of being timed.
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("emit-text failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

BENCHMARK(emitTextProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
