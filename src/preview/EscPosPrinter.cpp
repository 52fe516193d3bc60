/*
 * Interprets an ESC/POS job onto a PaperCanvas: step dispatches the byte at a position to a
 * handler that returns the position after the command. Text collects as cells of the current line
 * until a line feed, a wrap or a block such as a cut, barcode, QR code, raster image or settings
 * note prints it; printer state such as style, alignment, print area, barcode and QR settings and
 * stored graphics persists between commands until ESC @ calls reset. Problems become numbered
 * findings through job_.find and markers on the paper, and a command cut short by the job's end
 * consumes the rest of the job. finish prints an unterminated last line and places leftover
 * markers.
 */
#include "EscPosPrinter.h"

#include "CodePages.h"
#include "DataUtils.h"
#include "PreviewPhrases.h"
#include "PrinterSettingsCommands.h"

#include <QPainter>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>

namespace {

/// A choice the printer takes as a number 0...`highest` or as its digit '0'...
bool selector(int n, int highest) {
    // Example with highest 2: 0, 1, 2, 48, 49 and 50 pass and anything else fails; callers then
    // take n % 48 to get 0...2 from either form.
    return (n >= 0 && n <= highest) || (n >= 48 && n <= 48 + highest);
}

using BarcodeSymbols::Symbology;

// What the interpreter says: its findings, and the notes and cut lines it draws.

constexpr Phrase code128WithoutSet{
    "CODE128 数据没有以 {A、{B 或 {C 选择代码集，按代码集 B 绘制",
    "CODE128 data does not choose a code set with {A, {B or {C: drawn in code set B"};
constexpr Phrase code128LoneBrace{"CODE128 数据以单独的 { 结束", "CODE128 data ends in a lone {"};
constexpr Phrase code128Functions{"CODE128 的 FNC 和 SHIFT 码无法预览",
                                  "CODE128 FNC and SHIFT codes cannot be previewed"};
constexpr Phrase code128SetC{"CODE128 代码集 C 的字节必须为 0...99",
                             "CODE128 code set C bytes must be 0...99"};
constexpr Phrase code128OutsideSet{"CODE128 数据含有代码集外的字符",
                                   "CODE128 data has characters outside its code set"};
constexpr Phrase code128Empty{"CODE128 没有数据", "CODE128 has no data"};
/// {0} the symbology, {1} and {2} the two lengths it takes.
constexpr Phrase digitsNeeded{"{0} 需要 {1} 或 {2} 位数字", "{0} needs {1} or {2} digits"};
constexpr Phrase upcEDigits{"UPC-E 需要 6、7 或 8 位数字", "UPC-E needs 6, 7 or 8 digits"};
constexpr Phrase code39Lowercase{"CODE39 不含小写字母", "CODE39 has no lower-case letters"};
constexpr Phrase itfDigits{"ITF 需要偶数位数字", "ITF needs an even number of digits"};

constexpr Phrase statusRequest{"状态查询（预览不回答）",
                               "Status request (the preview does not answer)"};
constexpr Phrase unknownControl{"未识别的控制字符", "Unknown control character"};
/// {0} is what comes after the text.
constexpr Phrase textBefore{"{0}前的文字没有以换行结束，预览先打印该行",
                            "The text before the {0} does not end with a line feed: the preview "
                            "prints that line first"};
constexpr Phrase settingsCommand{"设置指令", "settings command"};
constexpr Phrase cutBlock{"切纸", "cut"};
constexpr Phrase labelCommands{"标签指令", "label command"};
constexpr Phrase qrCodeBlock{"二维码", "QR code"};
constexpr Phrase lastLine{"最后一行没有以换行结束：打印机收到换行才打印它",
                          "The last line does not end with a line feed: the printer prints it "
                          "only when one comes"};
constexpr Phrase outOfRange{"参数超出范围，打印机忽略此指令",
                            "Parameter out of range: the printer ignores this command"};
constexpr Phrase resetDropsText{"ESC @ 清除了还没打印的文字", "ESC @ clears text not yet printed"};
constexpr Phrase unsupportedEscape{"预览不支持的 ESC 指令",
                                   "ESC command the preview does not support"};
constexpr Phrase drawerPulse{"钱箱脉冲（预览不绘制）", "Cash drawer pulse (not drawn)"};
constexpr Phrase unknownBitImageMode{"未识别的位图模式", "Unknown bit image mode"};
constexpr Phrase bitImage{"ESC * 位图（预览不绘制）", "ESC * bit image (not drawn)"};
constexpr Phrase unknownEscape{"未识别的 ESC 指令", "Unknown ESC command"};
constexpr Phrase unknownGsV{"未识别的 GS v 指令", "Unknown GS v command"};
constexpr Phrase unknownGsParenthesis{"未识别的 GS ( 指令", "Unknown GS ( command"};
constexpr Phrase unknownCut{"未识别的切纸方式", "Unknown cut mode"};
constexpr Phrase unsupportedGroup{"预览不支持的 GS 指令",
                                  "GS command the preview does not support"};
constexpr Phrase unknownGroup{"未识别的 GS 指令", "Unknown GS command"};
constexpr Phrase kanjiCodeSystem{"汉字编码体系（预览仍按 GB 18030 读取文字）",
                                 "Kanji code system (the preview still reads text as GB 18030)"};
/// {0} the table's number.
constexpr Phrase unknownCodePage{"预览没有代码页 {0}：其中 80...FF 的字符画成红框",
                                 "The preview has no code page {0}: its characters 80...FF are "
                                 "drawn as red boxes"};
constexpr Phrase noCharacterInPage{"代码页 {0} 的这个位置没有预览可画的字符",
                                   "Code page {0} has no character here the preview can draw"};
constexpr Phrase upsideDown{"倒置打印（预览按正向绘制）",
                            "Upside-down printing (the preview draws it the right way up)"};
constexpr Phrase areaNotAtLineStart{"GS L 和 GS W 只在行首有效，打印机忽略此指令",
                                    "GS L and GS W take effect only at the start of a line: the "
                                    "printer ignores this one"};
constexpr Phrase unsupportedGraphics{"预览不支持的图形功能（GS ( L、GS 8 L）",
                                     "Graphics function (GS ( L, GS 8 L) the preview does not "
                                     "support"};
constexpr Phrase multiToneGraphics{"多色调图形（预览不绘制）", "Multi-tone graphics (not drawn)"};
/// {0} how many the preview draws.
constexpr Phrase tooManyCharacters{"一行中的字符过多（打印位置一再后退），预览只画前 {0} 个",
                                   "Too many characters on one line (the print position keeps "
                                   "moving back): the preview draws the first {0}"};
constexpr Phrase noGraphics{"打印缓冲区中没有图形，打印机不打印",
                            "No graphics in the print buffer: the printer prints nothing"};
constexpr Phrase unsupportedFile{"预览不支持的 FS 指令", "FS command the preview does not support"};
constexpr Phrase unknownFile{"未识别的 FS 指令", "Unknown FS command"};
constexpr Phrase unknownSettings{"未识别的设置指令", "Unknown settings command"};

constexpr Phrase density{"打印浓度 {0}", "Print density {0}"};
constexpr Phrase speed{"打印速度 {0}", "Print speed {0}"};
constexpr Phrase baudRate{"波特率 {0}", "Baud rate {0}"};
/// {0} lines, {1} milliseconds.
constexpr Phrase autoFeedOn{"自动进纸：开，{0} 行，{1} 毫秒", "Auto feed on: {0} lines, {1} ms",
                            "Auto feed on: {0} line, {1} ms"};
constexpr Phrase autoFeedOff{"自动进纸：关，{0} 行，{1} 毫秒", "Auto feed off: {0} lines, {1} ms",
                             "Auto feed off: {0} line, {1} ms"};
constexpr Phrase autoCutOff{"关闭自动切纸", "Auto cut off"};
constexpr Phrase autoHalfCut{"自动半切", "Auto half cut"};
constexpr Phrase autoFullCut{"自动全切", "Auto full cut"};
constexpr Phrase printerNameNote{"打印机名称：{0}", "Printer name: {0}"};
/// On the paper: {0} what the command does, {1} its first bytes, {2} " …" when there are more.
constexpr Phrase noteBand{"【{0}】 {1}{2}", "[{0}] {1}{2}"};
constexpr Phrase fullCut{"全切", "Full cut"};
constexpr Phrase halfCut{"半切", "Half cut"};

constexpr Phrase unknownBarcodeType{"未识别的条码类型", "Unknown barcode type"};
constexpr Phrase emptyBarcode{"条码没有数据，打印机不打印",
                              "Barcode without data: the printer prints nothing"};
constexpr Phrase qrOtherSymbol{"预览只支持 GS ( k 的 QR 码",
                               "The preview supports only the QR code of GS ( k"};
constexpr Phrase qrUnsupportedFunction{"预览不支持的 QR 码功能",
                                       "QR code function the preview does not support"};
constexpr Phrase qrOutOfRange{"QR 码参数超出范围，打印机忽略此指令",
                              "QR code parameter out of range: the printer ignores this command"};
constexpr Phrase qrNothingStored{"没有存储的 QR 码数据，打印机不打印",
                                 "No QR code data stored: the printer prints nothing"};
constexpr Phrase qrEmpty{"QR 码数据为空，打印机不打印",
                         "The QR code data is empty: the printer prints nothing"};
constexpr Phrase qrModel1{"QR 码型号 1 无法预览，按型号 2 绘制",
                          "QR code model 1 cannot be previewed: drawn as model 2"};
constexpr Phrase unknownRasterMode{"未识别的光栅模式", "Unknown raster mode"};
/// {0} bytes expected, {1} there.
constexpr Phrase rasterShort{"光栅数据不完整：应有 {0} 字节，只有 {1} 字节",
                             "Raster data incomplete: {0} bytes expected, only {1} there",
                             "Raster data incomplete: {0} byte expected, only {1} there"};

// An empty text counts as all digits, since std::all_of is true on an empty range, so callers
// check lengths separately.
bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// Reads printer text one character at a time with PrinterText::read, putting U+FFFD for each
// character that is not ok and stepping by the length read each time, so a name with a bad byte
// still shows the rest.
std::string toUtf8(const std::uint8_t* data, std::size_t size) {
    QString text;
    std::size_t position = 0;
    while (position < size) {
        const PrinterText::Character character = PrinterText::read(data, size, position);
        if (character.status != PrinterText::Character::Status::ok) {
            text += QChar(0xFFFD);
        } else {
            text += QString::fromUcs4(&character.codePoint, 1);
        }
        position += character.length;
    }
    return text.toStdString();
}

/// The symbology and data libzint needs for an ESC/POS barcode type (1 UPC-A ... 9 CODE128),
/// or why the printer cannot print it.
struct BarcodeRequest {
    Symbology symbology = Symbology::code128;
    std::string data;
    Wording problem;    ///< not printable
    Wording assumption; ///< printable, but the preview had to assume something
};

// Turns ESC/POS CODE128 data, which starts with {A, {B or {C and switches sets with { plus a
// letter, into the plain characters libzint takes; only the characters are passed on, not the set
// switches. Data without a leading set choice is passed through whole, with an assumption rather
// than a problem.
BarcodeRequest code128(const std::string& data) {
    BarcodeRequest request{Symbology::code128, {}, {}, {}};
    if (data.size() < 2 || data[0] != '{' || (data[1] < 'A' || data[1] > 'C')) {
        request.data = data;
        request.assumption = Wording(code128WithoutSet);
        return request;
    }
    char set = data[1];
    for (std::size_t i = 2; i < data.size(); ++i) {
        const auto value = static_cast<unsigned char>(data[i]);
        // { is an escape: {A...{C switch sets, {{ is a literal brace in sets A and B, and every
        // other pair, {{ in set C included, is refused as a function or shift code.
        if (value == '{') {
            if (i + 1 >= data.size()) {
                request.problem = Wording(code128LoneBrace);
                return request;
            }
            const char next = data[++i];
            if (next >= 'A' && next <= 'C') {
                set = next;
            } else if (next == '{' && set != 'C') {
                request.data += '{';
            } else {
                request.problem = Wording(code128Functions);
                return request;
            }
        } else if (set == 'C') {
            // In set C each byte carries two digits: byte 7 becomes "07" and byte 42 becomes "42";
            // bytes over 99 cannot be written this way.
            if (value > 99) {
                request.problem = Wording(code128SetC);
                return request;
            }
            request.data += static_cast<char>('0' + value / 10);
            request.data += static_cast<char>('0' + value % 10);
        } else if ((set == 'A' && value > 95) || (set == 'B' && (value < 32 || value > 127))) {
            request.problem = Wording(code128OutsideSet);
            return request;
        } else {
            request.data += static_cast<char>(value);
        }
    }
    // Data made only of set switches, such as {B{C, leaves nothing to encode.
    if (request.data.empty()) {
        request.problem = Wording(code128Empty);
    }
    return request;
}

// Maps ESC/POS barcode types to libzint symbologies and checks the data by the printer's rules
// before anything is encoded: 1 UPC-A ... 8 CODE93, and every other number goes to code128. Type 7
// indexes the data's last byte, so this relies on drawBarcode refusing empty data before calling.
BarcodeRequest barcodeRequest(int type, std::string data) {
    const std::size_t n = data.size();
    const bool digits = allDigits(data);
    // Shared by the fixed-length digit types: plainLength digits pick the symbology that adds the
    // check digit, checkedLength digits the one that takes it as given. Example for UPC-A: 11
    // digits give upcA, 12 give upcAChecked, and 10 digits or a letter give the digitsNeeded
    // problem naming 11 and 12.
    auto numeric = [&](Symbology plain, std::size_t plainLength, Symbology checked,
                       std::size_t checkedLength, const char* name) {
        BarcodeRequest request{plain, data, {}, {}};
        if (!digits || (n != plainLength && n != checkedLength)) {
            request.problem = Wording(
                digitsNeeded, {name, Wording::number(static_cast<std::int64_t>(plainLength)),
                               Wording::number(static_cast<std::int64_t>(checkedLength))});
        } else if (n == checkedLength) {
            request.symbology = checked;
        }
        return request;
    };
    switch (type) {
    case 1:
        return numeric(Symbology::upcA, 11, Symbology::upcAChecked, 12, "UPC-A");
    case 2: {
        BarcodeRequest request = numeric(Symbology::upcE, 7, Symbology::upcEChecked, 8, "UPC-E");
        // UPC-E also takes 6 digits, which numeric refuses, so a clean request replaces its
        // result; any other refusal gets the UPC-E wording that lists all three lengths.
        if (digits && n == 6) {
            request = {Symbology::upcE, data, {}, {}};
        } else if (!request.problem.empty()) {
            request.problem = Wording(upcEDigits);
        }
        return request;
    }
    case 3:
        // EAN-13 and EAN-8 share the ean symbologies and the digit count tells them apart: 12 or
        // 13 digits here, 7 or 8 below.
        return numeric(Symbology::ean, 12, Symbology::eanChecked, 13, "EAN-13");
    case 4:
        return numeric(Symbology::ean, 7, Symbology::eanChecked, 8, "EAN-8");
    case 5: {
        if (n >= 2 && data.front() == '*' && data.back() == '*') {
            data = data.substr(1, n - 2); // the printer adds the start and stop characters
        }
        BarcodeRequest request{Symbology::code39, data, {}, {}};
        // Only lower-case letters are refused here; libzint judges the other characters, and its
        // reason is reported if it refuses them.
        if (std::any_of(data.begin(), data.end(),
                        [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; })) {
            request.problem = Wording(code39Lowercase);
        }
        return request;
    }
    case 6: {
        BarcodeRequest request{Symbology::interleaved2of5, data, {}, {}};
        // Interleaved 2 of 5 pairs its digits, so "1234" passes and "123" is refused.
        if (!digits || n % 2 != 0) {
            request.problem = Wording(itfDigits);
        }
        return request;
    }
    case 7: {
        // Only the first and last characters, the start and stop characters, are upper-cased, so
        // "a123b" becomes "A123B"; with a single character both indices are 0.
        for (std::size_t i : {std::size_t{0}, n - 1}) {
            data[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(data[i])));
        }
        return {Symbology::codabar, data, {}, {}};
    }
    case 8:
        // CODE93 goes to libzint as it is, with no checks here.
        return {Symbology::code93, data, {}, {}};
    default:
        return code128(data);
    }
}

} // namespace

