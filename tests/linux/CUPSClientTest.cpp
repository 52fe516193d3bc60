// Parsing of lpstat output as English and Chinese CUPS installations print it, and the queue
// listing and raw channel against stand-in tools that print what a failing lpstat or lp can.

#include "CUPSClient.h"
#include "CUPSTransport.h"
#include "ErrorOf.h"
#include "PrinterError.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Every wait in these tests has its own limit; this one ends a run that hangs anyway.
[[maybe_unused]] const unsigned watchdog = ::alarm(120);

// Builds a SystemPrinter with its fields in the order name, enabled, isDefault, so each expected
// row fits on one line.
SystemPrinter queue(std::string name, bool enabled, bool isDefault) {
    return SystemPrinter{std::move(name), enabled, isDefault};
}

// One row gives the output of the status query and of the default query, which parsePrinters takes
// as two separate strings, together with the queues expected from them.
struct ListingCase {
    const char* what;
    std::string statusOutput;
    std::string defaultOutput;
    std::vector<SystemPrinter> expected;
};

// Prints only the label, so a failing parameter is reported by its description and not by its raw
// output strings.
std::ostream& operator<<(std::ostream& out, const ListingCase& c) {
    return out << c.what;
}

class ParsePrinters : public testing::TestWithParam<ListingCase> {};

TEST_P(ParsePrinters, GivesTheQueuesInOrder) {
    const ListingCase& c = GetParam();
    EXPECT_EQ(CUPSClient::parsePrinters(c.statusOutput, c.defaultOutput), c.expected);
}

// Every case here works as follows: an English line counts only when it starts with "printer" and
// a space and then a name. The name ends at the next space, and runs of spaces are skipped. A line
// is disabled if "disabled" appears anywhere in it. The result is sorted by code value after
// canonical composition, and equal names keep their input order. The default is matched exactly
// and is case-sensitive. A Chinese line takes the text between the opener and the earliest state
// marker as the name, spaces included.
const ListingCase listingCases[] = {
    {"english idle and disabled with a reason line",
     "printer Office_Laser is idle.  enabled since Thu 17 Dec 2026 10:00:00 AM UTC\n"
     "printer Label_1 disabled since Thu 17 Dec 2026 10:01:00 AM UTC -\n"
     "\treason unknown\n",
     "system default destination: Office_Laser\n",
     {queue("Label_1", false, false), queue("Office_Laser", true, true)}},
    {"printing and a default that is disabled",
     "printer Receipt now printing Receipt-12.  enabled since Thu 17 Dec 2026\n"
     "printer Old disabled since Thu 17 Dec 2026 -\n\tPaused\n",
     "system default destination: Old\n",
     {queue("Old", false, true), queue("Receipt", true, false)}},
    {"no default destination",
     "printer A is idle.  enabled since x\n",
     "no system default destination\n",
     {queue("A", true, false)}},
    {"lpstat -d failed and printed nothing",
     "printer A is idle.  enabled since x\n",
     "",
     {queue("A", true, false)}},
    {"default without a space after the colon",
     "printer Office is idle.\n",
     "system default destination:Office\n",
     {queue("Office", true, false)}},
    {"opener alone, with blanks only, or as part of a word",
     "printer\nprinter   \nprinters are listed below\n  printer X is idle.\nPrinter Y is idle.\n",
     "",
     {}},
    {"runs of spaces between words",
     "printer   Spaced   is idle.\n",
     "",
     {queue("Spaced", true, false)}},
    {"only spaces separate words; a tab does not",
     "printer Tab\tName is idle.\n",
     "",
     {queue("Tab\tName", true, false)}},
    {"disabled anywhere in the line counts",
     "printer Z is idle.  enabled since x - not disabled\n",
     "",
     {queue("Z", false, false)}},
    {"a default name must match exactly",
     "printer Office is idle.\nprinter office is idle.\n",
     "system default destination: Office \n",
     {queue("Office", true, true), queue("office", true, false)}},
    {"names sort by code value, capitals first",
     "printer brother is idle.\nprinter Zebra is idle.\nprinter 中文 is idle.\nprinter _x is "
     "idle.\n",
     "",
     {queue("Zebra", true, false), queue("_x", true, false), queue("brother", true, false),
      queue("中文", true, false)}},
    {"a repeated name is listed twice in input order",
     "printer Twin is idle.  enabled since x\nprinter Twin disabled since y -\n",
     "",
     {queue("Twin", true, false), queue("Twin", false, false)}},
    {"names compare after canonical composition",
     // e + combining acute composes to U+00E9, which sorts after f.
     "printer e\xCC\x81t\xC3\xA9 is idle.\nprinter f is idle.\n",
     "",
     {queue("f", true, false), queue("e\xCC\x81t\xC3\xA9", true, false)}},
    {"chinese lines",
     "打印机HP空闲，已启用 自 2026年12月17日\n"
     "打印机 Label 已停用 自 2026年12月17日 -\n"
     "\t原因未知\n"
     "打印机 Busy 正在打印 Busy-3。已启用 自 2026年12月17日\n"
     "打印机Nothing here\n",
     "系统默认目的位置：HP\n",
     {queue(" Busy ", true, false), queue(" Label ", false, false), queue("HP", true, true)}},
    {"chinese: the earliest marker wins wherever it is in the list",
     "打印机Q正在打印，已停用\n打印机R已启用，空闲\n",
     "",
     {queue("Q", false, false), queue("R", true, false)}},
    {"mixed english and chinese with the chinese ascii-colon default",
     "printer Eng is idle.\n打印机Chn空闲\n",
     "系统默认目的位置: Chn\n",
     {queue("Chn", true, true), queue("Eng", true, false)}},
    {"empty output", "", "system default destination: X\n", {}},
    // Found by fuzzing: these once gave a queue with an empty name.
    {"a chinese line without a name between opener and marker is no queue",
     "打印机已停用停用\n打印机空闲\n打印机正在打印\n打印机 A 已启用\n",
     "",
     {queue(" A ", true, false)}},
};

