/*
 * Compares two print jobs as paper: each is rendered by the preview's virtual printer, and the
 * paper is then read as a person would, in bands of rows that hold black dots, barcodes decoded by
 * zbarimg, cut lines found by their red dashes and labels, the blank paper after the print, and
 * the preview's findings. read builds one Reading; differences pairs the two Readings' bands and
 * cuts by index and describes each disagreement beyond the Options tolerances, and samePaper turns
 * that list into a gtest assertion. zbarimg and tesseract run as external programs on PNG files in
 * a temporary directory.
 */
#include "PaperComparison.h"

#include "PreviewTestSupport.h"
#include "ProgramRun.h"
#include "TemporaryDirectory.h"

#include <QByteArray>
#include <QPainter>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace PaperComparison {
namespace {

using PreviewTestSupport::isAnnotation;
using PreviewTestSupport::isBlack;

/// The white margin around a band given to zbar: a code needs its quiet zone.
constexpr int quietZone = 40;
/// A cut is drawn as a band 22 rows high with its dashed line in the middle; its label sits in
/// the first columns.
constexpr int cutHalfHeight = 11;
constexpr int labelWidth = 64;

/// Black dots of the paper, one byte per dot.
class Dots {
public:
    // Converted to RGB32 so each row reads as QRgb values; a dot is 1 where isBlack holds, stored
    // row by row at y * width + x.
    explicit Dots(const QImage& paper)
        : width_(paper.width()), height_(paper.height()),
          dots_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) {
        const QImage rgb = paper.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < height_; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            for (int x = 0; x < width_; ++x) {
                dots_[index(x, y)] = isBlack(line[x]) ? 1 : 0;
            }
        }
    }
    int width() const { return width_; }
    int height() const { return height_; }
    /// False outside the paper.
    bool at(int x, int y) const {
        return x >= 0 && x < width_ && y >= 0 && y < height_ && dots_[index(x, y)] != 0;
    }
    // Unlike at, no bounds check: y must lie in [0, height).
    bool rowHasDots(int y) const {
        const auto* row = dots_.data() + index(0, y);
        return std::find(row, row + width_, 1) != row + width_;
    }
    /// The leftmost and one past the rightmost column with dots in rows [top, bottom).
    std::pair<int, int> columns(int top, int bottom) const {
        int left = width_;
        int right = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < width_; ++x) {
                if (at(x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x + 1);
                }
            }
        }
        // With no dots, left stays width and right 0, so min makes the empty range {0, 0} rather
        // than a reversed one.
        return {std::min(left, right), right};
    }

private:
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(x);
    }
    int width_;
    int height_;
    std::vector<std::uint8_t> dots_;
};

// Bands are runs of rows holding dots, top to bottom; one blank row ends a band. Example: dotted
// rows 5 to 7 and 9 give [5, 8) and [9, 10). Their codes start empty for readCodes to fill.
std::vector<Band> bandsOf(const Dots& dots) {
    std::vector<Band> bands;
    for (int y = 0; y < dots.height(); ++y) {
        if (!dots.rowHasDots(y)) {
            continue;
        }
        if (!bands.empty() && bands.back().bottom == y) {
            bands.back().bottom = y + 1;
        } else {
            bands.push_back({y, y + 1, {}});
        }
    }
    return bands;
}

