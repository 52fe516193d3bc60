// Barcodes and QR codes on the virtual printer's paper, read back by zbar, a decoder from
// outside this project.

#include "DataUtils.h"
#include "NormalPrint.h"
#include "PreviewTestSupport.h"
#include "PrintJobs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using PreviewTestSupport::render;
using PreviewTestSupport::zbarDecode;

// Returns the bytes DataUtils::bytes makes from the text as a std::string, so they compare
// directly with the string zbarDecode returns for a symbol.
std::string gb18030(const std::string& text) {
    const Bytes bytes = DataUtils::bytes(text);
    return {bytes.begin(), bytes.end()};
}

// The receipt job carries its text in a QR code. What zbar reads back must be the encoded bytes of
// that text, not the UTF-8 bytes the literals hold, so a wrong encoding fails here as surely as a
// bad symbol.
TEST(BarcodeRoundTrip, ReceiptQrCodeReadsBackAsTheReceiptTextInGb18030) {
    for (const std::string text :
         {"QZ Printer macOS\n串口 / USB HID / CUPS\n系统打印测试", "小票：拿铁 x2 ￥36.00"}) {
        const VirtualPrinter::Paper paper =
            render(PrintJobs::textJob(PrintJobs::TextJobKind::receipt, text));
        EXPECT_EQ(zbarDecode(paper.image, "qrcode"), gb18030(text)) << text;
    }
}

// One row of the parameterized test. The name labels the test, type is handed to printBarcode as
// the barcode type, and content is what gets printed.
struct BarcodeCase {
    const char* name;
    std::int64_t type;
    std::string content;
    std::string decoded; ///< what zbar reports (UPC-A and UPC-E as the equivalent EAN-13)
};

// GoogleTest calls this to show a parameter in test output; printing only the name keeps failure
// messages short.
void PrintTo(const BarcodeCase& row, std::ostream* out) {
    *out << row.name;
}

class NineBarcodeTypes : public ::testing::TestWithParam<BarcodeCase> {};

TEST_P(NineBarcodeTypes, ReadBackWithTheirContent) {
    const BarcodeCase& row = GetParam();
    const Bytes job = NormalPrint::printBarcode(row.content, 2, 80, row.type, 2, 2);
    // Rendered on 576-dot paper. The row also fails if the printer reports any finding, such as a
    // symbol too wide for the paper.
    const VirtualPrinter::Paper paper = render(job, 576);
    EXPECT_EQ(paper.findingCount, 0u);
    EXPECT_EQ(zbarDecode(paper.image), row.decoded);
}

// Rows name their tests, e.g. Preview/NineBarcodeTypes.ReadBackWithTheirContent/UpcA. Decoded
// values can differ from content: UPC-A 01234567890 gains check digit 5 and a leading 0 to read as
// EAN-13 0012345678905, EAN-13 690123456789 gains check digit 2, and the leading {B of the Code
// 128 content is not read back.
INSTANTIATE_TEST_SUITE_P(
    Preview, NineBarcodeTypes,
    ::testing::Values(BarcodeCase{"UpcA", 1, "01234567890", "0012345678905"},
                      BarcodeCase{"UpcE", 2, "0123456", "0012345000065"},
                      BarcodeCase{"Ean13", 3, "690123456789", "6901234567892"},
                      BarcodeCase{"Ean8", 4, "1234567", "12345670"},
                      BarcodeCase{"Code39", 5, "QZ20261030001", "QZ20261030001"},
                      BarcodeCase{"Itf", 6, "1234567890", "1234567890"},
                      BarcodeCase{"Codabar", 7, "A12345B", "A12345B"},
                      BarcodeCase{"Code93", 8, "QZ20261030001", "QZ20261030001"},
                      BarcodeCase{"Code128", 9, "{BQZ20261030001", "QZ20261030001"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(BarcodeRoundTrip, Code39SampleReadsBackWhereverItFitsThePaper) {
    const std::string sample(PrinterPresets::sampleBarcode);
    // 194 modules: one dot each fits 58 mm paper, two dots fit 80 mm.
    for (const auto& [module, paperWidth] : {std::pair{1, 384}, std::pair{2, 576}}) {
        const VirtualPrinter::Paper paper =
            render(NormalPrint::printBarcode(sample, module, 100, 5, 2, 1), paperWidth);
        EXPECT_EQ(paper.findingCount, 0u);
        EXPECT_EQ(zbarDecode(paper.image, "code39"), sample) << module;
    }
    // The receipt's sample (three dots a module) is 582 dots wide: wider than either paper.
    for (const int paperWidth : {384, 576}) {
        const VirtualPrinter::Paper paper =
            render(NormalPrint::printBarcode(sample, 3, 100, 5, 2, 1), paperWidth);
        // ASSERT rather than EXPECT, so findings[0] below exists.
        ASSERT_EQ(paper.findingCount, 1u);
        EXPECT_NE(paper.findings[0].note.chinese().find("超出纸宽"), std::string::npos);
        // The clipped symbol must not decode at all.
        EXPECT_EQ(zbarDecode(paper.image, "code39"), "");
    }
}

// A CPCL label job carries both a Code 128 of the sample barcode and a QR code of the text. Both
// are read back from the same image, for ASCII and for Chinese text.
TEST(BarcodeRoundTrip, CpclLabelCode128AndQrCodeReadBack) {
    for (const std::string text : {"abc", "中文标签"}) {
        const VirtualPrinter::Paper paper =
            render(PrintJobs::textJob(PrintJobs::TextJobKind::cpcl, text));
        EXPECT_EQ(paper.findingCount, 0u);
        EXPECT_EQ(zbarDecode(paper.image, "code128"), PrinterPresets::sampleBarcode);
        EXPECT_EQ(zbarDecode(paper.image, "qrcode"), gb18030(text));
    }
}

TEST(BarcodeRoundTrip, QrCodeHonoursModuleSizeAndErrorCorrection) {
    // Level H needs more modules than level L for the same data.
    const Bytes low = NormalPrint::printQR("QZ20261030001 QZ20261030001", 4, 1, 1);
    const Bytes high = NormalPrint::printQR("QZ20261030001 QZ20261030001", 4, 4, 1);
    const VirtualPrinter::Paper lowPaper = render(low);
    const VirtualPrinter::Paper highPaper = render(high);
    EXPECT_EQ(zbarDecode(lowPaper.image, "qrcode"), "QZ20261030001 QZ20261030001");
    EXPECT_EQ(zbarDecode(highPaper.image, "qrcode"), "QZ20261030001 QZ20261030001");
    // Paper length is the symbol (a multiple of 4 dots) plus the 30-dot line feed.
    EXPECT_EQ((lowPaper.image.height() - 30) % 4, 0);
    // The data and module size are the same, so the extra modules of the level-H symbol make the
    // paper taller.
    EXPECT_LT(lowPaper.image.height(), highPaper.image.height());
}

} // namespace
