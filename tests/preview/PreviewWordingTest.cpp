// What the virtual printer says about a job in Chinese and English: each finding's note, the one
// line that sums them up for the window, and the notes it draws on the paper.

#include "DataUtils.h"
#include "HostileJobs.h"
#include "JobPreview.h"
#include "PreviewSummary.h"
#include "PreviewTestSupport.h"
#include "PrintJobs.h"
#include "PrinterSettingsCommands.h"

#include <QString>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using PreviewTestSupport::render;

// Shared by the receipt, the JobPreview test and the cut-off pieces in findingJobs. The receipt
// made from it holds the one barcode finding (582 dots on 384-dot paper) at byte offset 81 that
// several cases below expect.
const std::string sampleText = "QZ Printer macOS\n中文打印测试";

Bytes sampleReceipt() {
    return PrintJobs::textJob(PrintJobs::TextJobKind::receipt, sampleText);
}

/// A 600 x 100 dot label with one line of text, printed.
Bytes tooWideLabel() {
    // The TooWideLabel case expects exactly one finding from these bytes: the label width of 600
    // dots against the 384-dot paper.
    return DataUtils::hex("1A 5B 01 00 00 00 00 58 02 64 00 00"
                          "1A 54 01 0A 00 14 00 18 00 57 69 64 65 00 1A 5D 00 1A 4F 00");
}

/// CJK punctuation and ideographs, and the full-width forms.
bool hasChinese(const std::string& text) {
    // Decoded to UTF-32 so that each code point is tested whole, not its UTF-8 bytes. 0x3000 to
    // 0x9FFF runs from CJK symbols and punctuation through the unified ideographs; 0xFF00 to
    // 0xFFEF is the halfwidth and fullwidth forms block.
    for (const char32_t c : QString::fromStdString(text).toStdU32String()) {
        if ((c >= 0x3000 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF)) {
            return true;
        }
    }
    // Text with only ASCII, such as every English note expected here, gives false.
    return false;
}

// The expected note of one finding in each language.
struct Note {
    std::string english;
    std::string chinese;
};

// One job, with every note it must yield and the summary line in both languages. An empty summary
// goes with a job that has no finding.
struct WordingCase {
    const char* name;
    Bytes job;
    std::vector<Note> notes; ///< of every finding, in job order
    std::string english;     ///< the summary
    std::string chinese;
};