/// The rows of `paper` [top, bottom) on white, with a quiet zone all round.
QImage padded(const QImage& paper, int top, int bottom) {
    // Example: paper 384 wide and rows [100, 130) give a 464 x 110 image with the band 40 dots in
    // from every edge.
    QImage image(paper.width() + 2 * quietZone, bottom - top + 2 * quietZone, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(quietZone, quietZone, paper, 0, top, paper.width(), bottom - top);
    return image;
}

/// Reads every band with one run of zbarimg, each band a picture of its own.
void readCodes(const QImage& paper, std::vector<Band>& bands) {
    if (bands.empty()) {
        return;
    }
    // Each band goes to its own PNG, and bandOfFile maps that path back to the band's index; each
    // source element's href in zbar's XML is looked up there.
    TemporaryDirectory directory;
    std::vector<std::string> arguments = {"--xml", "-q"};
    std::map<std::string, std::size_t> bandOfFile;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const std::string path =
            (directory.path() / ("band" + std::to_string(i) + ".png")).string();
        padded(paper, bands[i].top, bands[i].bottom).save(QString::fromStdString(path), "PNG");
        arguments.push_back(path);
        bandOfFile[path] = i;
    }
    // Status 4: no symbol in some picture, which is most of them.
    const ProgramRun run = runProgram("/usr/bin/zbarimg", arguments);
    // A bad status is recorded as a test failure, but the output is still parsed.
    EXPECT_TRUE(run.status == 0 || run.status == 4) << run.err;
    QXmlStreamReader xml(QByteArray::fromStdString(run.out));
    std::optional<std::size_t> band;
    std::string type;
    std::map<std::size_t, std::vector<std::string>> symbols;
    // A source element sets the current band, a symbol element the type, and each data element
    // adds "type data" to that band; data under a source missing from bandOfFile is dropped.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        const auto attributes = xml.attributes();
        if (xml.name() == QStringLiteral("source")) {
            const auto found = bandOfFile.find(attributes.value("href").toString().toStdString());
            band = found == bandOfFile.end() ? std::nullopt : std::optional(found->second);
        } else if (xml.name() == QStringLiteral("symbol")) {
            type = attributes.value("type").toString().toStdString();
        } else if (xml.name() == QStringLiteral("data") && band) {
            const bool base64 = attributes.value("format") == QStringLiteral("base64");
            QByteArray data = xml.readElementText().toUtf8();
            if (base64) {
                data = QByteArray::fromBase64(data);
            }
            symbols[*band].push_back(type + " " + data.toStdString());
        }
    }
    // zbar lists a band's symbols in no particular order.
    for (auto& [index, found] : symbols) {
        std::sort(found.begin(), found.end());
        for (const std::string& symbol : found) {
            // Sorted and joined by newlines, so the same symbols give the same code text on both
            // papers.
            std::string& code = bands[index].code;
            code += (code.empty() ? "" : "\n") + symbol;
        }
    }
}

/// The label of a cut drawn at `row`: its first columns, the rows of its band.
QImage cutLabel(const QImage& paper, int row) {
    // 22 rows centred on the row, first 64 columns; RGB32 so QImage equality compares like
    // formats.
    return paper.copy(0, row - cutHalfHeight, labelWidth, 2 * cutHalfHeight)
        .convertToFormat(QImage::Format_RGB32);
}

/// A full cut's label and a half cut's, as the preview draws them on their own.
const std::pair<QImage, QImage>& cutLabels() {
    // Rendered once per process on first use; the lone cut's line is taken to lie at row
    // cutHalfHeight, its band starting at the paper's top.
    static const std::pair<QImage, QImage> labels = [] {
        const QImage full = PreviewTestSupport::render({0x1D, 0x56, 0x00}).image;
        const QImage half = PreviewTestSupport::render({0x1D, 0x56, 0x01}).image;
        return std::pair(cutLabel(full, cutHalfHeight), cutLabel(half, cutHalfHeight));
    }();
    return labels;
}

/// Cut lines: rows dashed in red across the right half of the paper (a note's frame is solid).
std::vector<Cut> cutsOf(const QImage& paper) {
    const QImage rgb = paper.convertToFormat(QImage::Format_RGB32);
    std::vector<Cut> cuts;
    // Rows within cutHalfHeight of either edge are skipped so every candidate's label band lies on
    // the paper.
    for (int y = cutHalfHeight; y + cutHalfHeight <= rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        int red = 0;
        for (int x = rgb.width() / 2; x < rgb.width(); ++x) {
            red += isAnnotation(line[x]) ? 1 : 0;
        }
        // A solid frame fills nearly the whole right half, so only a share in [0.4, 0.9] counts as
        // a dashed line. Example: width 384 gives 192 dots, so 77 to 172 red ones qualify.
        const double share = static_cast<double>(red) / (rgb.width() - rgb.width() / 2);
        if (share < 0.4 || share > 0.9) {
            continue;
        }
        const QImage label = cutLabel(rgb, y);
        const auto& [full, half] = cutLabels();
        // A label equal to neither stored one, dot for dot, counts as covered.
        const Cut::Kind kind = label == full   ? Cut::Kind::full
                               : label == half ? Cut::Kind::half
                                               : Cut::Kind::covered;
        cuts.push_back({y, kind});
    }
    return cuts;
}

