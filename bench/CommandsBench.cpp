#include "RasterImagePrint.h"

#include <QImage>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A photo-like picture: smooth gradients with fine noise, so the threshold falls everywhere.
QImage photo(int width, int height, QImage::Format format) {
    QImage image(width, height, format);
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 26) - 32;
            auto channel = [noise](int base) { return std::clamp(base + noise, 0, 255); };
            const int alpha = format == QImage::Format_ARGB32 ? 128 + (x * 127) / width : 255;
            line[x] = qRgba(channel(x * 255 / width), channel((y % 512) / 2),
                            channel(((x + y) % 256)), alpha);
        }
    }
    return image;
}

void rasterCommand(benchmark::State& state, int width, int height, int maxWidth,
                   QImage::Format format) {
    const QImage image = photo(width, height, format);
    std::size_t size = 0;
    for (auto _ : state) {
        const Bytes command = RasterImagePrint::command(image, maxWidth);
        size = command.size();
        benchmark::DoNotOptimize(command.data());
    }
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

// The whole command-line path as a user meets it: start the program, build the default
// receipt, print it as hexadecimal text, exit.
void emitTextProcess(benchmark::State& state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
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
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("emit-text failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

BENCHMARK(emitTextProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
