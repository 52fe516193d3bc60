// Text on the virtual printer's paper, read back by OCR (tesseract, from outside this project)
// where the machine has it with its Chinese model.

#include "PreviewTestSupport.h"
#include "PrintJobs.h"
#include "ProgramRun.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

namespace {

std::string withoutSpaces(std::string text) {
    std::erase_if(text, [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
    return text;
}

bool tesseractReadsChinese() {
    if (!std::filesystem::exists("/usr/bin/tesseract")) {
        return false;
    }
    const ProgramRun languages = runProgram("/usr/bin/tesseract", {"--list-langs"});
    return languages.out.find("chi_sim") != std::string::npos;
}

TEST(OcrRoundTrip, PlainTextJobReadsBack) {
    if (!tesseractReadsChinese()) {
        GTEST_SKIP() << "tesseract with chi_sim is not installed";
    }
    const std::string text = "QZ Printer 58\n小票打印测试\nThermal 203 dpi";
    const VirtualPrinter::Paper paper =
        PreviewTestSupport::render(PrintJobs::textJob(PrintJobs::TextJobKind::plainText, text));
    TemporaryDirectory directory;
    const std::string path = (directory.path() / "text.png").string();
    ASSERT_TRUE(paper.image.save(QString::fromStdString(path), "PNG"));
    // One thread: tesseract's OpenMP workers spin for minutes on a loaded machine.
    const ProgramRun run =
        runProgram("/usr/bin/tesseract", {path, "-", "-l", "chi_sim+eng", "--psm", "6"},
                   {{"OMP_THREAD_LIMIT", "1"}});
    ASSERT_EQ(run.status, 0) << run.err;
    // OCR may put spaces between Chinese characters; the characters themselves must match.
    EXPECT_EQ(withoutSpaces(run.out), withoutSpaces(text));
}

} // namespace