TEST(PreviewWording, EachFindingAndTheSummarySayItInBothLanguages) {
    // Each summary names a place by its note, then ?N for its position in the list and the byte
    // offset where it was found. For example, in UnknownCommand the finding's command begins at
    // the job's second byte, so the summary gives offset 1.
    const WordingCase cases[] = {
        WordingCase{"SampleReceipt",
                    sampleReceipt(),
                    {{"The barcode is 582 dots wide, wider than the 384-dot paper, so its right "
                      "side does not print",
                      "条码宽 582 点，超出纸宽 384 点：右侧打印不出"}},
                    "1 place cannot be printed as shown: The barcode is 582 dots wide, wider than "
                    "the 384-dot paper, so its right side does not print (?1 at byte offset 81)",
                    "1 处无法按预览所示打印：条码宽 582 点，超出纸宽 384 点：右侧打印不出（?1，"
                    "字节偏移 81）"},
        WordingCase{"UnknownCommand",
                    {0x41, 0x1B, 0x99, 0x42, 0x0A},
                    {{"Unknown ESC command", "未识别的 ESC 指令"}},
                    "1 place cannot be printed as shown: Unknown ESC command (?1 at byte offset 1)",
                    "1 处无法按预览所示打印：未识别的 ESC 指令（?1，字节偏移 1）"},
        WordingCase{
            "TruncatedCommand",
            {0x1D, 0x6B, 0x45, 0x05, 0x41},
            {{"The job ends in the middle of a command", "指令不完整：任务在指令中途结束"}},
            "1 place cannot be printed as shown: The job ends in the middle of a command (?1 at "
            "byte offset 0)",
            "1 处无法按预览所示打印：指令不完整：任务在指令中途结束（?1，字节偏移 0）"},
        WordingCase{"TooWideLabel",
                    tooWideLabel(),
                    {{"The label is 600 dots wide, wider than the 384-dot paper, so its right "
                      "side does not print",
                      "标签宽 600 点，超出纸宽 384 点：右侧打印不出"}},
                    "1 place cannot be printed as shown: The label is 600 dots wide, wider than "
                    "the 384-dot paper, so its right side does not print (?1 at byte offset 0)",
                    "1 处无法按预览所示打印：标签宽 600 点，超出纸宽 384 点：右侧打印不出（?1，"
                    "字节偏移 0）"},
        // Five findings: the line names three and counts the others.
        WordingCase{"SeveralFindings",
                    {0x07, 0x1B, 0x99, 0x1D, 0x01, 0x1C, 0x99, 0x1F, 0x99, 0x0A},
                    {{"Unknown control character", "未识别的控制字符"},
                     {"Unknown ESC command", "未识别的 ESC 指令"},
                     {"Unknown GS command", "未识别的 GS 指令"},
                     {"Unknown FS command", "未识别的 FS 指令"},
                     {"Unknown settings command", "未识别的设置指令"}},
                    "5 places cannot be printed as shown: Unknown control character (?1 at byte "
                    "offset 0); Unknown ESC command (?2 at byte offset 1); Unknown GS command (?3 "
                    "at byte offset 3); and 2 more",
                    "5 处无法按预览所示打印：未识别的控制字符（?1，字节偏移 0）；未识别的 ESC "
                    "指令（?2，字节偏移 1）；未识别的 GS 指令（?3，字节偏移 3）；另有 2 处"},
        // One byte of raster data expected, none there: one finding that counts one.
        WordingCase{"OneFinding",
                    {0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x01, 0x00},
                    {{"Raster data incomplete: 1 byte expected, only 0 there",
                      "光栅数据不完整：应有 1 字节，只有 0 字节"}},
                    "1 place cannot be printed as shown: Raster data incomplete: 1 byte expected, "
                    "only 0 there (?1 at byte offset 0)",
                    "1 处无法按预览所示打印：光栅数据不完整：应有 1 字节，只有 0 字节（?1，"
                    "字节偏移 0）"},
        WordingCase{"NoFindings",
                    PrintJobs::textJob(PrintJobs::TextJobKind::label, "标签 abc"),
                    {},
                    "",
                    ""},
    };
    for (const WordingCase& row : cases) {
        // All rows run in one test, so the trace names the row in any failure.
        SCOPED_TRACE(row.name);
        const VirtualPrinter::Paper paper = render(row.job);
        // ASSERT on both counts so that indexing findings by i below stays in range. Equal counts
        // also mean that none of these small jobs lost a finding to the cap.
        ASSERT_EQ(paper.findingCount, row.notes.size());
        ASSERT_EQ(paper.findings.size(), row.notes.size());
        for (std::size_t i = 0; i < row.notes.size(); ++i) {
            EXPECT_EQ(paper.findings[i].note.english(), row.notes[i].english) << i;
            EXPECT_EQ(paper.findings[i].note.chinese(), row.notes[i].chinese) << i;
        }
        // The summary is built from the kept findings plus the total count.
        const Wording status = PreviewSummary::status(paper.findings, paper.findingCount);
        EXPECT_EQ(status.english(), row.english);
        EXPECT_EQ(status.chinese(), row.chinese);
    }
}

