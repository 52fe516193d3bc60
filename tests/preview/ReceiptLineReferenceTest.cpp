// The ReceiptLine reference processor's ESC/POS output (tests/fixtures/receiptline) on the
// virtual printer's paper: every document draws with no finding but those its own commands
// call for, its codes read back with zbar, its text with OCR, its cuts where the document puts
// them. And the comparison on the paper that our own output of the same documents is held to:
// it finds no difference between a paper and itself, and names each kind it is shown.

#include "PaperComparison.h"
#include "ReceiptLineFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using PaperComparison::Cut;
using ReceiptLineFixtures::Fixture;

/// What each document's paper must show whatever the width.
struct Expected {
    std::vector<std::string> codes; ///< what zbar reads, band by band, top to bottom
    std::vector<Cut::Kind> cuts;
    std::vector<std::string> findings; ///< English notes
};

const std::map<std::string, Expected>& expectations() {
    // Every document ends with a half cut of its own (the processor's closing GS V 66 0);
    // "=" adds one where it stands. The receipt opens the cash drawer, which no paper shows.
    static const std::map<std::string, Expected> expected = {
        {"barcodes",
         {{"CODE-128 QZ-2026-0042", "EAN-13 4901234567894", "CODE-128 12345678"},
          {Cut::Kind::half},
          {}}},
        {"borders", {{}, {Cut::Kind::half, Cut::Kind::half}, {}}},
        {"chinese", {{}, {Cut::Kind::half, Cut::Kind::half}, {}}},
        {"columns", {{}, {Cut::Kind::half}, {}}},
        {"decorations", {{}, {Cut::Kind::half}, {}}},
        {"image", {{}, {Cut::Kind::half}, {}}},
        // The processor gives a QR code no quiet zone: the two touch, one band of dots.
        {"qrcode",
         {{"QR-Code QZ 2026\nQR-Code https://example.com/r/0042"}, {Cut::Kind::half}, {}}},
        // The drawer's marker sits on the first cut's label.
        {"receipt", {{}, {Cut::Kind::covered, Cut::Kind::half}, {"Cash drawer pulse (not drawn)"}}},
    };
    return expected;
}

class ReferenceOutput : public ::testing::TestWithParam<Fixture> {};

TEST_P(ReferenceOutput, DrawsItsRowsCodesAndCutsWithNoOtherFinding) {
    const Fixture& fixture = GetParam();
    ASSERT_TRUE(expectations().contains(fixture.name)) << "a document without expectations";
    const Expected& expected = expectations().at(fixture.name);
    const PaperComparison::Reading reading =
        PaperComparison::read(fixture.reference, fixture.paperWidth);

    EXPECT_EQ(reading.paper.width(), fixture.paperWidth);
    EXPECT_EQ(reading.findings, expected.findings);
    EXPECT_EQ(reading.findingCount, expected.findings.size());
    std::vector<std::string> codes;
    int printBands = 0;
    for (const PaperComparison::Band& band : reading.bands) {
        if (band.code.empty()) {
            ++printBands;
        } else {
            codes.push_back(band.code);
        }
    }
    EXPECT_EQ(codes, expected.codes);
    EXPECT_GT(printBands, 0);
    std::vector<Cut::Kind> cuts;
    for (const Cut& cut : reading.cuts) {
        cuts.push_back(cut.kind);
    }
    EXPECT_EQ(cuts, expected.cuts);
    // Nothing prints after the last cut: the processor's last line is an empty one.
    ASSERT_FALSE(reading.cuts.empty());
    EXPECT_LT(reading.bands.back().bottom, reading.cuts.back().row);
}

TEST_P(ReferenceOutput, IsTheSameOnPaperAsItself) {
    const Fixture& fixture = GetParam();
    EXPECT_TRUE(PaperComparison::samePaper(fixture.reference, fixture.reference,
                                           {.paperWidth = fixture.paperWidth}));
}

INSTANTIATE_TEST_SUITE_P(ReceiptLine, ReferenceOutput,
                         ::testing::ValuesIn(ReceiptLineFixtures::all()), [](const auto& testCase) {
                             return ReceiptLineFixtures::testName(testCase.param);
                         });

/// The reference output of document `name` for `paperWidth`.
Bytes reference(const std::string& name, int paperWidth = 384) {
    for (const Fixture& fixture : ReceiptLineFixtures::all()) {
        if (fixture.name == name && fixture.paperWidth == paperWidth) {
            return fixture.reference;
        }
    }
    ADD_FAILURE() << "no fixture " << name;
    return {};
}

std::string withoutSpaces(std::string text) {
    std::erase_if(text, [](char c) { return c == ' ' || c == '/'; });
    return text;
}

TEST(ReceiptLineText, ReadsBackByOcrInEnglishAndChinese) {
    if (!PaperComparison::canOcr()) {
        GTEST_SKIP() << "tesseract with chi_sim is not installed";
    }
    struct Case {
        const char* document;
        std::vector<std::string> words; ///< without spaces; words OCR reads reliably
    };
    for (const Case& row :
         {Case{"receipt",
               {"QZMarket", "1-2-3ExampleStreet", "Mineralwater", "TOTAL", "CHANGE", "Thankyou!"}},
          Case{"chinese",
               {"快乐超市", "北京市海淀区示例路", "苹果", "面包", "现金", "谢谢惠顾"}}}) {
        const PaperComparison::Reading reading =
            PaperComparison::read(reference(row.document), 384);
        const std::string text =
            withoutSpaces(PaperComparison::ocr(reading.paper, 0, reading.paper.height()));
        for (const std::string& word : row.words) {
            EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
        }
    }
}