// Covered leaves the switch and takes the return after it, which also answers any value outside
// the enumerators.
const char* kindName(Cut::Kind kind) {
    switch (kind) {
    case Cut::Kind::full:
        return "a full cut";
    case Cut::Kind::half:
        return "a half cut";
    case Cut::Kind::covered:
        break;
    }
    return "a cut under a marker";
}

std::string rows(const Band& band) {
    return std::to_string(band.top) + "-" + std::to_string(band.bottom);
}

// Example: bands [0, 20) and [30, 50) give "0-20, 30-50".
std::string heights(const std::vector<Band>& bands) {
    std::string text;
    for (const Band& band : bands) {
        text += (text.empty() ? "" : ", ") + rows(band);
    }
    return text;
}

/// How the dots of band `a` on `dotsA` differ from those of `b` on `dotsB`, lined up at their
/// top rows and leftmost dots; empty when within the tolerance.
std::string compareDots(const Dots& dotsA, const Band& a, const Dots& dotsB, const Band& b,
                        const Options& options) {
    const auto [leftA, rightA] = dotsA.columns(a.top, a.bottom);
    const auto [leftB, rightB] = dotsB.columns(b.top, b.bottom);
    // B is read at x + shift so both leftmost dots meet at leftA. Example: leftA 10 and leftB 13
    // give shift 3, pairing A's column 10 with B's 13.
    const int shift = leftB - leftA;
    // Rows past the shorter band count as blank, and right reaches the wider band's last column in
    // A's coordinates.
    const int height = std::max(a.bottom - a.top, b.bottom - b.top);
    const int right = std::max(rightA, rightB - shift);
    long differing = 0;
    long inked = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = leftA; x < right; ++x) {
            const bool dotA = y < a.bottom - a.top && dotsA.at(x, a.top + y);
            const bool dotB = y < b.bottom - b.top && dotsB.at(x + shift, b.top + y);
            differing += dotA != dotB ? 1 : 0;
            // inked counts places dotted on either side, so blank paper does not dilute the share.
            inked += dotA || dotB ? 1 : 0;
        }
    }
    std::string text;
    if (std::abs(shift) > options.shiftTolerance) {
        text = "lies " + std::to_string(std::abs(shift)) + " dots further " +
               (shift > 0 ? "right" : "left") + " in ours";
    }
    // dotTolerance is a fraction of inked places: with 1000 inked and 0.02, 21 differing places
    // are reported, 20 are not.
    if (static_cast<double>(differing) > options.dotTolerance * static_cast<double>(inked)) {
        text += (text.empty() ? "" : ", and ") + std::string("its dots differ in ") +
                std::to_string(differing) + " of " + std::to_string(inked) + " places";
    }
    return text;
}

/// The print above each cut: the index of the last band ending above its line (-1 for none)
/// and how far below that band's bottom (or the paper's top) the line is.
std::pair<int, int> cutPlace(const std::vector<Band>& bands, const Cut& cut) {
    int index = -1;
    // Bands run top to bottom, so the loop stops at the first one reaching past the cut. Example:
    // bands [0, 20) and [30, 50) give {1, 10} for a cut at row 60, {0, 5} at row 25 and {-1, 5} at
    // row 5.
    for (std::size_t i = 0; i < bands.size() && bands[i].bottom <= cut.row; ++i) {
        index = static_cast<int>(i);
    }
    const int above = index < 0 ? 0 : bands[static_cast<std::size_t>(index)].bottom;
    return {index, cut.row - above};
}