// Feeds PreviewSummary::status made-up findings, so its naming and counting rules are checked
// apart from any job.
TEST(PreviewSummary, CountsThePlacesItDoesNotName) {
    struct Case {
        std::size_t kept;
        std::size_t count;
        const char* english;
        const char* chinese;
    };
    // At most three places are named and the rest are counted. With 4 kept of 4, three are named
    // and 1 more is counted. With 1000 kept of 1500, 1500 − 3 = 1497 are counted. With none kept,
    // only the total is stated and nothing follows it.
    const Case cases[] = {
        {2, 2,
         "2 places cannot be printed as shown: n0 (?1 at byte offset 0); n1 (?2 at byte "
         "offset 10)",
         "2 处无法按预览所示打印：n0（?1，字节偏移 0）；n1（?2，字节偏移 10）"},
        {4, 4,
         "4 places cannot be printed as shown: n0 (?1 at byte offset 0); n1 (?2 at byte "
         "offset 10); n2 (?3 at byte offset 20); and 1 more",
         "4 处无法按预览所示打印：n0（?1，字节偏移 0）；n1（?2，字节偏移 10）；n2（?3，字节偏移 "
         "20）；另有 1 处"},
        // The printer keeps a bounded list; the ones it dropped are counted too.
        {1000, 1500,
         "1500 places cannot be printed as shown: n0 (?1 at byte offset 0); n1 (?2 "
         "at byte offset 10); n2 (?3 at byte offset 20); and 1497 more",
         "1500 处无法按预览所示打印：n0（?1，字节偏移 0）；n1（?2，字节偏移 10）；n2（?3，"
         "字节偏移 20）；另有 1497 处"},
        {0, 3, "3 places cannot be printed as shown", "3 处无法按预览所示打印"},
    };
    for (const Case& row : cases) {
        std::vector<PreviewFinding> findings;
        for (std::size_t i = 0; i < row.kept; ++i) {
            // Finding i sits at byte offset i * 10 with the note "n" + i, which both languages
            // report as given, as the expected lines show.
            findings.push_back({i * 10, {}, Wording("n" + std::to_string(i))});
        }
        const Wording status = PreviewSummary::status(findings, row.count);
        EXPECT_EQ(status.english(), row.english) << row.count;
        EXPECT_EQ(status.chinese(), row.chinese) << row.count;
    }
}

