// A one-page PWG raster job from submission to the last byte at the printer: through the print
// service (IPP Print-Job to `qz-printer serve`, which turns the page into ESC/POS raster and
// sends it to a loopback TCP printer), against a private CUPS scheduler printing the same page
// through a raw queue to another loopback TCP printer (socket backend), in the same run. Both
// are submitted by the same IPP client (libcups, in this process); rounds alternate, and the
// counters are medians: "serve_ms", "cups_raw_ms" and "ratio" (serve over CUPS).

#include "CupsRig.h"
#include "IppClient.h"
#include "Median.h"
#include "PictureEncoders.h"
#include "PwgRaster.h"
#include "ServeRig.h"
#include "TemporaryDirectory.h"
#include "TestPrinter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int rounds = 9;

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

/// A receipt-like page on 58 mm x 100 mm: lines of "text" (short black runs) above a photo.
std::uint8_t receiptDot(int x, int y) {
    if (y < 400) {
        const bool line = y % 40 < 24;
        const bool letter = (x / 12 + y / 40) % 5 != 0 && x % 12 < 9 && x > 40 && x < 420;
        return line && letter ? 0 : 255;
    }
    return PictureEncoders::noise(x, y, 0);
}

void servePwgRasterPageAgainstCupsRawQueue(benchmark::State& state) {
    TemporaryDirectory folder;
    const std::string page = (folder.path() / "page.pwg").string();
    PwgRaster::writePage(page, "om_58x100mm_58x100mm", receiptDot);

    TcpTestPrinter servedPrinter;
    ServeRig serve("tcp:" + servedPrinter.hostOption());
    CupsRig cups;
    TcpTestPrinter queuedPrinter;
    cups.addSocketQueue("Raw", queuedPrinter.port());
    const std::string queue = "ipp://localhost/printers/Raw";

    std::vector<double> served;
    std::vector<double> queued;
    std::size_t servedBytes = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            auto start = Clock::now();
            IppClient::printFile(serve.printerURI(), page, "image/pwg-raster");
            const std::optional<Bytes> servedJob = servedPrinter.waitForPrintedJob();
            served.push_back(milliseconds(Clock::now() - start));

            start = Clock::now();
            IppClient::printFile(queue, page, "application/vnd.cups-raw", {}, cups.server());
            const std::optional<Bytes> queuedJob = queuedPrinter.waitForJob();
            queued.push_back(milliseconds(Clock::now() - start));
            if (!servedJob || !queuedJob) {
                state.SkipWithError("a job did not arrive");
                return;
            }
            servedBytes = servedJob->size();
        }
        state.SetIterationTime(median(served) / 1000);
    }
    state.counters["serve_ms"] = median(served);
    state.counters["cups_raw_ms"] = median(queued);
    state.counters["ratio"] = median(served) / median(queued);
    state.counters["escpos_bytes"] = static_cast<double>(servedBytes);
}

BENCHMARK(servePwgRasterPageAgainstCupsRawQueue)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace
