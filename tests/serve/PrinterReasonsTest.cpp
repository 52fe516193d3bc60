// What a printer's four status bytes (DLE EOT 1 to 4) become as IPP printer-state-reasons, and
// which of them stop a job.

#include "PrinterReasons.h"

#include <gtest/gtest.h>

namespace {

// One row of the table below: the four status-byte replies, the reasons they must map to, and
// whether those conditions stop a job; `what` names the row in any failure message.
struct Case {
    const char* what;
    Bytes replies;
    pappl_preason_t reasons;
    bool stopsAJob;
};

TEST(PrinterReasons, TheStatusBytesBecomeTheReasonsIppKnows) {
    const Case cases[] = {
        /* 0*/ {"ready", {0x12, 0x12, 0x12, 0x12}, PAPPL_PREASON_NONE, false},
        /* 1*/
        {"paper out (stopped at the end)",
         {0x1A, 0x32, 0x12, 0x72},
         PAPPL_PREASON_MEDIA_EMPTY,
         true},
        /* 2*/ {"paper near its end", {0x12, 0x12, 0x12, 0x1E}, PAPPL_PREASON_MEDIA_LOW, false},
        /* 3*/
        {"paper out with the near-end sensor too",
         {0x1A, 0x32, 0x12, 0x7E},
         PAPPL_PREASON_MEDIA_EMPTY,
         true},
        /* 4*/ {"cover open", {0x1A, 0x16, 0x12, 0x12}, PAPPL_PREASON_COVER_OPEN, true},
        /* 5*/ {"offline and nothing else", {0x1A, 0x12, 0x12, 0x12}, PAPPL_PREASON_OFFLINE, true},
        /* 6*/ {"feeding by the button", {0x1A, 0x1A, 0x12, 0x12}, PAPPL_PREASON_NONE, true},
        /* 7*/ {"cutter error", {0x1A, 0x52, 0x1A, 0x12}, PAPPL_PREASON_MEDIA_JAM, true},
        /* 8*/ {"unrecoverable error", {0x1A, 0x52, 0x32, 0x12}, PAPPL_PREASON_OTHER, true},
        /* 9*/
        {"cover open and paper out",
         {0x1A, 0x36, 0x12, 0x72},
         PAPPL_PREASON_COVER_OPEN | PAPPL_PREASON_MEDIA_EMPTY,
         true},
    };
    // Each row is decoded once, and the result is checked three ways.
    for (const Case& c : cases) {
        const PrinterStatus::Conditions conditions = PrinterStatus::decode(c.replies);
        // Reasons are bit flags combined with OR, so case 9 expects cover open and media empty
        // together.
        EXPECT_EQ(PrinterReasons::of(conditions), c.reasons) << c.what;
        // Stopping is judged from the decoded conditions, not from the reasons: case 6 gives no
        // reason yet stops a job.
        EXPECT_EQ(conditions.stopsPrinting(), c.stopsAJob) << c.what;
        // Every reason produced must lie within the fromThePrinter mask, so no bit outside it
        // comes from the status bytes.
        EXPECT_EQ(PrinterReasons::of(conditions) & ~PrinterReasons::fromThePrinter, 0u) << c.what;
    }
}

} // namespace