/// Jobs that between them reach most of what the printer can find.
std::vector<Bytes> findingJobs() {
    // Every job here is only rendered and searched for Chinese text. No note is compared with
    // expected text, so a job's bytes can change without touching any expected string.
    std::vector<Bytes> jobs = {
        sampleReceipt(),
        tooWideLabel(),
        DataUtils::hex("41 1B 99 42 0A 1B 74 01 1B 70 00 10 20 1B 2A 00 02 00 FF FF 1B 2A 05 "
                       "1B 61 09 1B 24 00 00 10 04 02"),
        DataUtils::hex("1D 01 1D 76 31 00 1D 28 41 02 00 01 02 1D 42 01 1D 4C 00 00 1D 99 1D 56 "
                       "99 1C 2E 1C 21 00 1C 99 07 41 80 0A 03 01 1F 2D 99 00 1F 28 4C 01 00 00"),
        DataUtils::hex("1D 6B 41 03 31 32 33 1D 6B 42 02 31 32 1D 6B 44 02 31 32 1D 6B 45 03 61 "
                       "62 63 1D 6B 46 03 31 32 33 1D 6B 49 03 41 42 43 1D 6B 49 04 7B 41 41 7B "
                       "1D 6B 49 04 7B 42 7B 31 1D 6B 49 04 7B 43 99 01 1D 6B 49 04 7B 41 7F 41 "
                       "1D 6B 49 02 7B 42 1D 6B 49 00 1D 6B 99 0A"),
        DataUtils::hex("41 42 1D 6B 45 03 41 42 43 41 1B 40 0A 41 1D 28 6B 03 00 31 51 30 41 1D "
                       "76 30 00 01 00 01 00 80 41 1F 63 41 1A 5B 01 00 00 00 00 80 01 FA 00 00 "
                       "1A 4F 00 41 1B 69 41"),
        DataUtils::hex("1D 28 6B 03 00 30 41 00 1D 28 6B 03 00 31 51 30 1D 28 6B 03 00 31 50 30 "
                       "1D 28 6B 03 00 31 51 30 1D 28 6B 04 00 31 41 31 00 1D 28 6B 04 00 31 50 "
                       "30 41 1D 28 6B 03 00 31 51 30 1D 28 6B 03 00 31 43 20 1D 28 6B 03 00 31 "
                       "99 00 1D 28 6B 03 00 31 43 10 1D 28 6B 03 00 31 51 30"),
        DataUtils::hex("1D 76 30 09 01 00 01 00 FF 1D 76 30 00 02 00 05 00 FF"),
        // Code pages, print area and positions, and graphics in the print buffer.
        DataUtils::hex("1C 2E 1B 74 63 80 1B 74 01 E0 0A 1B 7B 01 1C 43 01 41 1D 4C 30 00 0A "
                       "1D 57 32 00 1B 24 64 00 1B 5C F4 FF 1D 77 03 1D 6B 49 04 7B 42 41 42 "
                       "1D 28 4C 0B 00 30 70 34 01 01 31 08 00 01 00 FF "
                       "1D 28 4C 0C 00 30 70 30 01 01 31 08 00 01 00 FF FF "
                       "1D 28 4C 02 00 30 32 1D 28 4C 03 00 30 31 00"),
        HostileJobs::repeated(HostileJobs::overprintedCharacter, 5 * 1100),
        // Label pages: a font other than 24, a control character and an invalid byte in the
        // text, a page over a page, text outside a page, no page, no end, no print.
        DataUtils::hex("1A 5B 01 00 00 00 00 C8 00 64 00 00 1A 54 01 0A 00 14 00 20 00 41 07 42 "
                       "80 00 1A 5B 01 00 00 00 00 C8 00 50 00 00 1A 4F 00 1A 54 01 00 00 00 00 "
                       "18 00 41 00 1A 5D 00 1A 4F 00 1A 99 1A 5B 01 00 00 00 00 C8 00 64 00 00 "
                       "1A 54 01 00 00 00 00 18 00 41"),
        DataUtils::hex("1A 5B 01 00 00 00 00 C8 00 64 00 00 1A 5D 00"),
    };
    // Turned into bytes exactly as written, with CR LF ending each line.
    const std::string cpcl = "! 0 200 200 250 2\r\nTEXT 7 2 10 40 DEF\r\nTEXT 24\r\nB QR 10 65 "
                             "M 1 U 6\r\nMA,QZ\r\nENDQR\r\nB QR 10 65\r\nXX\r\nENDQR\r\nBARCODE "
                             "99 2 1 70 10 180 X\r\nBARCODE 128 9 1 70 300 180 QZ2026\r\nBOX\r\n";
    jobs.emplace_back(cpcl.begin(), cpcl.end()); // and no PRINT
    // Every cut-off piece of the three text jobs, Chinese text included.
    for (const auto kind : {PrintJobs::TextJobKind::receipt, PrintJobs::TextJobKind::label}) {
        const Bytes whole = PrintJobs::textJob(kind, sampleText);
        // Every length from 1 to one byte short of the whole job, so each possible cut point is
        // rendered, including cuts inside a multi-byte character or a command.
        for (std::size_t length = 1; length < whole.size(); ++length) {
            jobs.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        }
    }
    // A linear congruential generator with a fixed seed gives the same four random 16 KiB jobs on
    // every run, so a failure with them repeats.
    std::uint32_t state = 58;
    for (int round = 0; round < 4; ++round) {
        Bytes job(16 * 1024);
        for (std::uint8_t& byte : job) {
            state = state * 1664525u + 1013904223u;
            // Takes the top byte of the state, whose bits vary the most from step to step in such
            // a generator.
            byte = static_cast<std::uint8_t>(state >> 24);
        }
        jobs.push_back(std::move(job));
    }
    return jobs;
}

