#include "SystemDocumentPrinter.h"
#include "CupsRig.h"
#include "PrinterError.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

namespace {

std::string lines(int count) {
    std::string text;
    for (int line = 1; line <= count; ++line) {
        text += (line > 1 ? "\n" : "") + std::string("第 ") + std::to_string(line) + " 行 line";
    }
    return text;
}

std::string pdfTool(const std::string& tool, const std::string& pdf,
                    std::vector<std::string> arguments = {}) {
    arguments.push_back(pdf);
    if (tool == "pdftotext") {
        arguments.push_back("-");
    }
    const auto result = CupsRig::runTool("/usr/bin/" + tool, arguments);
    EXPECT_EQ(result.status, 0) << tool << ": " << result.err;
    return result.out;
}

/// Waits for the queue's job and stores it as a PDF file for the poppler tools.
std::string savedPdf(CupsRig& rig, const std::string& queue) {
    const Bytes output = rig.waitForOutput(queue);
    const std::string path = rig.directory() + "/" + queue + ".pdf";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(output.data()),
               static_cast<std::streamsize>(output.size()));
    EXPECT_EQ(std::string(output.begin(), output.begin() + std::min<std::size_t>(5, output.size())),
              "%PDF-");
    return path;
}

} // namespace

TEST(SystemDocumentPrinterLayout, lineCountAndPageHeight) {
    struct Case {
        std::string text;
        std::size_t lines;
        double height;
    };
    const Case cases[] = {
        {"", 1, 400},
        {"abc", 1, 400},
        {lines(20), 20, 400},
        {lines(21), 21, 418},
        {"a\n\nb\n", 4, 400},
        {"\n", 2, 400},
        // CR LF ends one line, and so does a lone CR.
        {"a\r\nb", 2, 400},
        {"一\r\n二\r\n三\r\n", 4, 400},
        {"a\r\n\nb", 3, 400},
        {"a\rb", 2, 400},
        {"a\r\rb\r", 4, 400},
        {std::string(99, '\n'), 100, 1840},
    };
    for (const auto& [text, lineCount, height] : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(SystemDocumentPrinter::lineCount(text), lineCount);
        EXPECT_EQ(SystemDocumentPrinter::pageHeight(lineCount), height);
    }
}

class SystemDocumentPrinterTest : public testing::Test {
protected:
    // One scheduler for the suite: libcups keeps the server it first connected to for the
    // rest of the process, so every in-process print must go to the same one.
    static void SetUpTestSuite() {
        rig = std::make_unique<CupsRig>();
        rig->addQueue("Receipt");
        rig->addQueue("Closed", true, false);
        rig->addQueue("Stopped", false, true);
        rig->addFixedPaperQueue("FixedPaper");
    }
    static void TearDownTestSuite() { rig.reset(); }

    static std::unique_ptr<CupsRig> rig;
};

std::unique_ptr<CupsRig> SystemDocumentPrinterTest::rig;

TEST_F(SystemDocumentPrinterTest, queueReceivesOnePageSizedToTheLinesWithTheText) {
    struct Case {
        std::string text;
        std::string pageSize;
        std::vector<std::string> expectedText;
    };
    const Case cases[] = {
        {"QZ Printer 系统打印\n中文 and Latin",
         "280 x 400 pts",
         {"QZ Printer 系统打印", "中文 and Latin"}},
        {lines(21), "280 x 418 pts", {"第 1 行 line", "第 21 行 line"}},
    };
    for (const auto& [text, pageSize, expectedText] : cases) {
        SCOPED_TRACE(pageSize);
        SystemDocumentPrinter::print(text, "Receipt");
        const std::string pdf = savedPdf(*rig, "Receipt");
        const std::string info = pdfTool("pdfinfo", pdf);
        EXPECT_TRUE(std::regex_search(info, std::regex("\nPages: +1\n"))) << info;
        EXPECT_TRUE(std::regex_search(info, std::regex("\nPage size: +" + pageSize + "\n")))
            << info;
        const std::string extracted = pdfTool("pdftotext", pdf);
        for (const auto& expected : expectedText) {
            EXPECT_NE(extracted.find(expected), std::string::npos) << extracted;
        }
    }
}

/// The text without any white space, to compare what pdftotext gives back with what was sent.
std::string withoutWhiteSpace(std::string text) {
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\f'; });
    return text;
}

