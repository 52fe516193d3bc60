#include "PrinterStatus.h"
#include "CommandsTestSupport.h"

#include <gtest/gtest.h>

namespace {

using PrinterStatus::Conditions;

Conditions with(std::initializer_list<bool Conditions::*> flags) {
    Conditions conditions;
    for (auto flag : flags) {
        conditions.*flag = true;
    }
    return conditions;
}

struct DecodeCase {
    std::string name;
    Bytes replies; // to DLE EOT 1, 2, 3, 4
    Conditions expected;
    bool stopsPrinting;
    std::string lines;
};

class PrinterStatusDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PrinterStatusDecode, NamesTheConditionsTheBitsReport) {
    const DecodeCase& test = GetParam();
    const Conditions conditions = PrinterStatus::decode(test.replies);
    EXPECT_EQ(conditions, test.expected);
    EXPECT_EQ(conditions.stopsPrinting(), test.stopsPrinting);
    EXPECT_EQ(PrinterStatus::describe(conditions), test.lines);
}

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

TEST(PrinterStatus, RequestsAreDleEotOneToFour) {
    EXPECT_EQ(PrinterStatus::request(1), (Bytes{0x10, 0x04, 0x01}));
    EXPECT_EQ(PrinterStatus::request(4), (Bytes{0x10, 0x04, 0x04}));
    EXPECT_TRUE(CommandsTestSupport::failsWithInvalidArgument([] { PrinterStatus::request(0); },
                                                              "状态查询只有 1 到 4"));
    EXPECT_TRUE(CommandsTestSupport::failsWithInvalidArgument([] { PrinterStatus::request(5); },
                                                              "状态查询只有 1 到 4"));
}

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

} // namespace
