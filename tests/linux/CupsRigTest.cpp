#include "CupsRig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>

// The rig is what every CUPS test stands on: a raw job must reach the queue's file unchanged,
// including bytes a filter might interpret (1F 8B starts a gzip stream, 04 is ^D, 1B is ESC).
TEST(CupsRig, rawJobArrivesByteForByte) {
    CupsRig rig;
    rig.addQueue("Capture");
    Bytes everyValue(256);
    std::iota(everyValue.begin(), everyValue.end(), 0);
    Bytes gzipMagic = {0x1F, 0x8B, 0x08, 0x00, 0x1B, 0x40, 0x04};

    for (const Bytes& job : {everyValue, gzipMagic}) {
        const auto result =
            CupsRig::runTool("/usr/bin/lp", {"-d", "Capture", "-o", "raw", "-"}, job);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(rig.waitForOutput("Capture"), job);
    }
    EXPECT_EQ(rig.jobCount("Capture"), 2u);
}

TEST(CupsRig, pointsThisProcessAtItsSchedulerAndReportsQueueStates) {
    const char* before = std::getenv("CUPS_SERVER");
    const std::string previous = before ? before : "";
    {
        CupsRig rig;
        EXPECT_EQ(std::getenv("CUPS_SERVER"), rig.server());
        EXPECT_EQ(std::getenv("LPDEST"), nullptr);
        rig.addQueue("Idle");
        rig.addQueue("Off", false);
        rig.addQueue("Closed", true, false);
        rig.setDefault("Idle");

        const auto status = CupsRig::runTool("/usr/bin/lpstat", {"-p", "-d"});
        EXPECT_NE(status.out.find("printer Idle is idle."), std::string::npos);
        EXPECT_NE(status.out.find("printer Off disabled since"), std::string::npos);
        EXPECT_NE(status.out.find("system default destination: Idle"), std::string::npos);

        const auto refused =
            CupsRig::runTool("/usr/bin/lp", {"-d", "Closed", "-o", "raw", "-"}, Bytes{'x'});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("is not accepting jobs"), std::string::npos);

        rig.stop();
        const auto down = CupsRig::runTool("/usr/bin/lpstat", {"-r"});
        EXPECT_NE(down.out.find("scheduler is not running"), std::string::npos);
    }
    const char* after = std::getenv("CUPS_SERVER");
    EXPECT_EQ(after ? after : "", previous);
}

// Parallel test processes each start their own rig; two in one process must not collide either.
TEST(CupsRig, twoRigsAreIndependent) {
    CupsRig first;
    first.addQueue("Q");
    std::string firstServer = first.server();
    CupsRig second;
    second.addQueue("Q");
    EXPECT_NE(firstServer, second.server());
    const auto result = CupsRig::runTool("/usr/bin/lp", {"-d", "Q", "-o", "raw", "-"},
                                         Bytes{'a', 'b'}, {{"CUPS_SERVER", firstServer}});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(first.waitForOutput("Q"), (Bytes{'a', 'b'}));
    EXPECT_TRUE(second.waitForOutput("Q").empty());
}
