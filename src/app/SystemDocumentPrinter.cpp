#include "SystemDocumentPrinter.h"

#include "GuiApplicationScope.h"
#include "PrinterError.h"

#include <QFont>
#include <QFontDatabase>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextLayout>
#include <QTextOption>

#include <cups/cups.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace SystemDocumentPrinter {
namespace {

constexpr double pageWidth = 280;
constexpr double margin = 10;
constexpr double fontPointSize = 10;
const char* const preferredFamily = "Songti SC";
constexpr Phrase notSubmitted{"系统打印任务未能提交",
                              "The system print job could not be submitted"};
constexpr Phrase printerNotFound{"找不到系统打印机：{0}", "System printer not found: {0}"};

QFont textFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(QLatin1String(preferredFamily))) {
        font.setFamilies({QString::fromLatin1(preferredFamily)});
    } else if (const QStringList chinese =
                   QFontDatabase::families(QFontDatabase::SimplifiedChinese);
               !chinese.isEmpty()) {
        // One face with CJK glyphs for the whole text, rather than a mix of fallbacks.
        font.setFamilies({chinese.front()});
    }
    font.setPointSizeF(fontPointSize);
    return font;
}

/// What the print system says about the queue: whether it takes new jobs at all. Qt submits
/// to a refusing queue without reporting any failure, so this is asked first.
bool acceptsJobs(const std::string& printerName) {
    // A name of the form queue/instance names an instance (saved options) of the queue.
    const auto slash = printerName.find('/');
    const std::string queue = printerName.substr(0, slash);
    const std::string instance = slash == std::string::npos ? "" : printerName.substr(slash + 1);
    std::unique_ptr<cups_dest_t, void (*)(cups_dest_t*)> destination(
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(),
                         instance.empty() ? nullptr : instance.c_str()),
        [](cups_dest_t* dest) { cupsFreeDests(1, dest); });
    if (!destination) {
        return false;
    }
    const char* accepting =
        cupsGetOption("printer-is-accepting-jobs", destination->num_options, destination->options);
    return accepting == nullptr || std::string_view(accepting) != "false";
}

QString displayText(const std::string& text) {
    // CR LF and a lone CR end a line on the page, as LF does.
    QString result = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}

/// The text laid out in lines of a fixed width, one layout per line of the text.
struct LaidOutText {
    std::vector<std::unique_ptr<QTextLayout>> paragraphs;
    std::size_t lines = 0;
    double height = 0; // in the device's units
};

LaidOutText layOut(const QString& text, const QFont& font, QPaintDevice* device, double width) {
    LaidOutText result;
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        auto layout = std::make_unique<QTextLayout>(paragraph, font, device);
        layout->setTextOption(option);
        layout->beginLayout();
        double y = 0;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
            ++result.lines;
        }
        layout->endLayout();
        result.height += y;
        result.paragraphs.push_back(std::move(layout));
    }
    return result;
}

void printPage(const std::string& text, const QPrinterInfo& info) {
    const std::string printerName = info.printerName().toStdString();
    if (!acceptsJobs(printerName)) {
        throw PrinterError::commandFailed(Wording(notSubmitted));
    }

    QPrinter printer(info, QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::NativeFormat);
    // Device units with the origin at the paper's top left corner; the font's point size maps
    // to the device through the layout's paint device.
    const double toDevice = printer.resolution() / 72.0;
    const double inset = margin * toDevice;
    const LaidOutText laidOut =
        layOut(displayText(text), textFont(), &printer, (pageWidth - 2 * margin) * toDevice);
    // The height counts the lines as laid out, wrapped ones included; a face taller than the
    // 18 points a line allows still gets all its lines on the page.
    const double height =
        std::max(pageHeight(laidOut.lines), laidOut.height / toDevice + 2 * margin);
    const QPageLayout layout(
        QPageSize(QSizeF(pageWidth, height), QPageSize::Point, QString(), QPageSize::ExactMatch),
        QPageLayout::Portrait, QMarginsF(margin, margin, margin, margin), QPageLayout::Point);
    if (!printer.setPageLayout(layout)) {
        // A driver that offers no custom paper refuses the size; the job then goes out on
        // the queue's default paper with the same margins and text box rather than not at all.
        QPageLayout fallback = layout;
        fallback.setPageSize(info.defaultPageSize());
        printer.setPageLayout(fallback);
    }
    printer.setFullPage(true); // after the layout, which carries its own mode

    QPainter painter;
    if (!painter.begin(&printer)) {
        throw PrinterError::commandFailed(Wording(notSubmitted));
    }
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    painter.fillRect(paper, Qt::white);
    painter.setPen(Qt::black);
    // Line by line, so that on paper shorter than the text (a driver's own size) the rest
    // continues on a new page instead of running off the bottom.
    const double bottom = paper.height() - inset;
    double y = inset;
    for (const std::unique_ptr<QTextLayout>& paragraph : laidOut.paragraphs) {
        for (int index = 0; index < paragraph->lineCount(); ++index) {
            const QTextLine line = paragraph->lineAt(index);
            if (y + line.height() > bottom && y > inset) {
                printer.newPage();
                painter.fillRect(paper, Qt::white);
                y = inset;
            }
            line.draw(&painter, QPointF(inset, y - line.y()));
            y += line.height();
        }
    }

    // Qt hands the finished document to CUPS while the painter ends, on this thread, and
    // ignores the answer; CUPS keeps it as this thread's last error.
    const bool ended = painter.end();
    if (!ended || printer.printerState() == QPrinter::Error ||
        cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
        throw PrinterError::commandFailed(Wording(notSubmitted));
    }
}

} // namespace

std::size_t lineCount(std::string_view text) {
    std::size_t lines = 1;
    for (std::size_t index = 0; index < text.size(); ++index) {
        // A CR ends a line unless an LF follows, which then ends it.
        if (text[index] == '\n' ||
            (text[index] == '\r' && (index + 1 == text.size() || text[index + 1] != '\n'))) {
            ++lines;
        }
    }
    return lines;
}

double pageHeight(std::size_t lines) {
    return std::max(400.0, 18.0 * static_cast<double>(lines) + 40.0);
}

void print(const std::string& text, const std::string& printerName) {
    const GuiApplicationScope application(GuiApplicationScope::Platform::offscreenUnlessChosen);
    if (!application.usable()) {
        throw PrinterError::commandFailed(Wording(notSubmitted));
    }
    const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(printerName));
    if (info.isNull()) {
        throw PrinterError::deviceNotFound(Wording(printerNotFound, {printerName}));
    }
    printPage(text, info);
}

} // namespace SystemDocumentPrinter