void EscPosPrinter::reset() {
    alignment_ = 0;
    lineSpacing_ = 30;
    style_ = {};
    kanjiUnderline_ = 0;
    kanjiLeftSpacing_ = 0;
    kanjiRightSpacing_ = 0;
    chineseMode_ = true;
    codePage_ = 0;
    leftMargin_ = 0;
    printAreaWidth_ = 65535;
    graphics_.reset();
    barcodeModule_ = 3;
    barcodeHeight_ = 162;
    hriPosition_ = 0;
    hriFontB_ = false;
    qrModule_ = 3;
    qrErrorCorrection_ = 1;
    qrModel_ = 2;
    qrData_.reset();
}

// Records a finding for the command's bytes and skips them: at least one byte, so the interpreter
// always moves on, and no more than the bytes left. Example: length 5 with 3 bytes left returns
// position + 3; length 0 returns position + 1.
std::size_t EscPosPrinter::unknown(std::size_t position, std::size_t length, const Phrase& note) {
    markHere(job_.find(position, length, Wording(note)));
    return position + std::max<std::size_t>(1, std::min(length, job_.left(position)));
}

// A command cut short by the end of the job: the finding covers every remaining byte, and
// returning job_.size ends interpretation.
std::size_t EscPosPrinter::incomplete(std::size_t position) {
    unknown(position, job_.left(position), PreviewPhrases::incomplete);
    return job_.size;
}