INSTANTIATE_TEST_SUITE_P(Lpstat, ParsePrinters, testing::ValuesIn(listingCases));

TEST(DefaultPrinterName, PrefixesLinesAndTrimming) {
    // These cases use three prefixes, tried in order over all lines: English with a space after
    // the colon, Chinese with a full-width colon (a space is optional), and Chinese with an ASCII
    // colon followed by a space. After the prefix, blanks are trimmed from both ends of the value.
    // A prefix with nothing left after it moves on to the next line, and nullopt means no line
    // gave a name.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"system default destination: Office_Laser\n", "Office_Laser"},
        {"no system default destination\n", std::nullopt},
        {"system default destination:Office\n", std::nullopt},
        {"", std::nullopt},
        {"系统默认目的位置：  HP  ", "HP"},
        {"系统默认目的位置: HP\n", "HP"},
        {"系统默认目的位置:HP\n", std::nullopt},
        // Blanks are tabs and space separators, full-width ones included.
        {"system default destination: \t Q\xE3\x80\x80\xC2\xA0 \n", "Q"},
        {"system default destination: Two Words\n", "Two Words"},
        // Line separators (U+2028, U+0085) are not blanks and stay.
        {"system default destination: \xE2\x80\xA8Q\xC2\x85\n", "\xE2\x80\xA8Q\xC2\x85"},
        // The first prefix is looked for in every line before the second is tried.
        {"系统默认目的位置：Chinese\nsystem default destination: English\n", "English"},
        {"系统默认目的位置: Ascii\n系统默认目的位置：Fullwidth\n", "Fullwidth"},
        // Within one prefix the first line wins; the prefix must start the line.
        {"\n\nsystem default destination: A\nsystem default destination: B\n", "A"},
        {" system default destination: A\n", std::nullopt},
        // Found by fuzzing: a prefix with nothing after it once named a queue "".
        {"系统默认目的位置：", std::nullopt},
        {"system default destination: \t \nsystem default destination: B\n", "B"},
    };
    for (const auto& [output, expected] : cases) {
        // Streaming the input shows which row failed, since the loop gives every row the same test
        // name.
        EXPECT_EQ(CUPSClient::defaultPrinterName(output), expected) << output;
    }
}

/// A directory with small executable stand-ins for lp and lpstat.
class StandInTools : public testing::Test {
protected:
    // Writes a shell script that runs in place of the real command. The owner-only permissions
    // include execute, so the path can be handed to the code under test. When a loop writes the
    // same name again, the previous script is replaced.
    std::string tool(const std::string& name, const std::string& script) {
        const fs::path path = directory_.path() / name;
        std::ofstream(path) << "#!/bin/sh\n" << script;
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }
    TemporaryDirectory directory_;
};

TEST_F(StandInTools, ListPrintersPassesTheStatusFailureOnAsOneLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"echo 'lpstat: Scheduler is not running.' >&2; exit 1",
         "lpstat: Scheduler is not running."},
        {"printf 'lpstat: two\\nlines\\n\\n' >&2; exit 1", "lpstat: two\nlines"},
        {"exit 2", ""},
    };
    // Each script fails the status query. The error must be commandFailed, and its message is
    // stderr with the trailing blank lines trimmed and the inner newline kept. Nothing on stderr
    // gives an empty message.
    for (const auto& [script, message] : cases) {
        const std::string lpstat = tool("lpstat", script);
        const auto error = errorOf([&] { CUPSClient::listPrinters(lpstat); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), PrinterError::Kind::commandFailed);
        EXPECT_EQ(error->message(), message);
    }
}

