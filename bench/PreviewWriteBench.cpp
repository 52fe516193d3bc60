// What `preview --file photo.png` adds to `emit-image --file photo.png`: the job drawn, then
// written as a PNG file's bytes, against building the job from the picture file (decoding it
// row by row, as both commands do) in the same iteration. A 2040 x 5000 photo-like PNG.
// Counters: build_ms, draw_ms, write_ms (the paper's own writer), qt_write_ms (Qt's 8-bit
// writer on the same paper, as the preview wrote it before) and ratio, the median of draw +
// write over the median build (goal: at most 0.5).

#include "Median.h"
#include "PaperPng.h"
#include "PhotoPicture.h"
#include "PictureJob.h"
#include "QtPictures.h"
#include "VirtualPrinter.h"

#include <QBuffer>
#include <QImage>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace {

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void previewWriteAgainstBuilding(benchmark::State& state) {
    QByteArray file;
    QBuffer encoded(&file);
    encoded.open(QIODevice::WriteOnly);
    photoPicture(2040, 5000).save(&encoded, "PNG");
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.data()),
                                              static_cast<std::size_t>(file.size()));
    QtPictureFormats others;
    VirtualPrinter::Settings settings;
    settings.paperWidth = 2040;
    std::vector<double> building, drawing, writing, qtWriting;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        Imaging::Picture picture = Imaging::Picture::openBytes(bytes, "photo.png", others);
        picture.check();
        const Bytes job = picture.rasterJob(2040);
        building.push_back(since(start));

        start = std::chrono::steady_clock::now();
        const VirtualPrinter::Paper paper = VirtualPrinter::render(job, settings);
        drawing.push_back(since(start));

        start = std::chrono::steady_clock::now();
        const QByteArray png = PaperPng::encode(paper.image);
        writing.push_back(since(start));
        benchmark::DoNotOptimize(png.constData());

        start = std::chrono::steady_clock::now();
        QByteArray qtPng;
        QBuffer buffer(&qtPng);
        buffer.open(QIODevice::WriteOnly);
        paper.image.save(&buffer, "PNG");
        qtWriting.push_back(since(start));
        state.SetIterationTime(drawing.back() + writing.back());
    }
    state.counters["build_ms"] = median(building) * 1000;
    state.counters["draw_ms"] = median(drawing) * 1000;
    state.counters["write_ms"] = median(writing) * 1000;
    state.counters["qt_write_ms"] = median(qtWriting) * 1000;
    state.counters["ratio"] = (median(drawing) + median(writing)) / median(building);
}

BENCHMARK(previewWriteAgainstBuilding)
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

} // namespace