// Skips a command of known length that the preview does not draw; when fewer bytes remain than it
// needs, the whole rest is reported as incomplete instead.
std::size_t EscPosPrinter::unsupported(std::size_t position, std::size_t length,
                                       const Phrase& note) {
    return job_.left(position) < length ? incomplete(position) : unknown(position, length, note);
}

// Queues a marker at the current print position; printLine or placeMarkers puts it on the paper
// later, shifted by the line's alignment or the area's left edge.
void EscPosPrinter::markHere(std::size_t number) {
    if (number == 0) {
        return; // a finding only counted gets no marker
    }
    markers_.push_back({cursor_, number});
}

// Every branch returns a position past the one given, except incomplete, which returns the job's
// end.
std::size_t EscPosPrinter::step(std::size_t position) {
    const int byte = job_.data[position];
    // DLE, DC2 and US may begin a fixed command from ControlCommands; when none matches,
    // controlTable returns position unchanged and the byte is handled below like any other.
    if (byte == 0x10 || byte == 0x12 || byte == 0x1F) {
        if (const std::size_t next = controlTable(position); next != position) {
            return next;
        }
    }
    switch (byte) {
    case 0x0A:
        // A line feed prints the pending line and feeds at least the line spacing.
        printLine(lineSpacing_);
        return position + 1;
    case 0x0D: // carriage return: no effect while automatic line feed is off
        return position + 1;
    case 0x09:
        tab();
        return position + 1;
    case 0x1B:
        return escape(position);
    case 0x1D:
        return groupSeparator(position);
    case 0x1C:
        return fileSeparator(position);
    case 0x1F:
        return settingsFrame(position);
    case 0x03:
        return printerName(position);
    case 0x10:
        if (job_.at(position + 1) == 0x04) {
            return unsupported(position, 3, statusRequest);
        }
        return unknown(position, 1, unknownControl);
    default:
        // Any other control byte, and DEL, is unknown; everything else is text.
        if (byte < 0x20 || byte == 0x7F) {
            return unknown(position, 1, unknownControl);
        }
        return character(position);
    }
}

// In single-byte mode (FS .) a byte 80...FF is looked up in the ESC t table and always takes one
// byte; otherwise PrinterText::read decodes a character that may span several bytes.
std::size_t EscPosPrinter::character(std::size_t position) {
    if (!chineseMode_ && job_.data[position] >= 0x80) {
        const char32_t codePoint = CodePages::character(codePage_, job_.data[position]);
        // A table the preview has but which is empty at this byte gets a marker per character; an
        // unknown table was reported once at ESC t, so its characters only draw as the missing
        // glyph.
        if (codePoint == 0 && CodePages::known(codePage_)) {
            markHere(
                job_.find(position, 1, Wording(noCharacterInPage, {Wording::number(codePage_)})));
        }
        addCell(position, codePoint == 0 ? PrinterText::missingGlyph : codePoint, false);
        return position + 1;
    }
    const PrinterText::Character character = PrinterText::read(job_.data, job_.size, position);
    switch (character.status) {
    case PrinterText::Character::Status::ok:
        addCell(position, character.codePoint, character.wide);
        return position + character.length;
    // A multi-byte character split by the end of the job ends interpretation; an invalid one skips
    // a single byte so the next byte can start a fresh character.
    case PrinterText::Character::Status::truncated:
        return incomplete(position);
    case PrinterText::Character::Status::invalid:
        break;
    }
    return unknown(position, 1, PreviewPhrases::invalidCharacter);
}

// Wide characters take the underline and spacing set by FS - and FS S instead of those of ESC -
// and ESC SP.
void EscPosPrinter::addCell(std::size_t position, char32_t codePoint, bool wide) {
    PrinterText::Style style = style_;
    if (wide) {
        style.underline = kanjiUnderline_;
        style.leftSpacing = kanjiLeftSpacing_;
        style.rightSpacing = kanjiRightSpacing_;
    }
    const int width = PrinterText::cellWidth(wide, style);
    // The cursor > 0 test keeps a character wider than the whole area from printing an empty line
    // first: it is placed at the line's start and overflows instead.
    if (cursor_ + width > areaWidth() && cursor_ > 0) {
        printLine(lineSpacing_); // the line is full: the printer prints it and goes on below
    }
    // Past maxCellsPerLine cells a character is not stored, but the cursor still advances so
    // wrapping and alignment see its width; the finding is made once per line, and printLine
    // clears the flag.
    if (cells_.size() >= maxCellsPerLine) {
        if (!lineOverfull_) {
            markHere(
                job_.find(position, 1,
                          Wording(tooManyCharacters,
                                  {Wording::number(static_cast<std::int64_t>(maxCellsPerLine))})));
            lineOverfull_ = true;
        }
        cursor_ += width;
        return;
    }
    cells_.push_back({cursor_, codePoint, wide, style});
    cursor_ += width;
}

void EscPosPrinter::tab() {
    // Tab stops every eight characters of font A.
    const int stop = (cursor_ / 96 + 1) * 96;
    // A stop at or past the area's width leaves the cursor where it is.
    if (stop < areaWidth()) {
        cursor_ = stop;
    }
}

// The left margin from GS L, kept at least one dot inside the paper so the area always has a dot
// to print on.
int EscPosPrinter::areaLeft() const {
    return std::min(leftMargin_, job_.paper.width() - 1);
}

// Example with a 384-dot paper: margin 40 and GS W 65535 give 344; a margin of 500 gives left 383
// and width 1.
int EscPosPrinter::areaWidth() const {
    // The area ends at the paper's right edge at the latest.
    return std::clamp(printAreaWidth_, 1, job_.paper.width() - areaLeft());
}

// x may equal the area's width, the position just past its last dot; any x outside 0...width is
// reported, skipped with its bytes, and leaves the cursor unchanged.
std::size_t EscPosPrinter::moveTo(std::size_t position, std::size_t length, int x) {
    if (x < 0 || x > areaWidth()) {
        return unknown(position, length, outOfRange);
    }
    cursor_ = x;
    return position + length;
}

// GS L (margin) and GS W share this: nL + nH × 256 sets the left margin or the area width, both in
// dots. Example: bytes 0x40 0x01 give 320.
std::size_t EscPosPrinter::setArea(std::size_t position, bool margin) {
    if (job_.left(position) < 4) {
        return incomplete(position);
    }
    // Only at the start of a line: with text waiting or the cursor moved, the command is skipped
    // and reported.
    if (!cells_.empty() || cursor_ != 0) {
        return unknown(position, 4, areaNotAtLineStart);
    }
    const int value = job_.at(position + 2) + job_.at(position + 3) * 256;
    (margin ? leftMargin_ : printAreaWidth_) = value;
    return position + 4;
}

