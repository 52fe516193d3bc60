// The standard IPP Everywhere test (ipp-everywhere.test, shipped with the CUPS IPP tools, with
// the IPP/2.0 and IPP/1.1 tests it includes) run by ipptool against the running service. Every
// case passes but those listed below, each for a reason outside this program.

#include "IppClient.h"
#include "PictureEncoders.h"
#include "ProgramRun.h"
#include "PwgRaster.h"
#include "ServeRig.h"
#include "TemporaryDirectory.h"
#include "TestPrinter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

const fs::path tests = "/usr/share/cups/ipptool";

/// The cases that fail, and why.
const std::set<std::string> expectedFailures = {
    // PAPPL 1.3 has no page overrides, so the printer cannot offer "overrides-supported"
    // (document-number, pages) as this case asks; every other attribute it asks for is there.
    "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes",
    // PAPPL 1.3 answers a Print-Job whose job is held (job-hold-until) without
    // "job-state-reasons"; the job itself is held, listed and cancelled correctly.
    "Print-Job with job-hold-until",
};

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

/// The test files beside the sample documents they name. Debian ships the tests without them:
/// JPEG photographs are made here, and the PDF and PostScript ones (only read by cases this
/// printer skips, as it takes neither format) are placeholders.
void prepare(const fs::path& folder) {
    for (const char* file : {"ipp-everywhere.test", "ipp-2.0.test", "ipp-1.1.test"}) {
        fs::copy_file(tests / file, folder / file);
    }
    for (const char* document :
         {"document-a4.pdf", "document-letter.pdf", "document-a4.ps", "document-letter.ps"}) {
        std::ofstream(folder / document) << "not printed: this printer takes neither format\n";
    }
    const auto photo = [](int channels) {
        return PictureEncoders::jpeg(600, 400, channels, [channels](int y, std::uint8_t* row) {
            for (int x = 0; x < 600; ++x) {
                for (int c = 0; c < channels; ++c) {
                    row[x * channels + c] = PictureEncoders::noise(x, y, c);
                }
            }
        });
    };
    writeFile(folder / "color.jpg", photo(3));
    writeFile(folder / "gray.jpg", photo(1));
}

TEST(IppEverywhere, TheStandardTestPassesButForWhatPapplLacks) {
    ASSERT_TRUE(fs::exists("/usr/bin/ipptool") && fs::exists(tests / "ipp-everywhere.test"))
        << "cups-ipp-utils is missing (scripts/install-deps.sh --tests installs it)";
    TcpTestPrinter printer;
    ServeRig serve("tcp:" + printer.hostOption());
    TemporaryDirectory folder;
    prepare(folder.path());
    // The document the generic print cases send ($filename): a page as CUPS and phones send
    // it. (A spooled picture would meet a race in PAPPL 1.3: cancelled as it starts, its job
    // opens a file name already taken away, which only a sanitizer build takes badly.)
    const fs::path document = folder.path() / "page.pwg";
    PwgRaster::writePage(document.string(), "om_58x100mm_58x100mm",
                         [](int x, int y) { return PictureEncoders::noise(x, y, 0); });
    // PAPPL counts printer-up-time in whole seconds from the printer's start, and IPP wants it
    // above 0: a service a second old, as any is by the time a client finds it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));

    const ProgramRun run =
        runProgram("/usr/bin/ipptool",
                   {"-t", "-T", "30", "-f", document.string(), serve.printerURI(),
                    (folder.path() / "ipp-everywhere.test").string()},
                   {}, std::nullopt, std::chrono::minutes(3));
    std::set<std::string> failed;
    int passed = 0;
    for (const std::string& line : splitLines(run.out)) {
        const std::size_t mark = line.rfind('[');
        if (mark == std::string::npos || line.size() < 4) {
            continue;
        }
        const std::string result = line.substr(mark);
        std::string name = line.substr(0, mark);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        if (result == "[PASS]") {
            ++passed;
        } else if (result == "[FAIL]") {
            failed.insert(name);
        }
    }
    EXPECT_EQ(run.err.find("cannot be read"), std::string::npos) << run.err;
    EXPECT_GT(passed, 20) << run.out << run.err;
    // ipptool cuts names at 68 characters; each expected failure is one of them.
    std::set<std::string> unexpected;
    for (const std::string& name : failed) {
        const bool expected =
            std::any_of(expectedFailures.begin(), expectedFailures.end(),
                        [&](const std::string& known) { return known.starts_with(name); });
        if (!expected) {
            unexpected.insert(name);
        }
    }
    EXPECT_TRUE(unexpected.empty()) << run.out;
    EXPECT_EQ(failed.size(), expectedFailures.size()) << run.out;
    // The held job would keep the service from stopping for a minute.
    IppClient::cancelAllJobs(serve.printerURI());
}

} // namespace
