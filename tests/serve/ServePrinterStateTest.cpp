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

/// A PWG raster job sent while the paper is out, by a client that waits with it (the service
/// reads such a job as it prints). Whatever fails, the paper comes back before the client is
/// waited for.
class JobWhilePaperOut {
public:
    JobWhilePaperOut(TcpTestPrinter& printer, const ServeRig& serve, const std::string& document)
        : printer_(printer), printerURI_(serve.printerURI()) {
        printer_.responder().setReplies(paperOut);
        submitted_ = std::async(std::launch::async, [this, document] {
            return IppClient::printFile(printerURI_, document, "image/pwg-raster");
        });
    }
    ~JobWhilePaperOut() { printer_.responder().setReplies(StatusResponder::ready); }
    JobWhilePaperOut(const JobWhilePaperOut&) = delete;
    JobWhilePaperOut& operator=(const JobWhilePaperOut&) = delete;

    /// The job once it says it waits for the printer: the first job on a fresh service is job 1.
    IppClient::Job waiting() const {
        IppClient::Job job;
        EXPECT_TRUE(waitUntil([&] {
            try {
                job = IppClient::job(printerURI_, 1);
            } catch (const std::runtime_error&) {
                return false; // not created yet
            }
            return has(job.reasons, "printer-stopped");
        }));
        return job;
    }

    /// The job's ID, once the client is done sending it.
    int id() { return submitted_.get(); }

private:
    TcpTestPrinter& printer_;
    const std::string printerURI_;
    std::future<int> submitted_;
};

TEST(ServePrinterState, AJobWaitsWhileThePaperIsOutAndPrintsWholeWhenItIsBack) {
    TcpTestPrinter printer;
    ServeRig serve("tcp:" + printer.hostOption());
    TemporaryDirectory folder;
    const std::string document = page(folder);

    JobWhilePaperOut submitted(printer, serve, document);
    // It says why it waits, and so does the printer.
    const IppClient::Job waiting = submitted.waiting();
    EXPECT_EQ(waiting.state, processing);
    EXPECT_TRUE(has(IppClient::printerStateReasons(serve.printerURI()), "media-empty"));
    EXPECT_NE(waiting.message.find("缺纸"), std::string::npos) << waiting.message;
    EXPECT_NE(waiting.message.find("Paper out"), std::string::npos) << waiting.message;
    EXPECT_FALSE(rasterArrived(printer));

    printer.responder().setReplies(StatusResponder::ready);
    const int id = submitted.id();
    EXPECT_EQ(id, 1);
    EXPECT_EQ(IppClient::waitForJob(serve.printerURI(), id).state, completed);
    EXPECT_FALSE(has(IppClient::printerStateReasons(serve.printerURI()), "media-empty"));
    const std::optional<Bytes> waited = printer.waitForPrintedJob();
    ASSERT_TRUE(waited);

    // The same page printed with paper from the start: the same bytes after the questions.
    const int again = IppClient::printFile(serve.printerURI(), document, "image/pwg-raster");
    EXPECT_EQ(IppClient::waitForJob(serve.printerURI(), again).state, completed);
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
    JobWhilePaperOut submitted(printer, serve, document);
    submitted.waiting();
    IppClient::cancelAllJobs(serve.printerURI());
    EXPECT_EQ(submitted.id(), 1);
    EXPECT_EQ(IppClient::waitForJob(serve.printerURI(), 1).state, canceled);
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
    EXPECT_EQ(IppClient::waitForJob(serve.printerURI(), id).state, completed);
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