// Draws the pending cells as one line at the paper's current position, places its markers, clears
// the line state and feeds. feed is the least advance: a line of taller characters feeds by its
// own height instead.
void EscPosPrinter::printLine(int feed) {
    PaperCanvas& paper = job_.paper;
    int height = 0;
    for (const Cell& cell : cells_) {
        height = std::max(height, PrinterText::cellHeight(cell.wide, cell.style));
    }
    // The line is as wide as its print position or its rightmost character, whichever is
    // further (ESC $ and ESC \ may have moved back); it is aligned within the print area.
    int lineWidth = cursor_;
    for (const Cell& cell : cells_) {
        lineWidth = std::max(lineWidth, cell.x + PrinterText::cellWidth(cell.wide, cell.style));
    }
    int offset = 0;
    if (alignment_ == 1) {
        offset = (areaWidth() - lineWidth) / 2;
    } else if (alignment_ == 2) {
        offset = areaWidth() - lineWidth;
    }
    offset = areaLeft() + std::max(offset, 0);
    const int top = paper.position();
    // Nothing is drawn for an empty line or when the paper cannot grow to hold it, but markers are
    // still placed and the paper still fed.
    if (height > 0 && paper.reach(top + height)) {
        QPainter painter(&paper.image(top, top + height));
        // Characters of different heights share the line's bottom edge.
        for (const Cell& cell : cells_) {
            PrinterText::draw(painter, offset + cell.x,
                              top + height - PrinterText::cellHeight(cell.wide, cell.style),
                              cell.codePoint, cell.wide, cell.style);
        }
    }
    for (const LineMarker& marker : markers_) {
        paper.mark(offset + marker.x, top, marker.number);
    }
    cells_.clear();
    markers_.clear();
    cursor_ = 0;
    lineOverfull_ = false;
    // An empty line feeds exactly feed dots; printLine(0), as finish uses it, feeds only the
    // text's height.
    paper.feed(std::max(height, feed));
}

// Run before any block that is not text: text still waiting is printed as its own line first, with
// a finding naming the block, so the block starts on a fresh line below it.
void EscPosPrinter::startBlock(std::size_t position, const Phrase& what) {
    if (!cells_.empty()) {
        markHere(job_.find(position, 0, Wording(textBefore, {Wording(what)})));
        printLine(lineSpacing_);
    }
    placeMarkers();
}

// Places markers left by commands on an empty line at the area's left edge plus their x, at the
// current paper position, then returns the cursor to the line's start.
void EscPosPrinter::placeMarkers() {
    for (const LineMarker& marker : markers_) {
        job_.paper.mark(areaLeft() + marker.x, job_.paper.position(), marker.number);
    }
    markers_.clear();
    cursor_ = 0;
}

// Flushes pending text and markers as before a block, with the label-command wording for any
// unfinished line.
void EscPosPrinter::yield(std::size_t position) {
    startBlock(position, labelCommands);
}

// Ends the job: an unterminated last line is printed with a finding and no extra feed, then
// leftover markers are placed.
void EscPosPrinter::finish(std::size_t position) {
    if (!cells_.empty()) {
        markHere(job_.find(position, 0, Wording(lastLine)));
        printLine(0);
    }
    placeMarkers();
}

// Gives the left edge, in paper dots, of a block width dots wide, aligned like text within the
// print area. Example: area left 0, width 384, block 200, centred: 92.
int EscPosPrinter::blockLeft(std::size_t position, std::size_t length, int width,
                             const Phrase& what) {
    const int paperWidth = job_.paper.width();
    const int left = areaLeft();
    const int room = areaWidth();
    // Too wide: the wording depends on whether the area already spans the whole paper, the marker
    // sits near the area's right edge, and the block starts at the area's left edge and runs past
    // it.
    if (width > room) {
        const bool wholePaper = room == paperWidth;
        const std::size_t number =
            job_.find(position, length,
                      Wording(wholePaper ? PreviewPhrases::tooWide : PreviewPhrases::tooWideForArea,
                              {Wording(what), Wording::number(width), Wording::number(room)}));
        job_.paper.mark(left + room - 6, job_.paper.position(), number);
        return left;
    }
    if (alignment_ == 1) {
        return left + (room - width) / 2;
    }
    return alignment_ == 2 ? left + room - width : left;
}

// For three-byte commands, prefix, command and n: apply sets the state and returns false for an n
// out of range, which skips all three bytes with a finding.
template <typename Apply>
std::size_t EscPosPrinter::oneParameter(std::size_t position, Apply&& apply) {
    const int value = job_.at(position + 2);
    if (value < 0) {
        return incomplete(position);
    }
    if (!apply(value)) {
        return unknown(position, 3, outOfRange);
    }
    return position + 3;
}

std::size_t EscPosPrinter::escape(std::size_t position) {
    // The byte after ESC; a negative value here is handled as the job ending after ESC.
    const int command = job_.at(position + 1);
    if (command < 0) {
        return incomplete(position);
    }
    // Commands with one parameter byte.
    auto parameter = [&](auto&& apply) { return oneParameter(position, apply); };
    switch (command) {
    case '@':
        // ESC @ discards the unprinted line with a finding but keeps its markers, which are placed
        // with the next line or block.
        if (!cells_.empty()) {
            markHere(job_.find(position, 2, Wording(resetDropsText)));
            cells_.clear();
        }
        cursor_ = 0;
        lineOverfull_ = false;
        reset();
        return position + 2;
    case 'a':
        return parameter([&](int n) {
            if (!selector(n, 2)) {
                return false;
            }
            alignment_ = n % 48;
            return true;
        });
    case '3':
        // ESC 3 n sets the line spacing to n dots; ESC 2 below restores 30.
        return parameter([&](int n) { return lineSpacing_ = n, true; });
    case '2':
        lineSpacing_ = 30;
        return position + 2;
    case 'd':
        // ESC d n prints the line and feeds n lines of the current spacing; ESC J n feeds n dots.
        // Either way the feed is at least the line's height.
        return parameter([&](int n) { return printLine(n * lineSpacing_), true; });
    case 'J':
        return parameter([&](int n) { return printLine(n), true; });
    case 'E':
    case 'G':
        // ESC E and ESC G both take bold from bit 0 of n.
        return parameter([&](int n) { return style_.bold = (n & 1) != 0, true; });
    case '-':
        return parameter([&](int n) {
            if (!selector(n, 2)) {
                return false;
            }
            style_.underline = n % 48;
            return true;
        });
    case '!':
        // ESC ! sets several styles at once from its bits: 0 font B, 3 bold, 4 double height, 5
        // double width, 7 underline. Example: 0x30 gives double width and height in font A.
        return parameter([&](int n) {
            style_.fontB = (n & 0x01) != 0;
            style_.bold = (n & 0x08) != 0;
            style_.heightFactor = (n & 0x10) != 0 ? 2 : 1;
            style_.widthFactor = (n & 0x20) != 0 ? 2 : 1;
            style_.underline = (n & 0x80) != 0 ? 1 : 0;
            return true;
        });
    case 'M':
        return parameter([&](int n) {
            if (!selector(n, 1)) {
                return false;
            }
            style_.fontB = n % 48 == 1;
            return true;
        });
    case ' ':
        return parameter([&](int n) { return style_.rightSpacing = n, true; });
    case 'm':
        // ESC m gives a half cut and ESC i a full cut, both with no feed.
        cut(position, 0, false);
        return position + 2;
    case 'i':
        cut(position, 0, true);
        return position + 2;
    case 't':
        return parameter([&](int n) {
            // The table number is kept even when the preview lacks the table, so its bytes 80...FF
            // then draw as the missing glyph.
            codePage_ = n;
            if (!CodePages::known(n)) {
                markHere(job_.find(position, 3, Wording(unknownCodePage, {Wording::number(n)})));
            }
            return true;
        });
    case '{':
        // Only bit 0 of ESC { matters; upside-down printing is noted and the text still drawn
        // upright.
        return parameter([&](int n) {
            if ((n & 1) != 0) {
                markHere(job_.find(position, 3, Wording(upsideDown)));
            }
            return true;
        });
    case 'R':
    case 'V':
    case 'U':
    case 'r':
        return unsupported(position, 3, unsupportedEscape);
    case '$':
    case '\\': {
        if (job_.left(position) < 4) {
            return incomplete(position);
        }
        const int value = job_.at(position + 2) + job_.at(position + 3) * 256;
        if (command == '$') {
            return moveTo(position, 4, value);
        }
        // A relative move is signed: 65536 - n moves n dots to the left.
        return moveTo(position, 4, cursor_ + (value < 32768 ? value : value - 65536));
    }
    case 'p':
        return unsupported(position, 5, drawerPulse);
    case '*': {
        if (job_.left(position) < 5) {
            return incomplete(position);
        }
        // ESC * m nL nH: modes 0 and 1 take one byte per dot column, 32 and 33 three. Example:
        // mode 33 with nL 100, nH 0 skips 5 + 300 = 305 bytes; an unknown mode skips only three.
        const int mode = job_.at(position + 2);
        const std::size_t dots =
            static_cast<std::size_t>(job_.at(position + 3) + job_.at(position + 4) * 256);
        if (mode != 0 && mode != 1 && mode != 32 && mode != 33) {
            return unknown(position, 3, unknownBitImageMode);
        }
        const std::size_t length = 5 + dots * (mode >= 32 ? 3 : 1);
        return unsupported(position, length, bitImage);
    }
    default:
        return unknown(position, 2, unknownEscape);
    }
}