// Lines that end in CR LF and a line far wider than the page all reach the paper: the page
// grows with the lines as laid out.
TEST_F(SystemDocumentPrinterTest, noTextIsLostToLineEndsOrWrapping) {
    std::string crlf;
    for (int line = 1; line <= 40; ++line) {
        crlf += "CRLF 行 " + std::to_string(line) + "\r\n";
    }
    std::string wide;
    for (int i = 0; wide.size() < 3000; ++i) {
        wide += std::to_string(i % 10);
    }
    struct Case {
        std::string text;
        double minimumHeight;
    };
    const Case cases[] = {{crlf, 18 * 41 + 40}, {wide, 18 * 40 + 40}};
    for (const Case& c : cases) {
        SystemDocumentPrinter::print(c.text, "Receipt");
        const std::string pdf = savedPdf(*rig, "Receipt");
        const std::string info = pdfTool("pdfinfo", pdf);
        EXPECT_TRUE(std::regex_search(info, std::regex("\nPages: +1\n"))) << info;
        std::smatch size;
        ASSERT_TRUE(std::regex_search(info, size, std::regex("\nPage size: +280 x ([\\d.]+) pts")))
            << info;
        EXPECT_GE(std::stod(size[1]), c.minimumHeight);
        EXPECT_EQ(withoutWhiteSpace(pdfTool("pdftotext", pdf)), withoutWhiteSpace(c.text));
    }
}

// Every word lies inside the 260-point box 10 points from the paper's edges, long lines
// wrap, and one CJK-capable face draws Chinese and Latin alike.
TEST_F(SystemDocumentPrinterTest, textWrapsInsideTheMarginsInOneFace) {
    const std::string longLatin(120, 'W');
    const std::string longChinese =
        "中文排版测试中文排版测试中文排版测试中文排版测试中文排版测试中文";
    SystemDocumentPrinter::print("Top line\n" + longLatin + "\n" + longChinese, "Receipt");
    const std::string pdf = savedPdf(*rig, "Receipt");

    const std::string boxes = pdfTool("pdftotext", pdf, {"-bbox"});
    const std::regex word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    int words = 0;
    std::string latinSeen;
    for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word);
         it != std::sregex_iterator(); ++it) {
        const auto& match = *it;
        SCOPED_TRACE(match[0].str());
        ++words;
        EXPECT_GE(std::stod(match[1]), 9.5);
        EXPECT_GE(std::stod(match[2]), 9.5);
        EXPECT_LE(std::stod(match[3]), 271.0);
        EXPECT_LE(std::stod(match[4]), 390.5);
        if (match[5].str().find('W') != std::string::npos) {
            latinSeen += match[5].str();
        }
    }
    EXPECT_GE(words, 4) << boxes; // the long runs wrapped into several pieces
    EXPECT_EQ(latinSeen, longLatin);

    const std::string fonts = pdfTool("pdffonts", pdf);
    std::istringstream rows(fonts);
    std::vector<std::string> fontRows;
    for (std::string row; std::getline(rows, row);) {
        fontRows.push_back(row);
    }
    ASSERT_EQ(fontRows.size(), 3u) << fonts;                          // heading, rule, one font
    EXPECT_NE(fontRows[2].find(" yes "), std::string::npos) << fonts; // embedded
}

TEST_F(SystemDocumentPrinterTest, refusedJobsAreFailuresAndSubmitNothing) {
    struct Case {
        std::string queue;
        PrinterError expected;
    };
    const Case cases[] = {
        {"Reciept", PrinterError::deviceNotFound("找不到系统打印机：Reciept")},
        {"", PrinterError::deviceNotFound("找不到系统打印机：")},
        {"Closed", PrinterError::commandFailed("系统打印任务未能提交")},
    };
    const std::size_t jobsBefore = rig->jobCount();
    for (const auto& [queue, expected] : cases) {
        SCOPED_TRACE(queue);
        try {
            SystemDocumentPrinter::print("abc", queue);
            ADD_FAILURE() << "printing succeeded";
        } catch (const PrinterError& error) {
            EXPECT_EQ(error, expected) << error.errorDescription();
        }
    }
    EXPECT_EQ(rig->jobCount(), jobsBefore);
}

// A stopped queue that still accepts jobs holds them until it is started again: the job
// was handed to the print system, which is what success means here.
TEST_F(SystemDocumentPrinterTest, stoppedQueueStillTakesTheJob) {
    SystemDocumentPrinter::print("abc", "Stopped");
    EXPECT_EQ(rig->jobCount("Stopped"), 1u);
}

