// The service's web pages (PAPPL's) as a browser on the same machine uses them: the page for
// adding a printer offers this program's drivers and devices, and a network printer added there
// prints through this program's own network channel, with the printer's answers.

#include "IppClient.h"
#include "PwgRaster.h"
#include "ServeRig.h"
#include "TemporaryDirectory.h"
#include "TestPrinter.h"
#include "WebPages.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

TEST(ServeWebPages, AddAPrinterOffersOurDevicesAndANetworkPrinterAddedThereGetsItsJobs) {
    ServeRig serve("");
    const WebPages::Response page = WebPages::get(serve.port(), "/addprinter");
    ASSERT_EQ(page.status, 200) << serve.log();
    for (const char* offered :
         {"<option value=\"qz_58mm\">58 mm receipt printer (ESC/POS, 203 dpi)</option>",
          "<option value=\"qz_80mm\">80 mm receipt printer (ESC/POS, 203 dpi)</option>",
          "<option value=\"socket\">"}) {
        EXPECT_NE(page.body.find(offered), std::string::npos) << offered;
    }
    // The devices listed are this program's channels: every one a qz: address.
    const std::regex device("<option value=\"([a-z]+):[^\"|]*\\|[^\"]*\">");
    for (std::sregex_iterator it(page.body.begin(), page.body.end(), device), end; it != end;
         ++it) {
        EXPECT_EQ((*it)[1], "qz") << it->str();
    }
    std::smatch session;
    ASSERT_TRUE(std::regex_search(page.body, session,
                                  std::regex("name=\"session\" value=\"([0-9a-f]+)\"")));

    TcpTestPrinter printer;
    const WebPages::Response added = WebPages::post(serve.port(), "/addprinter",
                                                    {{"session", session[1]},
                                                     {"printer_name", "Kitchen"},
                                                     {"device_uri", "socket"},
                                                     {"hostname", printer.hostOption()},
                                                     {"driver_name", "qz_80mm"}});
    EXPECT_EQ(added.status, 302) << added.body;

    const std::string kitchen =
        "ipp://127.0.0.1:" + std::to_string(serve.port()) + "/ipp/print/Kitchen";
    TemporaryDirectory folder;
    const std::string document = (folder.path() / "page.pwg").string();
    // An 80 mm page, black in its printable middle.
    PwgRaster::writePage(document, "om_80x100mm_80x100mm",
                         [](int x, int y) { return x >= 31 && x < 607 && y < 40 ? 0 : 255; });
    const int id = IppClient::printFile(kitchen, document, "image/pwg-raster");
    EXPECT_EQ(IppClient::waitForJob(kitchen, id).state, 9);
    const std::optional<Bytes> job = printer.waitForPrintedJob();
    ASSERT_TRUE(job);
    const Bytes printed = withoutLeadingStatusRequests(*job);
    // ESC @, then 40 rows of 72 bytes (576 dots) all black.
    ASSERT_GT(printed.size(), 10u);
    EXPECT_EQ(Bytes(printed.begin(), printed.begin() + 10),
              (Bytes{0x1B, 0x40, 0x1D, 0x76, 0x30, 0x00, 72, 0, 40, 0}));
}

} // namespace