/// Where the print ends: the bottom of the last band or cut band.
int printEnd(const Reading& reading) {
    int end = reading.bands.empty() ? 0 : reading.bands.back().bottom;
    if (!reading.cuts.empty()) {
        // A cut's band reaches cutHalfHeight rows below its line: a cut at row 200 ends the print
        // at 211 unless a band reaches further.
        end = std::max(end, reading.cuts.back().row + cutHalfHeight);
    }
    return end;
}

} // namespace

bool canOcr() {
    // Checked once per process: OCR needs tesseract with chi_sim listed; without them ocr returns
    // empty text and reports carry no readings.
    static const bool reads = [] {
        if (!std::filesystem::exists("/usr/bin/tesseract")) {
            return false;
        }
        return runProgram("/usr/bin/tesseract", {"--list-langs"}).out.find("chi_sim") !=
               std::string::npos;
    }();
    return reads;
}

std::string ocr(const QImage& paper, int top, int bottom) {
    if (!canOcr()) {
        return {};
    }
    TemporaryDirectory directory;
    const std::string path = (directory.path() / "band.png").string();
    padded(paper, top, bottom).save(QString::fromStdString(path), "PNG");
    // One thread: tesseract's OpenMP workers spin for minutes on a loaded machine.
    const ProgramRun run =
        runProgram("/usr/bin/tesseract", {path, "-", "-l", "chi_sim+eng", "--psm", "6"},
                   {{"OMP_THREAD_LIMIT", "1"}});
    std::string text;
    for (const std::string& line : splitLines(run.out)) {
        if (!line.empty()) {
            text += (text.empty() ? "" : " / ") + line;
        }
    }
    return text;
}

Reading read(const Bytes& job, int paperWidth) {
    const VirtualPrinter::Paper paper = PreviewTestSupport::render(job, paperWidth);
    Reading reading;
    // Kept as RGB32, the format cutLabel and the stored labels compare in.
    reading.paper = paper.image.convertToFormat(QImage::Format_RGB32);
    reading.bands = bandsOf(Dots(reading.paper));
    // Must follow bandsOf, since it writes into the bands it is given.
    readCodes(reading.paper, reading.bands);
    reading.cuts = cutsOf(reading.paper);
    for (const PreviewFinding& finding : paper.findings) {
        reading.findings.push_back(finding.note.english());
    }
    reading.findingCount = paper.findingCount;
    return reading;
}