// The window calls in with its own application running: that one is used and stays.
TEST_F(SystemDocumentPrinterTest, printsInsideARunningApplicationAndLeavesItRunning) {
    int argc = 1;
    char name[] = "sysprint_tests";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    SystemDocumentPrinter::print("窗口 window", "Receipt");
    EXPECT_EQ(QCoreApplication::instance(), &application);
    EXPECT_NE(pdfTool("pdftotext", savedPdf(*rig, "Receipt")).find("窗口 window"),
              std::string::npos);
}

// A driver without custom paper cannot take the 280-point page; the text still goes out, on
// the driver's own paper, rather than the job being lost.
TEST_F(SystemDocumentPrinterTest, driverWithoutCustomPaperPrintsOnItsOwnPaper) {
    SystemDocumentPrinter::print("固定纸张 fixed", "FixedPaper");
    const std::string pdf = savedPdf(*rig, "FixedPaper");
    const std::string info = pdfTool("pdfinfo", pdf);
    EXPECT_TRUE(std::regex_search(info, std::regex("\nPage size: +612 x 792 pts"))) << info;
    EXPECT_NE(pdfTool("pdftotext", pdf).find("固定纸张 fixed"), std::string::npos);

    // More lines than its paper holds continue on further pages.
    const std::string text = lines(150);
    SystemDocumentPrinter::print(text, "FixedPaper");
    const std::string longer = savedPdf(*rig, "FixedPaper");
    EXPECT_FALSE(std::regex_search(pdfTool("pdfinfo", longer), std::regex("\nPages: +1\n")));
    EXPECT_EQ(withoutWhiteSpace(pdfTool("pdftotext", longer)), withoutWhiteSpace(text));
}

class SystemPrintCommandTest : public testing::Test {
protected:
    void SetUp() override {
        rig_.addQueue("Receipt");
        rig_.addQueue("Closed", true, false);
    }

    /// Runs the program as a user would from a terminal without any display.
    ProgramRun run(const std::vector<std::string>& arguments) {
        return CupsRig::runTool(QZ_PRINTER_EXE, arguments, std::nullopt,
                                {{"CUPS_SERVER", rig_.server()},
                                 {"DISPLAY", std::nullopt},
                                 {"WAYLAND_DISPLAY", std::nullopt},
                                 {"QT_QPA_PLATFORM", std::nullopt},
                                 {"XDG_RUNTIME_DIR", std::nullopt}},
                                std::chrono::seconds(60));
    }

    std::string extractedText(const std::string& queue) {
        return pdfTool("pdftotext", savedPdf(rig_, queue));
    }

    CupsRig rig_;
};

TEST_F(SystemPrintCommandTest, printsWithoutADisplayAndReportsEachOutcome) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"system-print", "--printer", "Receipt", "--text", "命令行 print"},
         0,
         "系统打印任务已提交\n",
         ""},
        {{"system-print", "--printer", "Reciept", "--text", "x"},
         1,
         "",
         "错误：找不到系统打印机：Reciept\n"},
        {{"system-print", "--printer", "Closed", "--text", "x"},
         1,
         "",
         "错误：系统打印任务未能提交\n"},
    };
    for (const auto& [arguments, status, out, err] : cases) {
        SCOPED_TRACE(arguments[2]);
        const auto result = run(arguments);
        EXPECT_EQ(result.status, status);
        EXPECT_EQ(result.out, out);
        EXPECT_EQ(result.err, err);
    }
    EXPECT_EQ(rig_.jobCount(), 1u);
    EXPECT_NE(extractedText("Receipt").find("命令行 print"), std::string::npos);

    // With the scheduler gone the queue cannot be found either.
    rig_.stop();
    const auto down = run({"system-print", "--printer", "Receipt", "--text", "x"});
    EXPECT_EQ(down.status, 1);
    EXPECT_EQ(down.err, "错误：找不到系统打印机：Receipt\n");
}

TEST_F(SystemPrintCommandTest, printsTheDefaultTextWhenNoneIsGiven) {
    const auto result = run({"system-print", "--printer", "Receipt"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string text = extractedText("Receipt");
    for (const char* line : {"QZ Printer macOS", "串口 / USB HID / CUPS", "系统打印测试"}) {
        EXPECT_NE(text.find(line), std::string::npos) << text;
    }
}

TEST_F(SystemPrintCommandTest, usesTheDefaultQueueWithoutPrinterOption) {
    rig_.setDefault("Receipt");
    const auto result = run({"system-print", "--text", "默认队列"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "系统打印任务已提交\n");
    EXPECT_NE(extractedText("Receipt").find("默认队列"), std::string::npos);
}