TEST_F(StandInTools, ListPrintersIgnoresTheStatusOfTheDefaultQuery) {
    // The script answers "-p" with the status lines and any other call with the default line
    // followed by exit 1. Because B still comes out as default, the default query's output is used
    // whatever its exit status.
    const std::string lpstat = tool("lpstat", "if [ \"$1\" = -p ]; then\n"
                                              "  echo 'printer A is idle.'; echo 'printer B "
                                              "disabled since x -'\n"
                                              "else echo 'system default destination: B'; exit 1; "
                                              "fi\n");
    EXPECT_EQ(CUPSClient::listPrinters(lpstat),
              (std::vector<SystemPrinter>{queue("A", true, false), queue("B", false, true)}));
}

TEST_F(StandInTools, LpGetsOneRawJobWithTheNameAsOneArgument) {
    const fs::path arguments = directory_.path() / "arguments";
    const fs::path job = directory_.path() / "job";
    // The script writes each argument on its own line, copies stdin to the job file and then
    // prints a request id, so the test can check the argument list and the job bytes separately.
    const std::string lp =
        tool("lp", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + arguments.string() +
                       "'\ncat > '" + job.string() + "'\necho 'request id is Q-1 (1 file(s))'\n");
    // A leading dash, a semicolon, command substitution, quotes, spaces and Chinese text all have
    // to reach lp as the single argument after "-d"; any shell parsing or word splitting would
    // change the argument file.
    const std::string name = "-a;touch x $(id) \"q\" 打印机";
    CUPSTransport channel(name, lp);
    // The display name joins "CUPS" to the queue name with a full-width colon.
    EXPECT_EQ(channel.displayName(), "CUPS：" + name);
    // NUL and 0xFF are included to show the job goes through stdin byte for byte with no text
    // handling.
    const Bytes bytes = {0x00, 0x1B, 0x40, 0x0A, 0xFF};
    channel.send(bytes);
    std::ifstream argumentFile(arguments);
    std::vector<std::string> seen;
    for (std::string line; std::getline(argumentFile, line);) {
        seen.push_back(line);
    }
    // "-o raw" asks CUPS not to filter the job, and the final "-" makes lp read the job from
    // stdin.
    EXPECT_EQ(seen, (std::vector<std::string>{"-d", name, "-o", "raw", "-"}));
    std::ifstream jobFile(job, std::ios::binary);
    const Bytes received((std::istreambuf_iterator<char>(jobFile)),
                         std::istreambuf_iterator<char>());
    EXPECT_EQ(received, bytes);
    channel.close();
    // A second close does not throw.
    channel.close();
    // Closed is closed on every channel, a queue's too.
    const auto closed = errorOf([&] { channel.send(bytes); });
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->kind(), PrinterError::Kind::notConnected);
}

TEST_F(StandInTools, LpFailureMessages) {
    const std::pair<std::string, std::string> cases[] = {
        {"exit 1", "CUPS 打印失败"},
        {"printf ' \\n\\t' >&2; exit 1", "CUPS 打印失败"},
        {"echo 'lp: Error - The printer or class does not exist.' >&2; exit 1",
         "lp: Error - The printer or class does not exist."},
        {"printf '  first\\nsecond \\r\\n\\n' >&2; exit 3", "first\nsecond"},
        // Unicode white space and line breaks too: U+3000, U+2028, U+0085.
        {"printf '\\343\\200\\200\\342\\200\\250 lp: x \\302\\205\\n' >&2; exit 1", "lp: x"},
        {"echo 'request id is Q-1' ; echo warning >&2; exit 0", ""},
    };
    for (const auto& [script, message] : cases) {
        CUPSTransport channel("Q", tool("lp", script));
        const auto error = errorOf([&] { channel.send({0x12, 0x54}); });
        // An empty expected message marks a case where send must not throw at all.
        if (message.empty()) {
            EXPECT_FALSE(error.has_value()) << script;
            continue;
        }
        ASSERT_TRUE(error.has_value()) << script;
        EXPECT_EQ(error->kind(), PrinterError::Kind::commandFailed);
        EXPECT_EQ(error->message(), message);
    }
    // When lp cannot be run, the message names the path and adds the system's error text.
    const auto missing = errorOf([&] { CUPSTransport("Q", "/nonexistent/lp").send({1}); });
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->message(), "无法执行 /nonexistent/lp：No such file or directory");
}

} // namespace
