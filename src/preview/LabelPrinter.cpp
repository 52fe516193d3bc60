/*
 * Turns two label command sets into labels drawn on the preview paper. LabelPrinter reads the
 * binary set one command at a time through step and keeps at most one open LabelSheet in page_: a
 * page start opens it on the shared canvas, text items draw into it, and the print command places
 * it on the paper, while finish places a page still open when the job ends. CpclPrinter::print
 * reads one CPCL label line by line on a canvas of its own and places it at PRINT or at the end of
 * the job. Commands it does not understand, and things it draws differently from the printer,
 * become numbered findings through job.find, shown as markers on the label or on the paper.
 */
#include "LabelPrinter.h"

#include "BarcodeSymbols.h"
#include "PreviewPhrases.h"
#include "PrinterText.h"

#include <QPainter>

#include <algorithm>
#include <charconv>
#include <string_view>

namespace {

/// Space between two labels on the roll.
constexpr int labelGap = 16;

constexpr Phrase controlInLabelText{"标签文字中的控制字符，预览不绘制",
                                    "Control character in the label text: not drawn"};
constexpr Phrase labelOverLabel{"上一张标签还没有打印就开始了新标签，上一张不打印",
                                "A new label starts before the last one was printed: the last "
                                "one does not print"};
constexpr Phrase labelTextUnended{"标签文字没有结束的 00 字节",
                                  "The label text has no 00 byte to end it"};
constexpr Phrase labelTextOutside{"标签文字不在标签页中，打印机不打印",
                                  "Label text outside a label page: the printer prints nothing"};
constexpr Phrase labelFontSize{"标签字体大小不是 24，预览按 24 点绘制",
                               "The label font size is not 24: drawn in 24 dots"};
constexpr Phrase noPageStarted{"没有开始的标签页", "No label page was started"};
constexpr Phrase noPageToPrint{"没有可打印的标签页", "No label page to print"};
constexpr Phrase pageUnended{"标签页没有以 1A 5D 00 结束",
                             "The label page does not end with 1A 5D 00"};
constexpr Phrase unknownLabelCommand{"未识别的标签指令", "Unknown label command"};
constexpr Phrase pageNotPrinted{"标签页没有打印指令（1A 4F 00），打印机不打印；预览仍然画出",
                                "The label page has no print command (1A 4F 00): the printer "
                                "does not print it; the preview draws it anyway"};

constexpr Phrase cpclCopies{"CPCL 标签打印多份，预览只画一份",
                            "The CPCL label prints several copies: the preview draws one"};
constexpr Phrase cpclTextIncomplete{"CPCL TEXT 参数不完整", "CPCL TEXT parameters incomplete"};
/// {0} the font, {1} its size.
constexpr Phrase cpclFont{"CPCL 字体 {0} 大小 {1}：预览按 24 点字体绘制",
                          "CPCL font {0} size {1}: drawn in the 24-dot font"};
constexpr Phrase cpclQrUnknown{"CPCL QR 码的参数或数据行无法识别（预览只支持自动模式 A）",
                               "CPCL QR code parameters or data line not understood (the preview "
                               "supports only the automatic mode A)"};
constexpr Phrase cpclQrModel1{"QR 码型号 1 按型号 2 绘制", "QR code model 1 drawn as model 2"};
constexpr Phrase cpclUnsupportedBarcode{"预览不支持的 CPCL 条码",
                                        "CPCL barcode the preview does not support"};
constexpr Phrase cpclDrawingBudgetSpent{
    "这张标签已画满预览可画的量（标签面积的 8 倍），此行未画",
    "The preview has drawn as much on this label as it allows (8 times its area); this line is "
    "not drawn"};
constexpr Phrase cpclBarcodeOutside{"条码超出标签右边，右侧打印不出",
                                    "The barcode runs past the label's right edge: its right "
                                    "side does not print"};
constexpr Phrase cpclUnknown{"未识别的 CPCL 指令", "Unknown CPCL command"};
constexpr Phrase cpclNoPrint{"CPCL 标签没有 PRINT：打印机不打印；预览仍然画出",
                             "The CPCL label has no PRINT: the printer does not print it; the "
                             "preview draws it anyway"};

/// A label is never longer than the paper may grow.
int fitHeight(const PrintJob& job, int height) {
    // The upper bound is at least 1, so std::clamp never gets a bound below its lower bound of 1,
    // even when maxLength is 0 or less; a height of 0 becomes 1, and 5000 on paper with a
    // maxLength of 3000 becomes 3000.
    return std::clamp(height, 1, std::max(job.paper.maxLength(), 1));
}

} // namespace