std::size_t EscPosPrinter::groupSeparator(std::size_t position) {
    const int command = job_.at(position + 1);
    if (command < 0) {
        return incomplete(position);
    }
    auto parameter = [&](auto&& apply) { return oneParameter(position, apply); };
    switch (command) {
    case '!':
        return parameter([&](int n) {
            // GS ! n: the high nibble is the width factor minus one and the low nibble the height
            // factor minus one; bits 3 and 7 set are out of range, so both factors stay 1...8.
            // Example: 0x11 doubles both.
            if ((n & 0x88) != 0) {
                return false;
            }
            style_.widthFactor = (n >> 4) + 1;
            style_.heightFactor = (n & 0x07) + 1;
            return true;
        });
    case 'w':
        // GS w takes module widths of 1...6 dots and GS h any height of at least one dot; the &&
        // chains set the value only when it is in range.
        return parameter([&](int n) { return n >= 1 && n <= 6 && (barcodeModule_ = n, true); });
    case 'h':
        return parameter([&](int n) { return n >= 1 && (barcodeHeight_ = n, true); });
    case 'H':
        // GS H: bit 0 puts the HRI text above the barcode and bit 1 below it, so 3 puts it on both
        // sides.
        return parameter([&](int n) {
            if (!selector(n, 3)) {
                return false;
            }
            hriPosition_ = n % 48;
            return true;
        });
    case 'f':
        return parameter([&](int n) {
            if (!selector(n, 1)) {
                return false;
            }
            hriFontB_ = n % 48 == 1;
            return true;
        });
    case 'k':
        return barcode(position);
    case 'v':
        // Only GS v 0, the raster image, is drawn; other GS v forms are skipped as three bytes.
        if (job_.at(position + 2) == '0') {
            return raster(position);
        }
        return unsupported(position, 3, unknownGsV);
    case '(': {
        // GS ( x pL pH: all five header bytes must be there before pL and pH can give the length,
        // 5 + pL + pH × 256.
        if (job_.left(position) < 5) {
            return incomplete(position);
        }
        if (job_.at(position + 2) == 'k') {
            return qrCode(position);
        }
        if (job_.at(position + 2) == 'L') {
            return graphics(position);
        }
        const std::size_t length =
            5 + static_cast<std::size_t>(job_.at(position + 3) + job_.at(position + 4) * 256);
        return unsupported(position, length, unknownGsParenthesis);
    }
    case 'V': {
        const int mode = job_.at(position + 2);
        if (mode < 0) {
            return incomplete(position);
        }
        // GS V m: 0 and 48 cut fully, 1 and 49 half; 65 and 66 take a feed byte first, 65 being
        // the full cut.
        if (mode == 0 || mode == 48 || mode == 1 || mode == 49) {
            cut(position, 0, mode % 48 == 0);
            return position + 3;
        }
        if (mode == 65 || mode == 66) {
            const int feed = job_.at(position + 3);
            if (feed < 0) {
                return incomplete(position);
            }
            cut(position, feed, mode == 65);
            return position + 4;
        }
        return unknown(position, 3, unknownCut);
    }
    case 'B':
        return parameter([&](int n) { return style_.reverse = (n & 1) != 0, true; });
    case 'r': // a status request; the preview does not answer, and the paper shows nothing
        return job_.left(position) < 3 ? incomplete(position) : position + 3;
    case 'a':
        // Turning automatic status back off changes nothing on paper.
        if (job_.at(position + 2) == 0) {
            return position + 3;
        }
        return unsupported(position, 3, unsupportedGroup);
    case 'I':
    case 'b':
        return unsupported(position, 3, unsupportedGroup);
    case 'L':
        return setArea(position, true);
    case 'W':
        return setArea(position, false);
    case '8':
        if (job_.at(position + 2) == 'L') {
            return graphics(position);
        }
        // GS 8 followed by anything but L needs three bytes to be there, but only two are skipped.
        return job_.left(position) < 3 ? incomplete(position) : unknown(position, 2, unknownGroup);
    case 'P':
    case '$':
    case '\\':
        return unsupported(position, 4, unsupportedGroup);
    default:
        return unknown(position, 2, unknownGroup);
    }
}

std::size_t EscPosPrinter::fileSeparator(std::size_t position) {
    const int command = job_.at(position + 1);
    if (command < 0) {
        return incomplete(position);
    }
    switch (command) {
    // FS & and FS . switch between double-byte text and the ESC t single-byte tables, which
    // character() checks on each byte.
    case '&':
        chineseMode_ = true;
        return position + 2;
    case '.':
        chineseMode_ = false;
        return position + 2;
    case 'C':
        // The printer reads GB 18030 whatever the kanji code system; only the default is
        // read the same on every printer.
        return oneParameter(position, [&](int n) {
            if (n != 0 && n != 48) {
                markHere(job_.find(position, 3, Wording(kanjiCodeSystem)));
            }
            return true;
        });
    case '-':
        return oneParameter(position, [&](int n) {
            if (!selector(n, 2)) {
                return false;
            }
            kanjiUnderline_ = n % 48;
            return true;
        });
    case 'S': {
        if (job_.left(position) < 4) {
            return incomplete(position);
        }
        // FS S n1 n2: left and right spacing for wide characters, applied by addCell.
        kanjiLeftSpacing_ = job_.at(position + 2);
        kanjiRightSpacing_ = job_.at(position + 3);
        return position + 4;
    }
    case '(': {
        if (job_.left(position) < 5) {
            return incomplete(position);
        }
        const std::size_t length =
            5 + static_cast<std::size_t>(job_.at(position + 3) + job_.at(position + 4) * 256);
        // FS ( A function 48: the kanji font; font A, the one the preview draws, is harmless.
        if (job_.at(position + 2) == 'A' && length == 7 && job_.left(position) >= length &&
            job_.at(position + 5) == 48 &&
            (job_.at(position + 6) == 0 || job_.at(position + 6) == 48)) {
            return position + length;
        }
        return unsupported(position, length, unsupportedFile);
    }
    case '!':
    case 'W':
        return unsupported(position, 3, unsupportedFile);
    case 'p':
        return unsupported(position, 4, unsupportedFile);
    default:
        return unknown(position, 2, unknownFile);
    }
}

// Finds the longest ControlCommands entry whose bytes start at position and fit in what is left;
// entries no longer than the best so far are skipped, so a longer match wins whichever comes first
// in the list. A match becomes a note band with the entry's label.
std::size_t EscPosPrinter::controlTable(std::size_t position) {
    const ControlCommands::Entry* best = nullptr;
    for (const ControlCommands::Entry& entry : ControlCommands::all()) {
        const Bytes& bytes = entry.bytes;
        if (job_.left(position) < bytes.size() ||
            (best != nullptr && best->bytes.size() >= bytes.size())) {
            continue;
        }
        if (std::equal(bytes.begin(), bytes.end(), job_.data + position)) {
            best = &entry;
        }
    }
    // No match returns position unchanged, which tells step to interpret the byte itself.
    if (best == nullptr) {
        return position;
    }
    note(position, Wording(best->label), best->bytes.size());
    return position + best->bytes.size();
}

