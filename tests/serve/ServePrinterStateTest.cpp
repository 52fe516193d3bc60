// The printer's own answers (DLE EOT) as IPP printer-state-reasons: a job waits while the paper
// is out and prints whole once it is back; a roll near its end is reported and still prints; a
// printer that cannot be reached is offline.

#include "IppClient.h"
#include "PwgRaster.h"
#include "ServeRig.h"
#include "TemporaryDirectory.h"
#include "TestPrinter.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int processing = 5;
constexpr int canceled = 7;
constexpr int completed = 9;

// DLE EOT 1 to 4: offline, stopped at the paper end, no error, paper out.
constexpr std::array<std::uint8_t, 4> paperOut = {0x1A, 0x32, 0x12, 0x72};
// Ready, with the near-end sensor set.
constexpr std::array<std::uint8_t, 4> paperNearEnd = {0x12, 0x12, 0x12, 0x1E};

bool has(const std::vector<std::string>& reasons, const std::string& reason) {
    return std::find(reasons.begin(), reasons.end(), reason) != reasons.end();
}

bool finished(const IppClient::Job& job) {
    return job.state >= 7;
}

std::string page(const TemporaryDirectory& folder) {
    const std::string path = (folder.path() / "page.pwg").string();
    PwgRaster::writePage(path, "om_58x100mm_58x100mm", [](int x, int y) -> std::uint8_t {
        return (x / 16 + y / 16) % 2 == 0 ? 0 : 255;
    });
    return path;
}

/// Whether raster data reached the printer: GS v 0 anywhere in what it took.
bool rasterArrived(TcpTestPrinter& printer) {
    const Bytes received = printer.received();
    const Bytes command = {0x1D, 0x76, 0x30};
    return std::search(received.begin(), received.end(), command.begin(), command.end()) !=
           received.end();
}

TEST(ServePrinterState, AJobWaitsWhileThePaperIsOutAndPrintsWholeWhenItIsBack) {
    TcpTestPrinter printer;
    ServeRig serve("tcp:" + printer.hostOption());
    TemporaryDirectory folder;
    const std::string document = page(folder);

    printer.responder().setReplies(paperOut);
    // A PWG raster job is read while it prints: the client waits with it.
    std::future<int> submitted = std::async(std::launch::async, [&] {
        return IppClient::printFile(serve.printerURI(), document, "image/pwg-raster");
    });
    // Whatever fails below, the paper comes back before the client is waited for.
    struct PaperBack {
        TcpTestPrinter& printer;
        ~PaperBack() { printer.responder().setReplies(StatusResponder::ready); }
    } paperBack{printer};
    // The first job on a fresh service is job 1; it says why it waits, and so does the printer.
    IppClient::Job waiting;
    EXPECT_TRUE(waitUntil([&] {
        try {
            waiting = IppClient::job(serve.printerURI(), 1);
        } catch (const std::runtime_error&) {
            return false; // not created yet
        }
        return has(waiting.reasons, "printer-stopped");
    }));
    EXPECT_EQ(waiting.state, processing);
    EXPECT_TRUE(has(IppClient::printerStateReasons(serve.printerURI()), "media-empty"));
    EXPECT_NE(waiting.message.find("缺纸"), std::string::npos) << waiting.message;
    EXPECT_NE(waiting.message.find("Paper out"), std::string::npos) << waiting.message;
    EXPECT_FALSE(rasterArrived(printer));

    printer.responder().setReplies(StatusResponder::ready);
    const int id = submitted.get();
    EXPECT_EQ(id, 1);
    EXPECT_EQ(IppClient::waitForJob(serve.printerURI(), id, finished).state, completed);
    EXPECT_FALSE(has(IppClient::printerStateReasons(serve.printerURI()), "media-empty"));
    const std::optional<Bytes> waited = printer.waitForPrintedJob();
    ASSERT_TRUE(waited);

    // The same page printed with paper from the start: the same bytes after the questions.
    const int again = IppClient::printFile(serve.printerURI(), document, "image/pwg-raster");
    EXPECT_EQ(IppClient::waitForJob(serve.printerURI(), again, finished).state, completed);
    const std::optional<Bytes> straight = printer.waitForPrintedJob();
    ASSERT_TRUE(straight);
    EXPECT_GT(withoutLeadingStatusRequests(*straight).size(), 10000u);
    EXPECT_EQ(withoutLeadingStatusRequests(*waited), withoutLeadingStatusRequests(*straight));
}

TEST(ServePrinterState, AJobCancelledWhileItWaitsPrintsNothing) {
    TcpTestPrinter printer;
    ServeRig serve("tcp:" + printer.hostOption());
    TemporaryDirectory folder;
    const std::string document = page(folder);
    printer.responder().setReplies(paperOut);
    std::future<int> submitted = std::async(std::launch::async, [&] {
        return IppClient::printFile(serve.printerURI(), document, "image/pwg-raster");
    });
    struct PaperBack {
        TcpTestPrinter& printer;
        ~PaperBack() { printer.responder().setReplies(StatusResponder::ready); }
    } paperBack{printer};
    EXPECT_TRUE(waitUntil([&] {
        try {
            return has(IppClient::job(serve.printerURI(), 1).reasons, "printer-stopped");
        } catch (const std::runtime_error&) {
            return false;
        }
    }));
    IppClient::cancelAllJobs(serve.printerURI());
    EXPECT_EQ(submitted.get(), 1);
    EXPECT_EQ(IppClient::waitForJob(serve.printerURI(), 1, finished).state, canceled);
    const std::optional<Bytes> job = printer.waitForJob();
    ASSERT_TRUE(job);
    EXPECT_TRUE(onlyStatusRequests(*job));
}

TEST(ServePrinterState, ARollNearItsEndIsReportedAndStillPrints) {
    TcpTestPrinter printer;
    ServeRig serve("tcp:" + printer.hostOption());
    TemporaryDirectory folder;
    printer.responder().setReplies(paperNearEnd);
    const int id = IppClient::printFile(serve.printerURI(), page(folder), "image/pwg-raster");
    EXPECT_EQ(IppClient::waitForJob(serve.printerURI(), id, finished).state, completed);
    EXPECT_TRUE(has(IppClient::printerStateReasons(serve.printerURI()), "media-low"));
    EXPECT_TRUE(printer.waitForPrintedJob());
}

TEST(ServePrinterState, APrinterNobodyAnswersForIsOffline) {
    const std::uint16_t nothingThere = ServeRig::freePort();
    ServeRig serve("tcp:127.0.0.1:" + std::to_string(nothingThere));
    EXPECT_TRUE(waitUntil(
        [&] { return has(IppClient::printerStateReasons(serve.printerURI()), "offline"); }));
}

} // namespace