LabelSheet::LabelSheet(PrintJob& job, LabelCanvas& canvas, std::size_t offset, int width,
                       int height)
    : job_(job), canvas_(canvas) {
    const int paperWidth = job.paper.width();
    // A label wider than the paper gets a finding on the paper at the feed position, pointing at
    // 12 bytes from offset; the canvas then starts at most paper-wide, so nothing is drawn past
    // the roll.
    if (width > paperWidth) {
        job.paper.mark(paperWidth - 6, job.paper.position(),
                       job.find(offset, 12,
                                Wording(PreviewPhrases::tooWide,
                                        {Wording(PreviewPhrases::label), Wording::number(width),
                                         Wording::number(paperWidth)})));
    }
    canvas_.start(std::clamp(width, 1, paperWidth), fitHeight(job, height));
}

// A negative x or y counts as 0, so a symbol reaching left of or above the label is not trimmed on
// that side.
bool LabelSheet::affords(int x, int y, std::int64_t width, std::int64_t height) {
    // What of the symbol falls on the label is what drawing it costs.
    const std::int64_t across =
        std::clamp<std::int64_t>(width, 0, std::max(canvas_.width() - std::max(x, 0), 0));
    const std::int64_t down =
        std::clamp<std::int64_t>(height, 0, std::max(canvas_.height() - std::max(y, 0), 0));
    // Width and height arrive as 64-bit products (columns times unit), and the area is widened
    // before multiplying, so none of these products overflows int. Example: a 400 x 300 label has
    // area 120000 and a budget of 960000; a 100-dot-wide symbol at x = 350 counts 50 across, and
    // one at x = 450 counts 0.
    const std::int64_t area = std::int64_t{canvas_.width()} * canvas_.height();
    // A refused symbol adds nothing to drawn_, so a smaller one later may still fit; one that
    // counts 0 is always allowed, since drawn_ never exceeds the budget.
    if (drawn_ + across * down > drawingBudget * area) {
        return false;
    }
    drawn_ += across * down;
    return true;
}

void LabelSheet::mark(int x, int y, std::size_t number) {
    // Markers are kept until place, in label coordinates; place shifts them down by the label's
    // position on the paper.
    if (number != 0) {
        markers_.push_back({x, y, number});
    }
}

void LabelSheet::text(int x, int y, std::size_t offset, std::size_t length) {
    const PrinterText::Style style;
    // Glyphs never leave their cells, so the text touches only the rows of one cell.
    const int cellHeight =
        std::max(PrinterText::cellHeight(false, style), PrinterText::cellHeight(true, style));
    // rows whitens just the rows of one cell, y to y + cellHeight, the first time this label
    // touches them. Inside the loop mark only records markers, so nothing asks the canvas for rows
    // again while the painter is open on the image.
    QPainter painter(&canvas_.rows(y, y + cellHeight));
    std::size_t position = offset;
    const std::size_t end = offset + length;
    int cursor = x;
    // Stops at the end of the bytes or once the pen reaches the label's right edge; characters
    // that would start past it are dropped without a finding.
    while (position < end && cursor < canvas_.width()) {
        const PrinterText::Character character = PrinterText::read(job_.data, end, position);
        // A byte that starts no valid character is reported and skipped alone, so reading resumes
        // at the very next byte.
        if (character.status != PrinterText::Character::Status::ok) {
            mark(cursor, y, job_.find(position, 1, Wording(PreviewPhrases::invalidCharacter)));
            position += 1;
            continue;
        }
        // C0 controls and DEL are skipped whole and the pen does not move.
        if (character.codePoint < 0x20 || character.codePoint == 0x7F) {
            mark(cursor, y, job_.find(position, 1, Wording(controlInLabelText)));
            position += character.length;
            continue;
        }
        PrinterText::draw(painter, cursor, y, character.codePoint, character.wide, style);
        // The pen moves by the cell width of the character's kind, narrow or wide.
        cursor += PrinterText::cellWidth(character.wide, style);
        position += character.length;
    }
}

