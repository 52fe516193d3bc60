// End to end on real parts, all on loopback: a private CUPS scheduler adds the service's printer
// driverless (`lpadmin -m everywhere`), `lp` prints a PDF with a line of text and a QR code, the
// scheduler's own filters turn it into raster, and the job reaches a loopback test printer as
// ESC/POS raster whose paper (drawn by the preview) OCRs to the text and whose QR code decodes.

#include "CupsRig.h"
#include "NormalPrint.h"
#include "PreviewTestSupport.h"
#include "ProgramRun.h"
#include "ServeRig.h"
#include "TemporaryDirectory.h"
#include "TestPrinter.h"

#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

namespace {

const std::string line = "QZ Printer 58mm";
const std::string link = "https://example.org/r/2042";

/// The QR code as this program's virtual printer draws it: black modules, white around them.
QImage qrCode() {
    const VirtualPrinter::Paper paper =
        PreviewTestSupport::render(NormalPrint::printQR(link, 4, 2, 1));
    QRect box;
    for (int y = 0; y < paper.image.height(); ++y) {
        for (int x = 0; x < paper.image.width(); ++x) {
            if (PreviewTestSupport::isBlack(paper.image.pixel(x, y))) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return paper.image.copy(box);
}

/// A receipt-sized PDF (48 x 60 mm): the line of text, the QR code below it.
void writeReceiptPdf(const std::string& path) {
    QPdfWriter pdf(QString::fromStdString(path));
    pdf.setPageSize(QPageSize(QSizeF(48, 60), QPageSize::Millimeter));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setResolution(203);
    QPainter painter(&pdf);
    QFont font("DejaVu Sans");
    font.setPixelSize(34); // 4 mm capitals
    painter.setFont(font);
    painter.drawText(QRect(0, 20, 384, 48), Qt::AlignCenter, QString::fromStdString(line));
    const QImage code = qrCode();
    // Whole dots a module: the printer draws them as they were.
    painter.drawImage(QPoint((384 - code.width()) / 2, 100), code);
    painter.end();
}

std::string withoutSpaces(std::string text) {
    std::erase_if(text, [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
    return text;
}

TEST(ServeEndToEnd, APdfFromCupsArrivesAsRasterThatReadsBack) {
    for (const char* tool : {"/usr/lib/cups/filter/gstoraster", "/usr/lib/cups/filter/rastertopwg",
                             "/usr/bin/tesseract", "/usr/bin/zbarimg"}) {
        ASSERT_TRUE(std::filesystem::exists(tool))
            << tool << " is missing (scripts/install-deps.sh --tests installs it)";
    }
    PreviewTestSupport::ensureGuiApplication();
    CupsRig cups;
    TcpTestPrinter printer;
    ServeRig serve("tcp:" + printer.hostOption());
    cups.addEverywhereQueue("Counter", serve.printerURI());

    TemporaryDirectory folder;
    const std::string pdf = (folder.path() / "receipt.pdf").string();
    writeReceiptPdf(pdf);
    const ProgramRun lp = CupsRig::runTool("/usr/bin/lp", {"-d", "Counter", pdf});
    ASSERT_EQ(lp.status, 0) << lp.err;

    const std::optional<Bytes> job = printer.waitForPrintedJob();
    ASSERT_TRUE(job) << serve.log();
    cups.waitForOutput("Counter"); // the scheduler's job has ended too
    const Bytes printed = withoutLeadingStatusRequests(*job);
    // ESC @, then raster bands only, then the cut.
    ASSERT_GT(printed.size(), 8u);
    EXPECT_EQ(Bytes(printed.begin(), printed.begin() + 5), (Bytes{0x1B, 0x40, 0x1D, 0x76, 0x30}));
    const VirtualPrinter::Paper paper = PreviewTestSupport::render(printed);
    EXPECT_EQ(paper.findingCount, 0u);
    EXPECT_EQ(PreviewTestSupport::zbarDecode(paper.image, "qrcode"), link);

    // Tesseract reads a line best with some white around it; the receipt starts at its first
    // printed dot.
    QImage margined(paper.image.width() + 80, paper.image.height() + 80, QImage::Format_RGB32);
    margined.fill(Qt::white);
    {
        QPainter painter(&margined);
        painter.drawImage(40, 40, paper.image);
    }
    const std::string picture = (folder.path() / "paper.png").string();
    ASSERT_TRUE(margined.save(QString::fromStdString(picture), "PNG"));
    // One thread: tesseract's OpenMP workers spin for minutes on a loaded machine.
    const ProgramRun ocr =
        runProgram("/usr/bin/tesseract", {picture, "-", "-l", "eng", "--psm", "6"},
                   {{"OMP_THREAD_LIMIT", "1"}});
    ASSERT_EQ(ocr.status, 0) << ocr.err;
    EXPECT_NE(withoutSpaces(ocr.out).find(withoutSpaces(line)), std::string::npos) << ocr.out;
}

} // namespace
