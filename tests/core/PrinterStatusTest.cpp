/*
 * Tests PrinterStatus end to end. request builds DLE EOT n for n from 1 to 4, and decode turns the
 * four replies into a Conditions set of flags, which stopsPrinting, describe and json report.
 * replies builds the bytes a printer in given conditions would answer, and decode must read every
 * combination back unchanged. Malformed replies must fail with readFailed naming the bytes in hex,
 * and RequestScanner is fed a stream one byte at a time.
 */
#include "PrinterStatus.h"
#include "CommandsTestSupport.h"

#include <gtest/gtest.h>

namespace {

using PrinterStatus::ConditionName;
using PrinterStatus::Conditions;

// Sets only the listed bool members through member pointers. The Ready case expecting {} shows a
// default Conditions has every flag false.
Conditions with(std::initializer_list<bool Conditions::*> flags) {
    Conditions conditions;
    for (auto flag : flags) {
        conditions.*flag = true;
    }
    return conditions;
}

// replies holds the four bytes in request order. lines is the describe text, one name per line
// with a trailing newline each.
struct DecodeCase {
    std::string name;
    Bytes replies; // to DLE EOT 1, 2, 3, 4
    Conditions expected;
    bool stopsPrinting;
    std::string lines;
};

class PrinterStatusDecode : public ::testing::TestWithParam<DecodeCase> {};

// All three checks run on the same decoded replies, so decode, stopsPrinting and describe must
// agree case by case.
TEST_P(PrinterStatusDecode, NamesTheConditionsTheBitsReport) {
    const DecodeCase& test = GetParam();
    const Conditions conditions = PrinterStatus::decode(test.replies);
    EXPECT_EQ(conditions, test.expected);
    EXPECT_EQ(conditions.stopsPrinting(), test.stopsPrinting);
    EXPECT_EQ(PrinterStatus::describe(conditions), test.lines);
}

// Each reply rests at 0x12, and a case adds bits to it. For example, 0x1A adds 0x08 (offline in
// the first byte, paperFedByButton in the second, cutterError in the third), and 0x32 adds 0x20
// (paperOut in the second and fourth bytes). Here only Ready and the near-end cases leave
// stopsPrinting false.
INSTANTIATE_TEST_SUITE_P(
    Replies, PrinterStatusDecode,
    ::testing::Values(
        DecodeCase{"Ready", {0x12, 0x12, 0x12, 0x12}, {}, false, "就绪\n"},
        // The drawer pin (bit 2 of the first byte) and the undefined bit 2 of the error cause
        // mean nothing here.
        DecodeCase{"ReadyWithDrawerPinHigh", {0x16, 0x12, 0x16, 0x12}, {}, false, "就绪\n"},
        DecodeCase{
            "Offline", {0x1A, 0x12, 0x12, 0x12}, with({&Conditions::offline}), true, "离线\n"},
        DecodeCase{"CoverOpen",
                   {0x1A, 0x16, 0x12, 0x12},
                   with({&Conditions::offline, &Conditions::coverOpen}),
                   true,
                   "离线\n开盖\n"},
        DecodeCase{"FeedButton",
                   {0x1A, 0x1A, 0x12, 0x12},
                   with({&Conditions::offline, &Conditions::paperFedByButton}),
                   true,
                   "离线\n按键走纸\n"},
        DecodeCase{"Error", {0x12, 0x52, 0x12, 0x12}, with({&Conditions::error}), true, "出错\n"},
        DecodeCase{"PaperNearEndBothBits",
                   {0x12, 0x12, 0x12, 0x1E},
                   with({&Conditions::paperNearEnd}),
                   false,
                   "纸将尽\n"},
        DecodeCase{"PaperNearEndSecondSensor",
                   {0x12, 0x12, 0x12, 0x1A},
                   with({&Conditions::paperNearEnd}),
                   false,
                   "纸将尽\n"},
        DecodeCase{"PaperOut",
                   {0x1A, 0x32, 0x12, 0x7E},
                   with({&Conditions::offline, &Conditions::paperNearEnd, &Conditions::paperOut}),
                   true,
                   "离线\n纸将尽\n缺纸\n"},
        DecodeCase{"PaperEndSensorOnly",
                   {0x12, 0x12, 0x12, 0x32},
                   with({&Conditions::paperOut}),
                   true,
                   "缺纸\n"},
        DecodeCase{"StoppedAtPaperEnd",
                   {0x12, 0x32, 0x12, 0x12},
                   with({&Conditions::paperOut}),
                   true,
                   "缺纸\n"},
        DecodeCase{"CutterError",
                   {0x1A, 0x52, 0x1A, 0x12},
                   with({&Conditions::offline, &Conditions::error, &Conditions::cutterError}),
                   true,
                   "离线\n出错\n切刀错误\n"},
        DecodeCase{"UnrecoverableError",
                   {0x12, 0x12, 0x32, 0x12},
                   with({&Conditions::unrecoverableError}),
                   true,
                   "不可恢复错误\n"},
        DecodeCase{"AutoRecoverableError",
                   {0x12, 0x12, 0x52, 0x12},
                   with({&Conditions::autoRecoverableError}),
                   true,
                   "可自动恢复错误\n"},
        DecodeCase{
            "Everything",
            {0x1E, 0x7E, 0x7E, 0x7E},
            with({&Conditions::offline, &Conditions::coverOpen, &Conditions::paperFedByButton,
                  &Conditions::error, &Conditions::paperNearEnd, &Conditions::paperOut,
                  &Conditions::cutterError, &Conditions::unrecoverableError,
                  &Conditions::autoRecoverableError}),
            true,
            "离线\n开盖\n按键走纸\n出错\n纸将尽\n缺纸\n切刀错误\n不可恢复错误\n可自动恢复错误\n"}),
    CommandsTestSupport::CaseName());

// 0x13 differs from 0x12 only in bit 0, so that bit is also fixed. The message embeds hexString of
// every byte given, even for an empty reply.
TEST(PrinterStatus, RepliesThatAreNoStatusBytesAreRefused) {
    // Fixed bits wrong (an echo of the request, a zero byte of a padded report, bit 7 set), or
    // the wrong number of bytes.
    for (const Bytes& replies :
         {Bytes{0x10, 0x12, 0x12, 0x12}, Bytes{0x12, 0x00, 0x12, 0x12},
          Bytes{0x12, 0x12, 0x92, 0x12}, Bytes{0x12, 0x12, 0x12, 0x13}, Bytes{0x12, 0x12, 0x12},
          Bytes{0x12, 0x12, 0x12, 0x12, 0x12}, Bytes{}}) {
        EXPECT_TRUE(CommandsTestSupport::failsWith(
            [&] { PrinterStatus::decode(replies); },
            PrinterError::readFailed("打印机的状态回复无效：" + DataUtils::hexString(replies))))
            << DataUtils::hexString(replies);
    }
}

// 0 and 5 bracket the valid range 1 to 4, and both get the same message.
TEST(PrinterStatus, RequestsAreDleEotOneToFour) {
    EXPECT_EQ(PrinterStatus::request(1), (Bytes{0x10, 0x04, 0x01}));
    EXPECT_EQ(PrinterStatus::request(4), (Bytes{0x10, 0x04, 0x04}));
    EXPECT_TRUE(CommandsTestSupport::failsWithInvalidArgument([] { PrinterStatus::request(0); },
                                                              "状态查询只有 1 到 4"));
    EXPECT_TRUE(CommandsTestSupport::failsWithInvalidArgument([] { PrinterStatus::request(5); },
                                                              "状态查询只有 1 到 4"));
}

// ready is true for the near-end reply, which does not stop printing, and false for paper-out.
// reply is the raw bytes in hex and always comes last.
TEST(PrinterStatus, JsonHasEveryConditionReadinessAndTheRawReplies) {
    const Bytes replies{0x12, 0x12, 0x12, 0x1E};
    EXPECT_EQ(PrinterStatus::json(PrinterStatus::decode(replies), replies),
              "{\"offline\":false,\"coverOpen\":false,\"paperFedByButton\":false,\"error\":false,"
              "\"paperNearEnd\":true,\"paperOut\":false,\"cutterError\":false,"
              "\"unrecoverableError\":false,\"autoRecoverableError\":false,\"ready\":true,"
              "\"reply\":\"12 12 12 1E\"}");
    const Bytes out{0x1A, 0x32, 0x12, 0x7E};
    const std::string json = PrinterStatus::json(PrinterStatus::decode(out), out);
    EXPECT_NE(json.find("\"paperOut\":true"), std::string::npos);
    EXPECT_NE(json.find("\"ready\":false,\"reply\":\"1A 32 12 7E\"}"), std::string::npos);
}

// Every combination of the nine conditions, as a printer in them answers, reads back as itself.
TEST(PrinterStatus, RepliesReadBackAsTheConditionsTheyWereMadeFor) {
    const std::vector<ConditionName>& names = PrinterStatus::conditionNames;
    // Bit i of combination sets the i-th named flag; for example, combination 5 (binary 101) sets
    // the first and third. The round trip needs replies to encode each flag so that decode can
    // recover it.
    for (unsigned combination = 0; combination < (1u << names.size()); ++combination) {
        Conditions conditions;
        for (std::size_t i = 0; i < names.size(); ++i) {
            conditions.*names[i].flag = (combination >> i & 1u) != 0;
        }
        EXPECT_EQ(PrinterStatus::decode(PrinterStatus::replies(conditions)), conditions)
            << combination;
    }
    // The states a ready, a paper-out and a cover-open printer report, byte for byte.
    EXPECT_EQ(PrinterStatus::replies({}), (Bytes{0x12, 0x12, 0x12, 0x12}));
    // These are the same bytes the PaperOut decode case reads.
    EXPECT_EQ(PrinterStatus::replies(
                  with({&Conditions::offline, &Conditions::paperNearEnd, &Conditions::paperOut})),
              (Bytes{0x1A, 0x32, 0x12, 0x7E}));
    EXPECT_EQ(PrinterStatus::replies(with({&Conditions::offline, &Conditions::coverOpen})),
              (Bytes{0x1A, 0x16, 0x12, 0x12}));
}

// The requests a stream holds, fed a byte at a time: which byte completes which, and whether
// the stream so far holds nothing else.
TEST(PrinterStatus, TheScannerFindsRequestsAnywhereInAStream) {
    // completes gives, per byte, the request number 1 to 4 that byte finishes, or 0.
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<int> completes; // per byte
        std::vector<bool> partOfRequest;
    };
    const Case cases[] = {
        {"two requests",
         {0x10, 0x04, 0x01, 0x10, 0x04, 0x04},
         {0, 0, 1, 0, 0, 4},
         {true, true, true, true, true, true}},
        {"after job bytes", {0x41, 0x10, 0x04, 0x02}, {0, 0, 0, 2}, {false, true, true, true}},
        {"no such request", {0x10, 0x04, 0x05}, {0, 0, 0}, {true, true, false}},
        {"another DLE command", {0x10, 0x14, 0x01}, {0, 0, 0}, {true, false, false}},
        // A DLE that breaks a request off starts the next one, but the stream holds more than
        // requests from there on.
        {"broken off", {0x10, 0x10, 0x04, 0x03}, {0, 0, 0, 3}, {true, false, true, true}},
    };
    // Each row gets a fresh scanner, since it keeps state across feed calls. partOfRequest is
    // judged per byte: in "after job bytes" the 0x41 is false and the DLE EOT 2 bytes after it are
    // true.
    for (const Case& row : cases) {
        PrinterStatus::RequestScanner scanner;
        for (std::size_t i = 0; i < row.stream.size(); ++i) {
            const PrinterStatus::RequestScanner::Step step = scanner.feed(row.stream[i]);
            EXPECT_EQ(step.completes, row.completes[i]) << row.name << " byte " << i;
            EXPECT_EQ(step.partOfRequest, row.partOfRequest[i]) << row.name << " byte " << i;
        }
    }
}

} // namespace