std::vector<std::string> differences(const Bytes& reference, const Bytes& ours,
                                     const Options& options) {
    const Reading a = read(reference, options.paperWidth);
    const Reading b = read(ours, options.paperWidth);
    const Dots dotsA(a.paper);
    const Dots dotsB(b.paper);
    std::vector<std::string> found;
    // Row counts within rowTolerance of each other count as equal.
    auto differ = [&](int x, int y) { return std::abs(x - y) > options.rowTolerance; };

    // After a differing count, bands are still paired by index over the shorter list, so one extra
    // band shifts every later pair.
    if (a.bands.size() != b.bands.size()) {
        found.push_back("The reference prints " + std::to_string(a.bands.size()) +
                        " bands of rows (" + heights(a.bands) + "), ours " +
                        std::to_string(b.bands.size()) + " (" + heights(b.bands) + ")");
    }
    for (std::size_t i = 0; i < std::min(a.bands.size(), b.bands.size()); ++i) {
        const Band& bandA = a.bands[i];
        const Band& bandB = b.bands[i];
        const std::string name = "Band " + std::to_string(i + 1) + " (rows " + rows(bandA) +
                                 " in the reference, " + rows(bandB) + " in ours)";
        // Blank rows above a band: from the previous band's bottom, or from the paper's top for
        // the first.
        const int gapA = bandA.top - (i == 0 ? 0 : a.bands[i - 1].bottom);
        const int gapB = bandB.top - (i == 0 ? 0 : b.bands[i - 1].bottom);
        if (differ(gapA, gapB)) {
            found.push_back(name + ": the blank rows above it are " + std::to_string(gapA) +
                            " in the reference, " + std::to_string(gapB) + " in ours");
        }
        if (differ(bandA.bottom - bandA.top, bandB.bottom - bandB.top)) {
            found.push_back(name + ": " + std::to_string(bandA.bottom - bandA.top) +
                            " rows high in the reference, " +
                            std::to_string(bandB.bottom - bandB.top) + " in ours");
        }
        // A band with a code on either side is judged by zbar's text alone, so bars a dot apart
        // still match when they read the same.
        if (!bandA.code.empty() || !bandB.code.empty()) {
            if (bandA.code != bandB.code) {
                found.push_back(name + ": zbar reads \"" + bandA.code + "\" in the reference, \"" +
                                bandB.code + "\" in ours");
            }
            continue;
        }
        const std::string dots = compareDots(dotsA, bandA, dotsB, bandB, options);
        if (!dots.empty()) {
            std::string text = name + ": " + dots;
            // OCR runs only for bands whose dots differ, and only when asked, since each call
            // starts tesseract.
            const bool read = options.readDifferingBands;
            const std::string readA = read ? ocr(a.paper, bandA.top, bandA.bottom) : "";
            const std::string readB = read ? ocr(b.paper, bandB.top, bandB.bottom) : "";
            if (!readA.empty() || !readB.empty()) {
                text += "; it reads \"" + readA + "\" in the reference, \"" + readB + "\" in ours";
            }
            found.push_back(text);
        }
    }

    if (a.cuts.size() != b.cuts.size()) {
        found.push_back("The reference has " + std::to_string(a.cuts.size()) + " cuts, ours " +
                        std::to_string(b.cuts.size()));
    }
    for (std::size_t i = 0; i < std::min(a.cuts.size(), b.cuts.size()); ++i) {
        const auto [afterA, belowA] = cutPlace(a.bands, a.cuts[i]);
        const auto [afterB, belowB] = cutPlace(b.bands, b.cuts[i]);
        const std::string name = "Cut " + std::to_string(i + 1) + " (row " +
                                 std::to_string(a.cuts[i].row) + " in the reference, " +
                                 std::to_string(b.cuts[i].row) + " in ours)";
        // A cut must follow the same band and lie within rowTolerance of the same distance below
        // it.
        if (afterA != afterB || differ(belowA, belowB)) {
            found.push_back(name + ": " + std::to_string(belowA) + " rows below band " +
                            std::to_string(afterA + 1) + " in the reference, " +
                            std::to_string(belowB) + " rows below band " +
                            std::to_string(afterB + 1) + " in ours");
        }
        if (a.cuts[i].kind != b.cuts[i].kind) {
            found.push_back(name + ": " + kindName(a.cuts[i].kind) + " in the reference, " +
                            kindName(b.cuts[i].kind) + " in ours");
        }
    }

    const int tailA = a.paper.height() - printEnd(a);
    const int tailB = b.paper.height() - printEnd(b);
    if (differ(tailA, tailB)) {
        found.push_back("The paper runs on " + std::to_string(tailA) +
                        " rows after its last print in the reference, " + std::to_string(tailB) +
                        " in ours");
    }

    // A multiset difference, so repeats count: reference {x, x, y} against ours {x} leaves x and y
    // only in the reference.
    std::multiset<std::string> onlyA(a.findings.begin(), a.findings.end());
    std::multiset<std::string> onlyB;
    for (const std::string& note : b.findings) {
        if (const auto same = onlyA.find(note); same != onlyA.end()) {
            onlyA.erase(same);
        } else {
            onlyB.insert(note);
        }
    }
    for (const std::string& note : onlyA) {
        found.push_back("A finding only in the reference: " + note);
    }
    for (const std::string& note : onlyB) {
        found.push_back("A finding only in ours: " + note);
    }
    return found;
}

::testing::AssertionResult samePaper(const Bytes& reference, const Bytes& ours,
                                     const Options& options) {
    const std::vector<std::string> found = differences(reference, ours, options);
    if (found.empty()) {
        return ::testing::AssertionSuccess();
    }
    // The count and paper width come first, then each difference on its own indented line.
    std::ostringstream text;
    text << found.size() << " differences on the " << options.paperWidth << "-dot paper:";
    for (const std::string& line : found) {
        text << "\n  " << line;
    }
    return ::testing::AssertionFailure() << text.str();
}

} // namespace PaperComparison
