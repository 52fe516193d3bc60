// Jobs sent to the print service over IPP (libcups as the client) arriving at a loopback test
// printer: pages as ESC/POS raster with the job's dithering, cut and drawer; raw jobs as they
// are; a printer that drops the connection mid-job makes the job aborted, never completed.

#include "IppClient.h"
#include "PreviewTestSupport.h"
#include "PwgRaster.h"
#include "ServeRig.h"
#include "TemporaryDirectory.h"
#include "TestPrinter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>

namespace {

constexpr int completed = 9;
constexpr int aborted = 8;

/// A 58 mm x 100 mm page: a black box 30 mm wide and 10 mm high, 20 mm from the top.
std::string boxPage(const TemporaryDirectory& folder) {
    const std::string path = (folder.path() / "box.pwg").string();
    PwgRaster::writePage(path, "om_58x100mm_58x100mm", [](int x, int y) -> std::uint8_t {
        return x >= 112 && x < 352 && y >= 160 && y < 240 ? 0 : 255;
    });
    return path;
}

/// A 58 mm x 20 mm page of one grey level.
std::string greyPage(const TemporaryDirectory& folder, std::uint8_t grey) {
    const std::string path = (folder.path() / "grey.pwg").string();
    PwgRaster::writePage(path, "om_58x20mm_58x20mm", [grey](int, int) { return grey; });
    return path;
}

bool endsWith(const Bytes& bytes, const Bytes& end) {
    return bytes.size() >= end.size() && std::equal(end.rbegin(), end.rend(), bytes.rbegin());
}

const Bytes cut{0x1D, 0x56, 0x42, 0x00};
const Bytes drawer{0x1B, 0x70, 0x00, 0x19, 0xFA};

TEST(ServeJobs, APwgRasterPageArrivesAsEscPosRasterOfThePrintableWidth) {
    TcpTestPrinter printer;
    ServeRig serve("tcp:" + printer.hostOption());
    TemporaryDirectory folder;
    const int id = IppClient::printFile(serve.printerURI(), boxPage(folder), "image/pwg-raster");
    EXPECT_EQ(IppClient::waitForJob(serve.printerURI(), id).state, completed);

    const std::optional<Bytes> job = printer.waitForPrintedJob();
    ASSERT_TRUE(job);
    const Bytes printed = withoutLeadingStatusRequests(*job);
    ASSERT_GE(printed.size(), 10u);
    EXPECT_EQ(Bytes(printed.begin(), printed.begin() + 6),
              (Bytes{0x1B, 0x40, 0x1D, 0x76, 0x30, 0}));
    EXPECT_TRUE(endsWith(printed, cut));
    // The box alone, 30 mm by 10 mm, where the page had it (the 5 mm margins are not printed).
    const VirtualPrinter::Paper paper = PreviewTestSupport::render(printed);
    EXPECT_EQ(paper.findingCount, 0u);
    int left = 384;
    int right = 0;
    int top = paper.image.height();
    int bottom = 0;
    for (int y = 0; y < paper.image.height(); ++y) {
        for (int x = 0; x < paper.image.width(); ++x) {
            if (PreviewTestSupport::isBlack(paper.image.pixel(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    EXPECT_EQ(left, 112 - 39);
    EXPECT_EQ(right, 352 - 39 - 1);
    EXPECT_EQ(bottom - top + 1, 80);
}

TEST(ServeJobs, TheJobsOptionsChooseDitheringCutAndDrawer) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> attributes;
        bool everyDotPrinted; ///< thresholding, rather than error diffusion
        bool cuts;
        bool opensDrawer;
    };
    const Case cases[] = {
        /* 0*/ {"defaults: normal quality, Atkinson, a cut", {}, false, true, false},
        /* 1*/ {"draft quality thresholds", {{"print-quality", "3"}}, true, true, false},
        /* 2*/ {"high quality diffuses", {{"print-quality", "5"}}, false, true, false},
        /* 3*/ {"bi-level thresholds", {{"print-color-mode", "bi-level"}}, true, true, false},
        /* 4*/
        {"a named method wins",
         {{"print-quality", "3"}, {"qz-dither", "atkinson"}},
         false,
         true,
         false},
        /* 5*/ {"no cut", {{"qz-cut", "none"}}, false, false, false},
        /* 6*/ {"the drawer after the cut", {{"qz-cash-drawer", "true"}}, false, true, true},
    };
    TcpTestPrinter printer;
    ServeRig serve("tcp:" + printer.hostOption());
    TemporaryDirectory folder;
    const std::string page = greyPage(folder, 128);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int id =
            IppClient::printFile(serve.printerURI(), page, "image/pwg-raster", c.attributes);
        EXPECT_EQ(IppClient::waitForJob(serve.printerURI(), id).state, completed);
        const std::optional<Bytes> job = printer.waitForPrintedJob();
        ASSERT_TRUE(job);
        const Bytes printed = withoutLeadingStatusRequests(*job);
        const VirtualPrinter::Paper paper = PreviewTestSupport::render(printed);
        int black = 0;
        const int height = 159; // 20 mm
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < 384; ++x) {
                black += PreviewTestSupport::isBlack(paper.image.pixel(x, y)) ? 1 : 0;
            }
        }
        EXPECT_EQ(black == 384 * height, c.everyDotPrinted) << black;
        EXPECT_EQ(endsWith(printed, cut) || endsWith(printed,
                                                     [&] {
                                                         Bytes both = cut;
                                                         append(both, drawer);
                                                         return both;
                                                     }()),
                  c.cuts);
        EXPECT_EQ(endsWith(printed, drawer), c.opensDrawer);
    }
}

TEST(ServeJobs, ARawJobArrivesAsItIs) {
    TcpTestPrinter printer;
    ServeRig serve("tcp:" + printer.hostOption());
    TemporaryDirectory folder;
    // Text, a QR code and a cut, as this program's own receipt would send them.
    const Bytes raw = {0x1B, 0x40, 'Q',  'Z',  0x0A, 0x1D, 0x28, 0x6B, 0x03, 0x00,
                       0x31, 0x43, 0x06, 0x1B, 0x6D, 0x00, 0xFF, 0x10, 0x04};
    const std::string path = (folder.path() / "job.bin").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    // As CUPS sends a raw job: of no particular format.
    const int id = IppClient::printFile(serve.printerURI(), path, "application/octet-stream");
    EXPECT_EQ(IppClient::waitForJob(serve.printerURI(), id).state, completed);
    const std::optional<Bytes> job = printer.waitForPrintedJob();
    ASSERT_TRUE(job);
    EXPECT_EQ(withoutLeadingStatusRequests(*job), raw);
}

TEST(ServeJobs, AJobThePrinterCutsOffIsAbortedWithTheReason) {
    TcpTestPrinter::Behaviour resets;
    resets.resetAfter = 3000; // past the status requests, inside the page
    // Small buffers: the page cannot all be handed to the system before the printer resets, so
    // the channel sees what the printer did.
    resets.receiveBuffer = 4096;
    TcpTestPrinter printer("127.0.0.1", resets);
    ServeRig serve("tcp:" + printer.hostOption());
    TemporaryDirectory folder;
    // Grey dithers into dots on every row: no blank rows to leave out, 40 KB of raster.
    const std::string page = (folder.path() / "tall.pwg").string();
    PwgRaster::writePage(page, "om_58x100mm_58x100mm", [](int, int) -> std::uint8_t { return 96; });
    const int id = IppClient::printFile(serve.printerURI(), page, "image/pwg-raster");
    const IppClient::Job job = IppClient::waitForJob(serve.printerURI(), id);
    EXPECT_EQ(job.state, aborted) << job.message;
    EXPECT_NE(job.message.find("写入失败"), std::string::npos) << job.message;
    EXPECT_NE(job.message.find("failed"), std::string::npos) << job.message;
}

} // namespace