void LabelSheet::place() {
    PaperCanvas& paper = job_.paper;
    const int top = paper.position();
    const int height = canvas_.height();
    // When the paper cannot reach the label's bottom, nothing is copied, no marker is drawn and
    // the paper is not fed.
    if (!paper.reach(top + height)) {
        return;
    }
    {
        // The painter lives in this block, so it is closed before the markers are placed and the
        // paper is fed.
        QPainter painter(&paper.image(top, top + height));
        // Only the rows the label was drawn on: the rest are white, as the paper under them is,
        // so a tall label with one line of text copies one line.
        for (const auto& [bandTop, bandBottom] : canvas_.drawnBands()) {
            // Asking rows for a drawn band whitens nothing, since every row in it was already made
            // white for this label; the source rect limits the copy to the label's width.
            painter.drawImage(QPoint(0, top + bandTop), canvas_.rows(bandTop, bandBottom),
                              QRect(0, bandTop, width(), bandBottom - bandTop));
        }
        QPen edge(PrinterText::annotationColour, 1, Qt::DashLine);
        painter.setPen(edge);
        // The edge runs one dot inside the width and height, so all of it falls on the rows top to
        // top + height that were asked of the paper.
        painter.drawRect(0, top, width() - 1, height - 1);
    }
    for (const Marker& marker : markers_) {
        paper.mark(marker.x, top + marker.y, marker.number);
    }
    // The next label starts labelGap dots below this one.
    paper.feed(height + labelGap);
}

std::size_t LabelPrinter::unknown(std::size_t position, std::size_t length, const Phrase& note) {
    const std::size_t number = job_.find(position, length, Wording(note));
    // With a page open the marker goes on the label's top-left corner, otherwise on the paper at
    // the feed position.
    if (page_) {
        page_->mark(0, 0, number);
    } else {
        job_.paper.mark(0, job_.paper.position(), number);
    }
    // Skips at least one byte, so the caller always moves on, and never more than the job has
    // left: a 2-byte command with 1 byte left advances 1. The call with length 0 is made only for
    // a finding whose return value is not used.
    return position + std::max<std::size_t>(1, std::min(length, job_.left(position)));
}

std::size_t LabelPrinter::step(std::size_t position) {
    const int command = job_.at(position + 1);
    const int sub = job_.at(position + 2);
    // A command needs the 1A and two more bytes; a negative value from at is treated as a missing
    // byte, and the rest of the job is reported as incomplete.
    if (command < 0 || sub < 0) {
        return unknown(position, job_.left(position), PreviewPhrases::incomplete);
    }
    // Little-endian 16-bit field: bytes 90 01 read as 0x90 + 0x01 * 256 = 400.
    auto word = [&](std::size_t at) { return job_.at(at) + job_.at(at + 1) * 256; };
    if (command == 0x5B && sub == 0x01) {
        // The page start is 12 bytes long; its width and height are the words at offsets 7 and 9
        // from the 1A.
        if (job_.left(position) < 12) {
            return unknown(position, job_.left(position), PreviewPhrases::incomplete);
        }
        // An open page is dropped unplaced with a finding on it; emplace then destroys the old
        // sheet and the new one restarts the shared canvas, so what the old page drew is gone.
        if (page_) {
            unknown(position, 0, labelOverLabel);
        }
        page_.emplace(job_, canvas_, position, word(position + 7), word(position + 9));
        // Kept so finish can point its finding at this page start.
        pageOffset_ = position;
        pageEnded_ = false;
        return position + 12;
    }
    if (command == 0x54 && sub == 0x01) {
        // A text item has a 9-byte head (x at offset 3, y at 5, font size at 7) and then text
        // ended by a 00 byte; 10 bytes is the head plus at least one more.
        if (job_.left(position) < 10) {
            return unknown(position, job_.left(position), PreviewPhrases::incomplete);
        }
        const std::size_t start = position + 9;
        const std::uint8_t* end = std::find(job_.data + start, job_.data + job_.size, 0);
        if (end == job_.data + job_.size) {
            // With no 00 byte before the end of the job, the rest of the job is reported and
            // skipped.
            return unknown(position, job_.left(position), labelTextUnended);
        }
        const std::size_t length = static_cast<std::size_t>(end - (job_.data + start));
        if (!page_) {
            // Skips the head, the text and its 00 byte: 10 + length advances to start + length +
            // 1.
            return unknown(position, 10 + length, labelTextOutside);
        }
        const int x = word(position + 3);
        const int y = word(position + 5);
        // A font size other than 24 gets a finding, but the text is still drawn in 24-dot cells.
        if (word(position + 7) != 24) {
            page_->mark(x, y, job_.find(position + 7, 2, Wording(labelFontSize)));
        }
        page_->text(x, y, start, length);
        return start + length + 1;
    }
    if (command == 0x5D && sub == 0x00) {
        if (!page_) {
            return unknown(position, 3, noPageStarted);
        }
        // The page end only marks the page as ended; the label is drawn at the print command.
        pageEnded_ = true;
        return position + 3;
    }
    if (command == 0x4F && sub == 0x00) {
        if (!page_) {
            return unknown(position, 3, noPageToPrint);
        }
        // A page printed before its end command is still drawn, with a finding on it.
        if (!pageEnded_) {
            page_->mark(0, 0, job_.find(position, 3, Wording(pageUnended)));
        }
        page_->place();
        // Clearing page_ lets the next page start without the labelOverLabel finding.
        page_.reset();
        return position + 3;
    }
    // The finding covers the 1A and the command byte; scanning resumes at the byte after them.
    return unknown(position, 2, unknownLabelCommand);
}