TEST(PreviewWording, EnglishFindingsHaveNoChineseAndEveryFindingHasEnglish) {
    // No finding quotes the job's own text, so none may hold a Chinese character in English;
    // and each differs from its Chinese, so none is Chinese text said as it is.
    std::size_t seen = 0;
    for (const Bytes& job : findingJobs()) {
        const VirtualPrinter::Paper paper = render(job);
        for (const PreviewFinding& finding : paper.findings) {
            const std::string english = finding.note.english();
            EXPECT_FALSE(hasChinese(english)) << english;
            EXPECT_NE(english, finding.note.chinese());
            ++seen;
        }
        // The summary too, built from the kept findings and the total, must hold no Chinese.
        const std::string status =
            PreviewSummary::status(paper.findings, paper.findingCount).english();
        EXPECT_FALSE(hasChinese(status)) << status;
    }
    // Stops the test from passing vacuously: together the jobs must produce more than a thousand
    // kept findings.
    EXPECT_GT(seen, 1000u);
}

// Renders each job three ways. Every job here must draw something language-dependent on the paper,
// or the English image would equal the Chinese one.
TEST(PreviewWording, NotesOnThePaperAreChineseUnlessAnotherLanguageIsAsked) {
    std::vector<Bytes> jobs;
    // Each control command entry becomes a job of its own.
    for (const ControlCommands::Entry& entry : ControlCommands::all()) {
        jobs.push_back(entry.bytes);
    }
    // Two settings commands with arguments, added beside the fixed control commands.
    jobs.push_back(PrinterSettingsCommands::density(800));
    jobs.push_back(PrinterSettingsCommands::printerName("QZ-58"));
    jobs.push_back(sampleReceipt()); // ends with a cut
    for (const Bytes& job : jobs) {
        // Called on each pass, because VirtualPrinter::render is used directly below rather than
        // through the render helper.
        PreviewTestSupport::ensureGuiApplication();
        // No language is given, so this is the printer's default, which must match the Chinese
        // image pixel for pixel.
        const QImage byDefault = VirtualPrinter::render(job).image;
        const QImage chinese = render(job, 384, ResolvedLanguage::chinese).image;
        const QImage english = render(job, 384, ResolvedLanguage::english).image;
        EXPECT_EQ(byDefault, chinese) << DataUtils::hexString(job);
        EXPECT_NE(english, chinese) << DataUtils::hexString(job);
    }
}

// Checks JobPreview against the printer. Its status line must equal the expected summary for
// sampleReceipt, and its image must equal what render gives for that receipt on 384-dot paper.
TEST(JobPreviewStatus, NamesWhatAndWhereInTheLanguageItIsGivenAndDrawsThePaperInIt) {
    struct Case {
        ResolvedLanguage language;
        const char* status;
    };
    for (const Case& row :
         {Case{ResolvedLanguage::english,
               "1 place cannot be printed as shown: The barcode is 582 dots wide, wider than the "
               "384-dot paper, so its right side does not print (?1 at byte offset 81)"},
          Case{ResolvedLanguage::chinese, "1 处无法按预览所示打印：条码宽 582 点，超出纸宽 384 "
                                          "点：右侧打印不出（?1，字节偏移 81）"}}) {
        PreviewTestSupport::ensureGuiApplication();
        // The preview gets its language through a callback that returns this row's language.
        JobPreview preview([&] { return row.language; });
        preview.setText(QString::fromStdString(sampleText));
        preview.redraw();
        // Status and image are read only after drawing finishes, so redraw must come before the
        // wait.
        preview.waitUntilDrawn();
        EXPECT_EQ(preview.status().toStdString(), row.status);
        // Must equal the receipt job rendered on 384-dot paper in the same language.
        EXPECT_EQ(preview.image(), render(sampleReceipt(), 384, row.language).image);
    }
}

} // namespace
