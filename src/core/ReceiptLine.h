#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The ReceiptLine language, line by line: columns separated by "|" that lean towards the bars
/// they touch, decorated text, rules and cuts, and properties in braces (barcodes, QR codes,
/// images, raw commands, and the settings that hold for the lines after them). Parsing knows
/// nothing of printers; ReceiptDocument lays the lines out and builds the bytes.
namespace ReceiptLine {

enum class Align { left = 0, center = 1, right = 2 };

/// Text of one column: runs of characters and the marks between them.
struct Token {
    enum class Kind {
        text,      ///< `text`
        underline, ///< "_" turns underlining on or off
        emphasis,  ///< '"' turns emphasis on or off
        invert,    ///< "`" turns white on black on or off
        size,      ///< "^" x `size` (1 wide, 2 tall, 3 double, 4...7 three to six times)
        lineBreak, ///< "\n": the column goes on on a new line
    };
    Kind kind = Kind::text;
    std::u32string text;
    int size = 0;
};

/// What a barcode or QR code property asks for, with the options in force.
struct Code {
    std::string data;    ///< UTF-8, escapes resolved
    std::string type;    ///< upc, ean, jan, code39, itf, codabar, nw7, code93, code128, qrcode
    int moduleWidth = 2; ///< barcode: 2...4 dots
    int height = 72;     ///< barcode: 24...240 dots
    bool hri = false;    ///< barcode: the human-readable text under it
    int cell = 3;        ///< QR code: 3...8 dots
    char level = 'l';    ///< QR code: l, m, q, h
};

/// Settings that hold from the line that sets them until another changes them.
struct Settings {
    bool wrap = true;
    /// -1 a ruled table, 0...2 spaces between columns.
    int border = 1;
    /// Column widths in characters; -1 takes a share of what is left, 0 hides the column.
    /// Empty: every column takes a share ("auto").
    std::vector<int> widths;
    Align align = Align::center;
    Code code;
};

struct Column {
    Align align = Align::center; ///< from the spaces around it
    std::optional<std::vector<Token>> text;
    char rule = 0; ///< '-' a horizontal rule, '=' a cut
    std::optional<Code> code;
    std::optional<std::string> image;   ///< base64, as written
    std::optional<std::string> command; ///< raw bytes
    std::optional<int> drawer;          ///< drawer kick on pin 2 or 5
    /// The settings' width for this column (see Settings::widths), and those in force.
    int width = -1;
    bool wrap = true;
    int border = 1;
    Align lineAlign = Align::center;
};

struct Line {
    int number = 0; ///< 1 for the first line of the document
    std::vector<Column> columns;
    /// A border property that starts (+1) or ends (-1) a ruled table.
    int rules = 0;
};

/// Reads a document one line at a time, keeping the settings that carry over.
class Parser {
public:
    /// One line without its line break. Throws PrinterError (invalidArgument) naming the line
    /// for what the language does not allow: a brace that opens no property, a property member
    /// without a value, an unknown property, a drawer pin other than 2 or 5.
    Line parse(std::string_view line, int number);

private:
    Settings settings_;
};

/// The document's lines, split at LF, CR LF or CR, a byte order mark dropped.
std::vector<std::string_view> splitLines(std::string_view document);

} // namespace ReceiptLine