void LabelPrinter::finish(std::size_t position) {
    // A page still open at the end of the job is placed anyway, its finding pointing at its
    // 12-byte page start; position is not used.
    if (page_) {
        page_->mark(0, 0, job_.find(pageOffset_, 12, Wording(pageNotPrinted)));
        page_->place();
        page_.reset();
    }
    (void)position;
}

namespace CpclPrinter {
namespace {

/// One line of the job: its bytes without the line break, and where the next line starts.
struct Line {
    // Start of the line in the job.
    std::size_t offset;
    // Bytes before the line feed, less one trailing carriage return.
    std::size_t length;
    // Just past the line feed, or job.size for a last line without one.
    std::size_t next;
};

// Example: "AB\r\nC" at 0 finds the line feed at 3, so length 3 becomes 2 without the carriage
// return and next is 4.
Line lineAt(const PrintJob& job, std::size_t position) {
    const std::uint8_t* end = std::find(job.data + position, job.data + job.size, '\n');
    std::size_t length = static_cast<std::size_t>(end - (job.data + position));
    const std::size_t next = position + length + (end == job.data + job.size ? 0 : 1);
    if (length > 0 && job.data[position + length - 1] == '\r') {
        --length;
    }
    return {position, length, next};
}

/// The space-separated words of a line; `rest` gives the text after the first `count` words.
struct Words {
    std::string_view text;
    std::vector<std::string_view> words;

    // Runs of spaces separate words, so leading, trailing or repeated spaces give no empty words;
    // other whitespace stays inside a word.
    explicit Words(std::string_view line) : text(line) {
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && line[i] == ' ') {
                ++i;
            }
            const std::size_t start = i;
            while (i < line.size() && line[i] != ' ') {
                ++i;
            }
            if (i > start) {
                words.push_back(line.substr(start, i - start));
            }
        }
    }
    /// Offset (in the line) of the text after `count` words and the one space after them.
    std::size_t restAfter(std::size_t count) const {
        // A count of 0, or more words than the line has, leaves nothing as the rest.
        if (count == 0 || count > words.size()) {
            return text.size();
        }
        // Example: in "TEXT 24 0 10 20 Hello world" the fifth word "20" ends at 15, so
        // restAfter(5) is 16, the start of "Hello world"; only one space is skipped, so further
        // spaces stay in the rest.
        const std::size_t end = static_cast<std::size_t>(words[count - 1].data() - text.data()) +
                                words[count - 1].size();
        return std::min(text.size(), end + 1);
    }
};

std::optional<int> number(std::string_view word) {
    int value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be a number: "12a", "-1", "+5" and "70000" all give nullopt.
    if (error != std::errc() || end != word.data() + word.size() || value < 0 || value > 65535) {
        return std::nullopt;
    }
    return value;
}

std::string_view view(const PrintJob& job, const Line& line) {
    return {reinterpret_cast<const char*>(job.data + line.offset), line.length};
}

} // namespace

bool isHeader(const PrintJob& job, std::size_t position) {
    const Line line = lineAt(job, position);
    const Words words(view(job, line));
    // A header is exactly six words, "!" and then five numbers from 0 to 65535.
    if (words.words.size() != 6 || words.words[0] != "!") {
        return false;
    }
    return std::all_of(words.words.begin() + 1, words.words.end(),
                       [](std::string_view word) { return number(word).has_value(); });
}