// Handles US-prefixed settings frames: 0x1F 0x2D fn count followed by count data bytes, and 0x1F
// 0x28 0x4C with a two-byte length. Recognised frames become a note band; the rest are skipped
// whole with a finding.
std::size_t EscPosPrinter::settingsFrame(std::size_t position) {
    const int command = job_.at(position + 1);
    if (command == 0x2D) {
        const int function = job_.at(position + 2);
        const int count = job_.at(position + 3);
        if (count < 0 || job_.left(position) < 4 + static_cast<std::size_t>(count)) {
            return incomplete(position);
        }
        std::size_t length = 4 + static_cast<std::size_t>(count);
        const std::uint8_t* data = job_.data + position + 4;
        // A little-endian 16-bit value from data[index]; example: bytes 0x10 0x27 give 10000.
        auto word = [&](int index) { return data[index] + data[index + 1] * 256; };
        Wording text;
        if (function == 0x31 && count == 2) {
            text = Wording(density, {Wording::number(word(0))});
            // The density command ends with three CR LF pairs of its own.
            static const std::uint8_t tail[] = {0x0D, 0x0A, 0x0D, 0x0A, 0x0D, 0x0A};
            // The pairs join the command's length only when all six bytes follow; otherwise the
            // line feeds are read as ordinary ones.
            if (job_.left(position + length) >= sizeof tail &&
                std::equal(std::begin(tail), std::end(tail), job_.data + position + length)) {
                length += sizeof tail;
            }
        } else if (function == 0x73 && count == 4) {
            text = Wording(speed, {Wording::number(word(0))});
        } else if (function == 0x55 && count == 1) {
            static const int rates[] = {1200,  2400,  4800,  7200,   9600,   14400,  19200, 28800,
                                        38400, 57600, 76800, 115200, 230400, 256000, 500000};
            // Index 1 stands for the first rate in the list and 15 for the last; 0 or anything
            // above 15 leaves text empty, so the frame is reported as unknown.
            if (data[0] >= 1 && data[0] <= 15) {
                text = Wording(baudRate, {Wording::number(rates[data[0] - 1])});
            }
        } else if (function == 0x35 && count == 4) {
            // data[0] zero means on and anything else off; data[1] is the line count, then a
            // 16-bit time from data[2].
            text = Wording(data[0] == 0 ? autoFeedOn : autoFeedOff,
                           {Wording::number(data[1]), Wording::number(word(2))});
        } else if (function == 0x61 && count == 2 && data[0] <= 1 && data[1] <= 1) {
            // Both data bytes must be 0 or 1: data[0] 0 turns the cut off, otherwise data[1]
            // chooses half (0) or full (1).
            text = Wording(data[0] == 0 ? autoCutOff : (data[1] == 0 ? autoHalfCut : autoFullCut));
        }
        if (text.empty()) {
            return unknown(position, length, unknownSettings);
        }
        note(position, text, length);
        return position + length;
    }
    if (command == 0x28 && job_.at(position + 2) == 0x4C) {
        if (job_.left(position) < 5) {
            return incomplete(position);
        }
        const std::size_t length =
            5 + static_cast<std::size_t>(job_.at(position + 3) + job_.at(position + 4) * 256);
        return unsupported(position, length, unknownSettings);
    }
    // A negative command, the job ending right after the US byte, matches neither test above and
    // is reported as incomplete here.
    if (command < 0) {
        return incomplete(position);
    }
    return unknown(position, 2, unknownSettings);
}

// Recognises a frame that starts with the fixed eight-byte header and carries a printer name:
// bytes 8 and 9 give a little-endian count, the frame is 12 + count bytes, and the name is the
// count - 3 bytes from offset 12, read as printer text. A 0x03 that does not start such a header
// is an unknown control byte.
std::size_t EscPosPrinter::printerName(std::size_t position) {
    static const std::uint8_t header[] = {0x03, 0xAF, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00};
    if (job_.left(position) < 12 ||
        !std::equal(std::begin(header), std::end(header), job_.data + position)) {
        return unknown(position, 1, unknownControl);
    }
    const std::size_t total = job_.data[position + 8] + job_.data[position + 9] * 256u;
    const std::size_t length = 12 + total;
    // A count below 3 would leave the name a negative length, so it is reported as incomplete like
    // a frame cut short.
    if (total < 3 || job_.left(position) < length) {
        return incomplete(position);
    }
    note(position, Wording(printerNameNote, {toUtf8(job_.data + position + 12, total - 3)}),
         length);
    return position + length;
}

// Prints a settings command as a band: its wording plus at most its first 16 bytes in hex.
// Example: a 20-byte frame shows 16 bytes followed by " …".
void EscPosPrinter::note(std::size_t position, const Wording& text, std::size_t length) {
    startBlock(position, settingsCommand);
    const std::size_t shown = std::min<std::size_t>(length, 16);
    job_.paper.band(Wording(noteBand, {text, DataUtils::hexString(job_.data + position, shown),
                                       shown < length ? " …" : ""}),
                    false);
}

// Flushes pending text, feeds feedDots (the n of GS V 65 and 66, otherwise 0) and draws the cut's
// band.
void EscPosPrinter::cut(std::size_t position, int feedDots, bool full) {
    startBlock(position, cutBlock);
    job_.paper.feed(feedDots);
    job_.paper.band(Wording(full ? fullCut : halfCut), true);
}

// GS k m: function A (m 0...6) ends its data with a NUL and gives type m + 1; function B (m
// 65...73) gives a length byte and type m - 64. Example: GS k 2 "123" NUL has its data at position
// + 3, count 3, and length 3 + 3 + 1 = 7 with the NUL.
std::size_t EscPosPrinter::barcode(std::size_t position) {
    const int mode = job_.at(position + 2);
    if (mode < 0) {
        return incomplete(position);
    }
    std::size_t start = 0;
    std::size_t count = 0;
    int type = 0;
    if (mode <= 6) {
        // Function A: the data ends with a NUL byte.
        start = position + 3;
        const std::uint8_t* end = std::find(job_.data + start, job_.data + job_.size, 0);
        // No NUL before the end of the job means the barcode never ends, so the rest is
        // incomplete.
        if (end == job_.data + job_.size) {
            return incomplete(position);
        }
        count = static_cast<std::size_t>(end - (job_.data + start));
        type = mode + 1;
    } else if (mode >= 65 && mode <= 73) {
        const int n = job_.at(position + 3);
        start = position + 4;
        if (n < 0 || job_.left(start) < static_cast<std::size_t>(n)) {
            return incomplete(position);
        }
        count = static_cast<std::size_t>(n);
        type = mode - 64;
    } else {
        // Other m values skip three bytes.
        return unknown(position, 3, unknownBarcodeType);
    }
    const std::size_t length = start - position + count + (mode <= 6 ? 1 : 0);
    startBlock(position, PreviewPhrases::barcode);
    drawBarcode(position, length, type,
                std::string(reinterpret_cast<const char*>(job_.data + start), count));
    return position + length;
}