/// `job` with the first `from` replaced by `to`.
Bytes replaced(Bytes job, const std::string& from, const std::string& to) {
    const auto at = std::search(job.begin(), job.end(), from.begin(), from.end());
    EXPECT_NE(at, job.end()) << from;
    if (at == job.end()) {
        return job;
    }
    const auto offset = at - job.begin();
    job.erase(at, at + static_cast<std::ptrdiff_t>(from.size()));
    job.insert(job.begin() + offset, to.begin(), to.end());
    return job;
}

/// `job` with its first GS 8 L command (raster graphics stored) replaced by its second.
Bytes firstGraphicsAsSecond(const Bytes& job) {
    const std::string start = "\x1d\x38L";
    std::vector<std::size_t> at;
    for (auto it = job.begin();
         (it = std::search(it, job.end(), start.begin(), start.end())) != job.end(); ++it) {
        at.push_back(static_cast<std::size_t>(it - job.begin()));
    }
    EXPECT_EQ(at.size(), 2u);
    if (at.size() != 2) {
        return job;
    }
    auto end = [&](std::size_t position) {
        return static_cast<std::ptrdiff_t>(
            position + 7 + (job[position + 3] | job[position + 4] << 8 | job[position + 5] << 16));
    };
    Bytes changed(job.begin(), job.begin() + static_cast<std::ptrdiff_t>(at[0]));
    changed.insert(changed.end(), job.begin() + static_cast<std::ptrdiff_t>(at[1]),
                   job.begin() + end(at[1]));
    changed.insert(changed.end(), job.begin() + end(at[0]), job.end());
    return changed;
}

struct ChangeCase {
    const char* name;
    const char* document;
    Bytes (*change)(const Bytes&);
    std::vector<std::string> parts; ///< of each difference found, in order
    bool ocr = false;               ///< read differing bands by OCR (a second or so each)
};

void PrintTo(const ChangeCase& row, std::ostream* out) {
    *out << row.name;
}

class PaperDifference : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(PaperDifference, IsFoundAndNamed) {
    const ChangeCase& row = GetParam();
    const Bytes original = reference(row.document);
    const std::vector<std::string> found = PaperComparison::differences(
        original, row.change(original), {.readDifferingBands = row.ocr});
    ASSERT_EQ(found.size(), row.parts.size()) << ::testing::PrintToString(found);
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_NE(found[i].find(row.parts[i]), std::string::npos) << found[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReceiptLine, PaperDifference,
    ::testing::Values(
        // Another price: OCR says what the differing band reads.
        ChangeCase{"OtherText",
                   "receipt",
                   [](const Bytes& job) { return replaced(job, "6.00", "9.00"); },
                   {"Band 5 (rows 121-138 in the reference, 121-138 in ours): its dots differ in "
                    "55 of 573 places; it reads \"Coffee"},
                   true},
        // The title's line 12 dots further right (ESC \ 84 becomes ESC \ 96).
        ChangeCase{"MovedText",
                   "receipt",
                   [](const Bytes& job) { return replaced(job, "\x1b\\T", "\x1b\\`"); },
                   {"Band 1 (rows 3-45 in the reference, 3-45 in ours): lies 12 dots further "
                    "right in ours"}},
        // Six dots fed before the first rule: one difference, though every band below moves.
        ChangeCase{"ExtraFeed",
                   "receipt",
                   [](const Bytes& job) { return replaced(job, "5678\n", "5678\n\x1bJ\x06"); },
                   {"the blank rows above it are"}},
        ChangeCase{"OtherQrCode",
                   "qrcode",
                   firstGraphicsAsSecond,
                   {"Band 2 (rows 24-237 in the reference, 24-150 in ours): 213 rows high",
                    "zbar reads \"QR-Code QZ 2026\nQR-Code https://example.com/r/0042\" in the "
                    "reference, \"QR-Code QZ 2026\nQR-Code QZ 2026\" in ours"}},
        ChangeCase{"OtherBarcode",
                   "barcodes",
                   [](const Bytes& job) { return replaced(job, "490123456789", "490123456788"); },
                   {"zbar reads \"EAN-13 4901234567894\" in the reference, \"EAN-13 "
                    "4901234567887\" in ours",
                    "Band 4"}},
        // Without its cut the paper ends with the processor's empty last line.
        ChangeCase{"NoCut",
                   "barcodes",
                   [](const Bytes& job) { return replaced(job, std::string("\x1dVB\x00", 4), ""); },
                   {"The reference has 1 cuts, ours 0",
                    "The paper runs on 0 rows after its last print in the reference, 24 in ours"}},
        ChangeCase{"FullCut",
                   "barcodes",
                   [](const Bytes& job) {
                       return replaced(job, std::string("\x1dVB\x00", 4),
                                       std::string("\x1dVA\x00", 4));
                   },
                   {"Cut 1 (row 283 in the reference, 283 in ours): a half cut in the reference, "
                    "a full cut in ours"}},
        ChangeCase{"Finding",
                   "columns",
                   [](const Bytes& job) { return replaced(job, "far too", "far\x1b\x99too"); },
                   {"its dots differ", "A finding only in ours: Unknown ESC command"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