std::size_t print(PrintJob& job, std::size_t position) {
    const Line header = lineAt(job, position);
    const Words headerWords(view(job, header));
    // Words 4 and 5 are read without testing, so print relies on isHeader having accepted this
    // line.
    const int height = *number(headerWords.words[4]);
    // Every CPCL label is placed, so its canvas costs no more than the paper it takes.
    LabelCanvas canvas(job.paper.width());
    LabelSheet sheet(job, canvas, position, job.paper.width(), height);
    // A quantity over 1 gets a finding; one label is drawn either way.
    if (*number(headerWords.words[5]) > 1) {
        sheet.mark(0, 0, job.find(position, header.length, Wording(cpclCopies)));
    }
    auto unknownLine = [&](const Line& line, const Phrase& note) {
        sheet.mark(0, 0, job.find(line.offset, line.length, Wording(note)));
    };
    std::size_t next = header.next;
    while (next < job.size) {
        const Line line = lineAt(job, next);
        next = line.next;
        const Words words(view(job, line));
        // Blank lines and lines of only spaces are skipped without a finding.
        if (words.words.empty()) {
            continue;
        }
        const std::string_view command = words.words[0];
        if (command == "PRINT") {
            sheet.place();
            // Returns the start of the line after PRINT, where the job goes on.
            return next;
        }
        if (command == "FORM") {
            // FORM is accepted and ignored, with no finding.
            continue;
        }
        if (command == "TEXT" || command == "T") {
            // Fewer than five words leaves every field empty, which is reported as incomplete.
            const auto font = words.words.size() >= 5 ? number(words.words[1]) : std::nullopt;
            const auto size = words.words.size() >= 5 ? number(words.words[2]) : std::nullopt;
            const auto x = words.words.size() >= 5 ? number(words.words[3]) : std::nullopt;
            const auto y = words.words.size() >= 5 ? number(words.words[4]) : std::nullopt;
            if (!font || !size || !x || !y) {
                unknownLine(line, cpclTextIncomplete);
                continue;
            }
            // Any font but 24 or size but 0 gets a finding, and the text is still drawn in the
            // printer's 24-dot style.
            if (*font != 24 || *size != 0) {
                sheet.mark(
                    *x, *y,
                    job.find(line.offset, line.length,
                             Wording(cpclFont, {Wording::number(*font), Wording::number(*size)})));
            }
            // The text is whatever follows the fifth word, so spaces inside it are kept.
            const std::size_t rest = words.restAfter(5);
            sheet.text(*x, *y, line.offset + rest, line.length - rest);
            continue;
        }
        if ((command == "B" || command == "BARCODE") && words.words.size() >= 2 &&
            words.words[1] == "QR") {
            // B QR x y [M model] [U unit], then "<level><mode>,data" lines until ENDQR.
            const auto x = words.words.size() >= 4 ? number(words.words[2]) : std::nullopt;
            const auto y = words.words.size() >= 4 ? number(words.words[3]) : std::nullopt;
            int unit = 6;
            int model = 2;
            // Words after y are read as name and value pairs: "B QR 10 20 M 2 U 8" gives model 2
            // and unit 8. A U value that is not 1 to 32 keeps unit 6, and an unpaired last word is
            // ignored.
            for (std::size_t i = 4; i + 1 < words.words.size(); i += 2) {
                const auto value = number(words.words[i + 1]);
                if (words.words[i] == "U" && value && *value >= 1 && *value <= 32) {
                    unit = *value;
                } else if (words.words[i] == "M" && value) {
                    model = *value;
                }
            }
            std::optional<Line> dataLine;
            // The first line after the command is the data; later lines up to one reading exactly
            // ENDQR are skipped, and without ENDQR the rest of the job is consumed.
            while (next < job.size) {
                const Line inner = lineAt(job, next);
                next = inner.next;
                if (view(job, inner) == "ENDQR") {
                    break;
                }
                if (!dataLine) {
                    dataLine = inner;
                }
            }
            const std::string_view data = dataLine ? view(job, *dataLine) : std::string_view{};
            static constexpr std::string_view levels = "LMQH";
            const std::size_t comma = data.find(',');
            // The data line must be a level letter, A and a comma, then the text. The comma test
            // comes first, so data[0] and data[1] are read only when it has at least three bytes.
            if (!x || !y || comma != 2 || levels.find(data[0]) == std::string_view::npos ||
                data[1] != 'A') {
                unknownLine(line, cpclQrUnknown);
                continue;
            }
            const int left = *x;
            const int top = *y;
            // Any model but 2 gets a finding and is drawn as model 2.
            if (model != 2) {
                sheet.mark(left, top, job.find(line.offset, line.length, Wording(cpclQrModel1)));
            }
            // The level is passed by its place in "LMQH" plus one: "MA,HELLO" passes 2 and encodes
            // "HELLO".
            const auto encoded =
                BarcodeSymbols::encode(BarcodeSymbols::Symbology::qr, data.substr(3),
                                       static_cast<int>(levels.find(data[0])) + 1);
            // When encoding fails, the reason is shown in a finding and nothing is drawn.
            if (const auto* reason = std::get_if<std::string>(&encoded)) {
                sheet.mark(left, top,
                           job.find(line.offset, line.length,
                                    Wording(PreviewPhrases::qrCodeNotEncoded,
                                            {Wording(PreviewPhrases::libzint, {*reason})})));
                continue;
            }
            const auto& symbol = std::get<BarcodeSymbols::Symbol>(encoded);
            if (!sheet.affords(left, top, std::int64_t{symbol.columns} * unit,
                               std::int64_t{symbol.rows} * unit)) {
                sheet.mark(left, top,
                           job.find(line.offset, line.length, Wording(cpclDrawingBudgetSpent)));
                continue;
            }
            // The rows from top through the symbol's height in modules times unit are made ready,
            // and unit is given as both module width and height.
            BarcodeSymbols::draw(sheet.image(top, top + symbol.rows * unit), symbol, left, top,
                                 unit, unit);
            continue;
        }
        // The ratio (word 3) is not read; narrow sets every module's width.
        if ((command == "B" || command == "BARCODE") && words.words.size() >= 8) {
            // B type narrow ratio height x y data
            using BarcodeSymbols::Symbology;
            // Only types 128, 39 and 93 are drawn; any other is reported as unsupported.
            const std::string_view type = words.words[1];
            std::optional<Symbology> symbology;
            if (type == "128") {
                symbology = Symbology::code128;
            } else if (type == "39") {
                symbology = Symbology::code39;
            } else if (type == "93") {
                symbology = Symbology::code93;
            }
            const auto narrow = number(words.words[2]);
            const auto barHeight = number(words.words[4]);
            const auto x = number(words.words[5]);
            const auto y = number(words.words[6]);
            if (!symbology || !narrow || !barHeight || !x || !y || *narrow < 1 || *narrow > 32) {
                unknownLine(line, cpclUnsupportedBarcode);
                continue;
            }
            const std::size_t rest = words.restAfter(7);
            // The data is the rest of the line after seven words, spaces and all.
            const auto encoded = BarcodeSymbols::encode(*symbology, view(job, line).substr(rest));
            if (const auto* reason = std::get_if<std::string>(&encoded)) {
                sheet.mark(*x, *y,
                           job.find(line.offset, line.length,
                                    Wording(PreviewPhrases::barcodeNotEncoded,
                                            {Wording(PreviewPhrases::libzint, {*reason})})));
                continue;
            }
            const auto& symbol = std::get<BarcodeSymbols::Symbol>(encoded);
            if (!sheet.affords(*x, *y, std::int64_t{symbol.columns} * *narrow,
                               std::int64_t{symbol.rows} * *barHeight)) {
                sheet.mark(*x, *y,
                           job.find(line.offset, line.length, Wording(cpclDrawingBudgetSpent)));
                continue;
            }
            // A barcode past the right edge is still drawn, with a finding near that edge.
            if (*x + symbol.columns * *narrow > sheet.width()) {
                sheet.mark(sheet.width() - 6, *y,
                           job.find(line.offset, line.length, Wording(cpclBarcodeOutside)));
            }
            BarcodeSymbols::draw(sheet.image(*y, *y + symbol.rows * *barHeight), symbol, *x, *y,
                                 *narrow, *barHeight);
            continue;
        }
        unknownLine(line, cpclUnknown);
    }
    // With no PRINT the label is placed anyway with a finding, and returning job.size ends the
    // job.
    sheet.mark(0, 0, job.find(position, header.length, Wording(cpclNoPrint)));
    sheet.place();
    return job.size;
}

} // namespace CpclPrinter