// Checks the data, encodes it with libzint and draws the bars module by module, with the HRI text
// above, below or both as GS H chose. Each refusal, whether empty data, a printer rule or
// libzint's reason, becomes a marker at the paper's left edge, and nothing is drawn or fed.
void EscPosPrinter::drawBarcode(std::size_t position, std::size_t length, int type,
                                std::string data) {
    PaperCanvas& paper = job_.paper;
    if (data.empty()) {
        paper.mark(0, paper.position(), job_.find(position, length, Wording(emptyBarcode)));
        return;
    }
    const BarcodeRequest request = barcodeRequest(type, std::move(data));
    Wording problem = request.problem;
    // Starts as an empty string, so the variant holds a symbol only if encoding ran and succeeded.
    std::variant<BarcodeSymbols::Symbol, std::string> encoded = std::string();
    if (problem.empty()) {
        encoded = BarcodeSymbols::encode(request.symbology, request.data);
        if (const auto* reason = std::get_if<std::string>(&encoded)) {
            problem = Wording(PreviewPhrases::libzint, {*reason});
        }
    }
    if (!problem.empty()) {
        paper.mark(
            0, paper.position(),
            job_.find(position, length, Wording(PreviewPhrases::barcodeNotEncoded, {problem})));
        return;
    }
    // An assumption, such as CODE128 without a set choice, is noted but the barcode is still
    // drawn.
    if (!request.assumption.empty()) {
        paper.mark(0, paper.position(), job_.find(position, length, request.assumption));
    }
    const auto& symbol = std::get<BarcodeSymbols::Symbol>(encoded);
    // Width in dots is columns × the GS w module width; example: 67 columns at module 3 give 201
    // dots.
    const int width = symbol.columns * barcodeModule_;
    const int left = blockLeft(position, length, width, PreviewPhrases::barcode);

    PrinterText::Style hriStyle;
    hriStyle.fontB = hriFontB_;
    const QString hri = QString::fromStdString(symbol.humanReadable);
    const int hriHeight = PrinterText::cellHeight(false, hriStyle);
    // GS H bit 0 reserves a text line above the bars and bit 1 one below; the bars start under the
    // upper one.
    const int above = (hriPosition_ & 1) != 0 ? hriHeight : 0;
    const int below = (hriPosition_ & 2) != 0 ? hriHeight : 0;
    const int top = paper.position();
    // When the paper cannot grow that far, nothing is drawn and nothing fed.
    if (!paper.reach(top + above + barcodeHeight_ + below)) {
        return;
    }
    const int bottom = top + above + barcodeHeight_ + below;
    BarcodeSymbols::draw(paper.image(top, bottom), symbol, left, top + above, barcodeModule_,
                         barcodeHeight_);
    if (above + below > 0 && !hri.isEmpty()) {
        const std::u32string characters = hri.toStdU32String();
        const int cell = PrinterText::cellWidth(false, hriStyle);
        const int textWidth = cell * static_cast<int>(characters.size());
        // The text is centred on the bars, clipped to the paper width, and never starts left of
        // the paper; example: bars 300 wide and ten characters 12 dots each give textLeft = left +
        // 90.
        const int textLeft = std::max(0, left + (std::min(width, paper.width()) - textWidth) / 2);
        QPainter painter(&paper.image(top, bottom));
        for (const int y : {top, top + above + barcodeHeight_}) {
            if ((y == top && above == 0) || (y != top && below == 0)) {
                continue;
            }
            for (std::size_t i = 0; i < characters.size(); ++i) {
                PrinterText::draw(painter, textLeft + cell * static_cast<int>(i), y, characters[i],
                                  false, hriStyle);
            }
        }
    }
    // Feeds the whole block, text lines included.
    paper.feed(above + barcodeHeight_ + below);
}

// GS ( k pL pH cn fn ...: count = pL + pH × 256 bytes follow the header, cn must be 0x31 (QR), fn
// sits at +6 and its value at +7. Settings return early; values out of range fall to the
// qrOutOfRange finding after the switch.
std::size_t EscPosPrinter::qrCode(std::size_t position) {
    const std::size_t count =
        static_cast<std::size_t>(job_.at(position + 3) + job_.at(position + 4) * 256);
    const std::size_t length = 5 + count;
    if (job_.left(position) < length) {
        return incomplete(position);
    }
    if (count < 2 || job_.at(position + 5) != 0x31) {
        return unknown(position, length, qrOtherSymbol);
    }
    const int function = job_.at(position + 6);
    const int value = count >= 3 ? job_.at(position + 7) : -1;
    switch (function) {
    case 0x41:
        if (value == 0x31 || value == 0x32) {
            // '1' or '2' become model 1 or 2.
            qrModel_ = value - 0x30;
            return position + length;
        }
        break;
    case 0x43:
        if (value >= 1 && value <= 16) {
            qrModule_ = value;
            return position + length;
        }
        break;
    case 0x45:
        if (value >= 48 && value <= 51) {
            // '0'...'3' become error correction levels 1...4, the range encode takes.
            qrErrorCorrection_ = value - 47;
            return position + length;
        }
        break;
    case 0x50:
        if (value == 0x30) {
            // Function 0x50 with m 0x30 stores the data bytes after it, count - 3 of them;
            // example: pL 7, pH 0 stores 4 bytes. Storing replaces any earlier data.
            qrData_ = Bytes(job_.data + position + 8, job_.data + position + length);
            return position + length;
        }
        break;
    case 0x51:
        // Function 0x51 prints the stored symbol; its own parameter byte is not checked.
        startBlock(position, qrCodeBlock);
        printQr(position, length);
        return position + length;
    default:
        return unknown(position, length, qrUnsupportedFunction);
    }
    return unknown(position, length, qrOutOfRange);
}

void EscPosPrinter::printQr(std::size_t position, std::size_t length) {
    PaperCanvas& paper = job_.paper;
    auto problem = [&](Wording text) {
        paper.mark(0, paper.position(), job_.find(position, length, std::move(text)));
    };
    if (!qrData_) {
        return problem(Wording(qrNothingStored));
    }
    if (qrData_->empty()) {
        return problem(Wording(qrEmpty));
    }
    if (qrModel_ != 2) {
        // Model 1 is noted, but drawing goes on as model 2.
        problem(Wording(qrModel1));
    }
    // The encoded symbol, or libzint's reason, is cached per data and error correction; module
    // size is applied only when drawing, so changing it with function 0x43 does not re-encode, and
    // a failure is reported again without re-encoding.
    if (!qrCache_ || qrCache_->data != *qrData_ ||
        qrCache_->errorCorrection != qrErrorCorrection_) {
        const std::string_view data(reinterpret_cast<const char*>(qrData_->data()),
                                    qrData_->size());
        qrCache_ = QrSymbol{*qrData_, qrErrorCorrection_,
                            BarcodeSymbols::encode(Symbology::qr, data, qrErrorCorrection_)};
    }
    if (const auto* reason = std::get_if<std::string>(&qrCache_->symbol)) {
        return problem(Wording(PreviewPhrases::qrCodeNotEncoded,
                               {Wording(PreviewPhrases::libzint, {*reason})}));
    }
    const auto& symbol = std::get<BarcodeSymbols::Symbol>(qrCache_->symbol);
    // A QR symbol is square, so columns × module size serves as both width and height. Example: 25
    // columns at module 3 give 75 dots.
    const int size = symbol.columns * qrModule_;
    const int left = blockLeft(position, length, size, PreviewPhrases::qrCode);
    const int top = paper.position();
    if (!paper.reach(top + size)) {
        return;
    }
    BarcodeSymbols::draw(paper.image(top, top + size), symbol, left, top, qrModule_, qrModule_);
    paper.feed(size);
}

// GS v 0 m xL xH yL yH: xL + xH × 256 bytes per row and yL + yH × 256 rows. When the job holds
// fewer bytes than that, only those present are consumed and drawn, and drawDots reports the
// shortfall.
std::size_t EscPosPrinter::raster(std::size_t position) {
    if (job_.left(position) < 8) {
        return incomplete(position);
    }
    const int mode = job_.at(position + 3);
    const std::size_t rowBytes =
        static_cast<std::size_t>(job_.at(position + 4) + job_.at(position + 5) * 256);
    const std::size_t rows =
        static_cast<std::size_t>(job_.at(position + 6) + job_.at(position + 7) * 256);
    const std::size_t expected = rowBytes * rows;
    const std::size_t present = std::min(expected, job_.left(position + 8));
    const std::size_t length = 8 + present;
    // m 0...3 or '0'...'3': bit 0 doubles the width and bit 1 the height, so 3 gives 2 × 2; every
    // bit of each row byte is a dot.
    if (!selector(mode, 3)) {
        return unknown(position, length, unknownRasterMode);
    }
    startBlock(position, PreviewPhrases::rasterImage);
    drawDots(position, length, job_.data + position + 8, rowBytes, rows, present,
             static_cast<int>(rowBytes) * 8, (mode % 48 & 1) != 0 ? 2 : 1,
             (mode % 48 & 2) != 0 ? 2 : 1);
    return position + length;
}

std::size_t EscPosPrinter::graphics(std::size_t position) {
    // GS ( L pL pH m fn ... counts its parameters in two bytes, GS 8 L p1 p2 p3 p4 m fn ... in
    // four.
    const bool large = job_.at(position + 1) == '8';
    // Header bytes before the parameters: GS ( L pL pH, or GS 8 L p1 p2 p3 p4.
    const std::size_t header = large ? 7 : 5;
    if (job_.left(position) < header) {
        return incomplete(position);
    }
    std::size_t count = 0;
    // Reads the count bytes from the last down to byte 3, so the last is most significant.
    // Example: GS ( L with pL 10, pH 1 gives count = 1 × 256 + 10 = 266.
    for (std::size_t i = header; i > 3; --i) {
        count = count * 256 + static_cast<std::size_t>(job_.at(position + i - 1));
    }
    const std::size_t length = header + count;
    if (job_.left(position) < length) {
        return incomplete(position);
    }
    const int m = count >= 2 ? job_.at(position + header) : -1;
    const int function = count >= 2 ? job_.at(position + header + 1) : -1;
    // m 48 fn 112 stores a graphic; fn 50 or 2 with no further parameters prints the stored one.
    if (m == 48 && function == 112) {
        return storeGraphics(position, length, position + header + 2, count - 2);
    }
    if (m == 48 && (function == 50 || function == 2) && count == 2) {
        startBlock(position, PreviewPhrases::rasterImage);
        printGraphics(position, length);
        return position + length;
    }
    return unknown(position, length, unsupportedGraphics);
}

// Checks the store parameters and keeps the graphic's size, scale and the offset of its dots in
// the job, not a copy of them.
std::size_t EscPosPrinter::storeGraphics(std::size_t position, std::size_t length,
                                         std::size_t start, std::size_t count) {
    // a bx by c xL xH yL yH, then the dots row by row.
    if (count < 8) {
        return unknown(position, length, outOfRange);
    }
    const std::uint8_t* p = job_.data + start;
    if (p[0] == 52) {
        return unknown(position, length, multiToneGraphics);
    }
    const int width = p[4] + p[5] * 256;
    const int height = p[6] + p[7] * 256;
    // Each row is padded to whole bytes; example: width 100 gives 13 bytes per row.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    // Only single-colour data fits this paper (c = 49); the data must be as large as the size.
    if (p[0] != 48 || (p[1] != 1 && p[1] != 2) || (p[2] != 1 && p[2] != 2) || p[3] != 49 ||
        width == 0 || height == 0 || count - 8 != rowBytes * static_cast<std::size_t>(height)) {
        return unknown(position, length, outOfRange);
    }
    // A new store replaces any graphic still waiting.
    graphics_ = StoredGraphics{start + 8, width, height, p[1], p[2]};
    return position + length;
}

void EscPosPrinter::printGraphics(std::size_t position, std::size_t length) {
    // Printing with nothing stored, a second print after the buffer was emptied included, draws
    // nothing and reports it.
    if (!graphics_) {
        job_.paper.mark(0, job_.paper.position(), job_.find(position, length, Wording(noGraphics)));
        return;
    }
    // Printing empties the buffer, so every print draws dots of its own from the job.
    const StoredGraphics stored = *graphics_;
    graphics_.reset();
    const std::size_t rowBytes = (static_cast<std::size_t>(stored.width) + 7) / 8;
    const std::size_t rows = static_cast<std::size_t>(stored.height);
    // dots is the graphic's own width, so padding bits in each row's last byte are masked off.
    drawDots(position, length, job_.data + stored.offset, rowBytes, rows, rowBytes * rows,
             stored.width, stored.scaleX, stored.scaleY);
}

// Draws 1-bit rows, most significant bit leftmost and set bits dark, onto the paper's dot rows,
// each source dot scaleX × scaleY paper dots, placed by blockLeft. Only the first present bytes of
// the rowBytes × rows data are read.
void EscPosPrinter::drawDots(std::size_t position, std::size_t length, const std::uint8_t* data,
                             std::size_t rowBytes, std::size_t rows, std::size_t present, int dots,
                             int scaleX, int scaleY) {
    PaperCanvas& paper = job_.paper;
    const std::size_t expected = rowBytes * rows;
    const int width = dots * scaleX;
    const int left = blockLeft(position, length, width, PreviewPhrases::rasterImage);
    // Missing data is reported at the block's left edge, then the rows that are there are still
    // drawn.
    if (present < expected) {
        paper.mark(
            left, paper.position(),
            job_.find(position, 8,
                      Wording(rasterShort, {Wording::number(static_cast<std::int64_t>(expected)),
                                            Wording::number(static_cast<std::int64_t>(present))})));
    }
    const int top = paper.position();
    const int height = static_cast<int>(rows) * scaleY;
    // Draw what fits under the length limit; the limit then stops the job.
    const int drawn = std::min(height, paper.maxLength() - top);
    // When no row fits under the length limit or the paper cannot grow, asking for the full height
    // lets the paper register the overflow, and nothing is drawn.
    if (drawn <= 0 || !paper.reach(top + drawn)) {
        paper.reach(top + height);
        return;
    }
    const int paperWidth = paper.width();
    // Dots past `dots` in a row's last byte are padding: never printed.
    const std::uint8_t lastMask =
        dots % 8 == 0 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - dots % 8));
    for (int y = 0; y < drawn; ++y) {
        // Each source row repeats scaleY times; with scaleY 2, y 0 and 1 both read row 0.
        const std::size_t row = static_cast<std::size_t>(y / scaleY);
        const std::size_t rowStart = row * rowBytes;
        // Rows beyond the data present stop drawing; a partial last row uses only its own bytes.
        if (rowStart >= present) {
            break;
        }
        const std::size_t bytes = std::min(rowBytes, present - rowStart);
        const std::uint8_t* source = data + rowStart;
        auto byteAt = [&](std::size_t k) {
            // The mask applies only to a row's last byte, which a shortened row never reaches.
            return k + 1 == rowBytes ? static_cast<std::uint8_t>(source[k] & lastMask) : source[k];
        };
        std::uint8_t* line = paper.dotRow(top + y);
        if (scaleX == 1) {
            // Whole bytes as they are, shifted to the block's left edge; bits past the paper's
            // width land in the row's padding or are left out.
            const int shift = left % 8;
            const std::size_t first = static_cast<std::size_t>(left / 8);
            const std::size_t room = (static_cast<std::size_t>(paperWidth) + 7) / 8;
            // count keeps the writes within the row's room bytes; a block starting past the paper
            // writes none.
            const std::size_t count = std::min(bytes, room - std::min(room, first));
            if (shift == 0) {
                for (std::size_t k = 0; k < count; ++k) {
                    line[first + k] |= byteAt(k);
                }
            } else {
                // An unaligned start splits each byte over two paper bytes. Example: left 13 gives
                // first 1 and shift 5: the byte's top three bits go to the low bits of line[1] and
                // its other five to the high bits of line[2].
                for (std::size_t k = 0; k < count; ++k) {
                    const std::uint8_t value = byteAt(k);
                    line[first + k] |= static_cast<std::uint8_t>(value >> shift);
                    if (first + k + 1 < room) {
                        line[first + k + 1] |= static_cast<std::uint8_t>(value << (8 - shift));
                    }
                }
            }
            continue;
        }
        // Wider dots are set bit by bit, scaleX paper dots each, stopping at the paper's right
        // edge.
        for (std::size_t k = 0; k < bytes; ++k) {
            const std::uint8_t value = byteAt(k);
            if (value == 0) {
                continue;
            }
            for (int bit = 0; bit < 8; ++bit) {
                if ((value & (0x80 >> bit)) == 0) {
                    continue;
                }
                const int x = left + (static_cast<int>(k) * 8 + bit) * scaleX;
                for (int dx = 0; dx < scaleX && x + dx < paperWidth; ++dx) {
                    line[(x + dx) >> 3] |= static_cast<std::uint8_t>(0x80 >> ((x + dx) & 7));
                }
            }
        }
    }
    if (drawn < height) {
        paper.reach(top + height); // past the limit: marks the paper full
    } else {
        // A fully drawn block feeds its whole height.
        paper.feed(height);
    }
}
