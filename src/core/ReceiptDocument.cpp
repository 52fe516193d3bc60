/*
 * Turns a receipt document, one text line per receipt line, into a single ESC/POS byte stream.
 * build parses each line with ReceiptLine::Parser and hands it to a Builder. Between lines the
 * Builder carries the printer's current text style, the print area, the state of a ruled table,
 * whether the last command was a cut, and a cache of drawn text, and appends every command to one
 * buffer. Text the printer's font can show goes out as characters with style commands; a row
 * holding drawn text goes out as a raster image of its own. finish closes an open table and cuts
 * unless a cut came last; needsDrawing runs only the parser, to tell whether a document needs a
 * drawer.
 */
#include "ReceiptDocument.h"

#include "DataUtils.h"
#include "NormalPrint.h"
#include "PictureJob.h"
#include "PrinterError.h"
#include "RasterImagePrint.h"
#include "ReceiptLine.h"
#include "Utf8.h"

#include <algorithm>
#include <map>

namespace ReceiptDocument {
namespace {

using ReceiptLine::Align;
using ReceiptLine::Column;
using ReceiptLine::Token;

constexpr Phrase badPaperWidth{"纸宽只能是 384 或 576 点", "The paper width is 384 or 576 dots"};
constexpr Phrase badBarcode{"第 {0} 行：{1} 条码不能编码“{2}”",
                            "Line {0}: a {1} barcode cannot encode \"{2}\""};
constexpr Phrase qrTooLong{"第 {0} 行：QR 码内容 {1} 字节，纠错等级 {2} 最多 {3} 字节",
                           "Line {0}: the QR code holds {1} bytes; error correction {2} takes at "
                           "most {3}"};
constexpr Phrase badCommand{"第 {0} 行：command 只能包含 \\x00 至 \\xFF 的字节",
                            "Line {0}: a command holds only the bytes \\x00 to \\xFF"};
constexpr Phrase badImage{"第 {0} 行：图片不是有效的 base64 PNG",
                          "Line {0}: the image is no valid base64 PNG"};
constexpr Phrase needsDrawer{"第 {0} 行的文字要用系统字体绘制，这里没有可用的绘制程序",
                             "Line {0} has text that must be drawn with a system font, and no "
                             "drawing is available here"};
constexpr Phrase badPin{"钱箱只能接在 2 号或 5 号引脚", "A cash drawer is on pin 2 or pin 5"};

// Height in dots of one row of drawn text or of a horizontal rule at normal size; a taller style
// multiplies it by its height factor.
constexpr int cellHeight = 24;

/// How a run of text looks: the marks in force where it stands.
struct Style {
    bool underline = false;
    bool emphasis = false;
    bool invert = false;
    int size = 0; ///< as Token::size; 0 normal
    bool operator==(const Style&) const = default;
    // Size 0 is normal, 1 double width only, 2 double height only, 3 double both ways, 4 triple
    // both ways, and so on: from 3 up, both factors are size - 1.
    int widthFactor() const { return size == 0 ? 1 : size == 1 ? 2 : size == 2 ? 1 : size - 1; }
    int heightFactor() const { return size <= 1 ? 1 : size == 2 ? 2 : size - 1; }
    /// GS ! n
    std::uint8_t sizeByte() const {
        // GS ! n holds width - 1 in its high nibble and height - 1 in its low one: size 1 gives
        // 0x10, size 2 gives 0x01.
        if (size < 3) {
            return static_cast<std::uint8_t>(((size & 1) << 4) | ((size >> 1) & 1));
        }
        // Size 3 gives 0x11 and size 4 gives 0x22, matching widthFactor and heightFactor minus
        // one.
        return static_cast<std::uint8_t>(((size - 2) << 4) | (size - 2));
    }
};

/// A run of one style on one row of a column: the printer's font, or drawn.
struct Piece {
    Style style;
    std::u32string text;
    bool drawn = false;
    // Cells the piece takes across its column, already multiplied by the style's width factor.
    int cells = 0;
};

struct Row {
    std::vector<Piece> pieces;
    int margin = 0; ///< dots before the first piece
    // The largest height factor of any piece on the row; drawnRow sizes its raster by it.
    int heightFactor = 1;
    Align align = Align::center;
};

bool isRightToLeft(char32_t c) {
    // Code point ranges of right-to-left scripts such as Hebrew and Arabic, with their
    // presentation forms.
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFF);
}

/// The first character that sets a direction decides the column's.
bool readsRightToLeft(const std::vector<Token>& tokens) {
    for (const Token& token : tokens) {
        for (const char32_t c : token.text) {
            if (isRightToLeft(c)) {
                return true;
            }
            // ASCII letters and characters from 0x2E80 up count as left-to-right and end the
            // search. Digits, punctuation and other characters are passed over, so in "12 "
            // followed by Arabic the Arabic still decides.
            if (c < 0x80 ? std::isalpha(static_cast<int>(c)) != 0 : c >= 0x2E80) {
                return false;
            }
        }
    }
    return false;
}

/// Cells a character of the printer's font takes at normal size.
int fontCells(char32_t c) {
    // Any character outside ASCII is counted as a double-width character of the font.
    return c < 0x80 ? 1 : 2;
}

class Builder {
public:
    explicit Builder(const Settings& settings)
        : settings_(settings), perLine_(settings.paperWidth / characterWidth) {
        // Only these two widths are accepted; perLine_ is computed from the width before this
        // check but is never used when it throws.
        if (settings.paperWidth != 384 && settings.paperWidth != 576) {
            throw PrinterError::invalidArgument(Wording(badPaperWidth));
        }
        // ESC @ resets the printer, FS & selects its Chinese character mode, and ESC 3 0 sets line
        // spacing to 0, so rows of text and raster bands meet without gaps. style_ starts at
        // all-off to match the reset.
        append({0x1B, 0x40, 0x1C, 0x26, 0x1B, 0x33, 0x00});
    }

    // Handles one parsed line in a fixed order: columns and their text, a rule or a cut, table
    // rule state, a picture or code, a raw command and a drawer kick. parsed.columns must hold at
    // least one column, since front() is read unchecked.
    void line(const ReceiptLine::Line& parsed) {
        number_ = parsed.number;
        // Columns are laid out as text only when every column has text; otherwise no text is
        // printed and the column count is not limited.
        const bool text = std::all_of(parsed.columns.begin(), parsed.columns.end(),
                                      [](const Column& c) { return c.text.has_value(); });
        const Column& first = parsed.columns.front();
        std::vector<Column> columns;
        for (const Column& column : parsed.columns) {
            // Columns of width 0 are dropped; a positive width is fixed, a negative one marks a
            // "*" column that shares what is left.
            if (column.width != 0) {
                columns.push_back(column);
                // A column is never wider than the line.
                columns.back().width = std::min(column.width, perLine_);
            }
        }
        if (text) {
            const int border = first.border;
            // A ruled line needs n columns of at least one cell plus n + 1 bars, so at most
            // (perLine - 1) / 2 columns; with a gap of b cells, n + (n - 1) * b must fit. For 48
            // cells: 23 ruled columns, or 24 with gap 1.
            const std::size_t fit = static_cast<std::size_t>(
                border < 0 ? (perLine_ - 1) / 2 : (perLine_ + border) / (border + 1));
            columns.resize(std::min(columns.size(), fit));
        }
        // Fixed widths first; what is left is shared by the columns of width "*".
        int free = perLine_;
        int variable = 0;
        for (const Column& column : columns) {
            if (column.width > 0) {
                free -= column.width;
            } else {
                ++variable;
            }
        }
        const int count = static_cast<int>(columns.size());
        if (text && count > 0) {
            // A ruled table spends one cell on each of its count + 1 bars; an unruled line spends
            // border cells between each pair of columns.
            free -= first.border < 0 ? count + 1 : (count - 1) * first.border;
        }
        // Until every "*" column can have a cell, the widest fixed column loses one cell at a
        // time. With no "*" columns this also trims fixed widths whose sum overflows the line,
        // since then 0 > free. With 32 cells, a fixed 31 and two "*": free 1 becomes 2 and the 31
        // becomes 30.
        while (variable > free) {
            auto widest = std::max_element(
                columns.begin(), columns.end(),
                [](const Column& a, const Column& b) { return a.width < b.width; });
            if (widest == columns.end() || widest->width <= 0) {
                break;
            }
            --widest->width;
            ++free;
        }
        if (variable > 0) {
            int i = 0;
            for (Column& column : columns) {
                if (column.width < 0) {
                    // Shares grow by index so they add up to free exactly: free 10 over three
                    // columns gives 3, 3 and 4.
                    column.width = (free + i++) / variable;
                }
            }
            free = 0;
        }
        // The line's align is 0, 1 or 2, so the unused cells go right, half each side, or left:
        // free 8 centred starts 4 cells in. free is 0 once any "*" column takes it.
        const int left = free * static_cast<int>(first.lineAlign) / 2;
        const int width = perLine_ - free;
        if (text) {
            textLine(columns, left, first.border);
        }
        // A "=" line ends an open ruled table with its bottom border, then cuts.
        if (first.rule == '=') {
            stopRules();
            cut();
            rules_ = rules_ == RulesState::waiting ? rules_ : RulesState::ready;
        } else if (first.rule == '-') {
            if (rules_ == RulesState::waiting) {
                horizontalRule(left, width);
            } else if (rules_ == RulesState::running) {
                rules_ = RulesState::horizontal;
            }
        }
        // A line that opens rules makes the next ruled text row draw its top border. A line that
        // closes them draws the bottom border of a table that has rows, and drops one with none
        // without drawing.
        if (parsed.rules > 0) {
            rules_ = RulesState::ready;
        } else if (parsed.rules < 0) {
            if (rules_ == RulesState::ready) {
                rules_ = RulesState::waiting;
            } else if (rules_ != RulesState::waiting) {
                stopRules();
                rules_ = RulesState::waiting;
            }
        }
        if (first.image || first.code) {
            // A picture or code narrower than the paper lines up within its part of the line.
            printArea(left, width);
            if (first.image) {
                image(*first.image, first.align, width);
            }
            if (first.code) {
                code(*first.code, first.align);
            }
            printArea(0, perLine_);
        }
        if (first.command) {
            command(*first.command);
        }
        if (first.drawer) {
            append(drawerKick(*first.drawer));
        }
    }

    Bytes finish() {
        // A table still open at the end gets its bottom border.
        if (rules_ == RulesState::running || rules_ == RulesState::horizontal) {
            stopRules();
        }
        // A document whose last line cut the paper is not cut twice: append clears justCut_, so
        // anything sent after that cut brings the final cut back.
        if (!justCut_) {
            cut();
        }
        return std::move(out_);
    }

private:
    // waiting: no table. ready: a table is opened and its top border is not yet drawn. running:
    // rows are printed between bars. horizontal: the next ruled row starts with a separator.
    enum class RulesState { waiting, ready, running, horizontal };

    void append(const Bytes& bytes) {
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        justCut_ = false;
    }

    void cut() {
        // GS V with m 66 and n 0: feeds the paper to the cutter and cuts.
        append({0x1D, 0x56, 0x42, 0x00});
        justCut_ = true;
    }

    // ---- Text ----------------------------------------------------------------------------

    /// Cells a drawn word takes, drawing it once to measure.
    int drawnCells(const std::u32string& word, const Style& style) {
        // Rounds up, so a drawing one dot wider than two cells takes three.
        return (drawn(word, style).width + characterWidth - 1) / characterWidth;
    }

    const ScriptDrawing::Bitmap& drawn(const std::u32string& text, const Style& style) {
        // Drawn text needs settings_.drawer; without it the document fails, naming the line.
        if (settings_.drawer == nullptr) {
            throw PrinterError::encodingFailed(Wording(needsDrawer, {Wording::number(number_)}));
        }
        // The key holds what changes the bitmap: the text, a NUL so the text cannot run into the
        // size digits, the size and emphasis. Underline and invert are applied when the bitmap is
        // placed, so they share one drawing.
        const std::string key =
            Utf8::encode(text) + '\0' + std::to_string(style.size) + (style.emphasis ? "e" : "");
        auto found = drawings_.find(key);
        if (found == drawings_.end()) {
            ScriptDrawing::RunStyle run;
            run.cellHeight = cellHeight * style.heightFactor();
            run.widthFactor = style.widthFactor();
            run.emphasis = style.emphasis;
            // std::map keeps references to its elements valid across later insertions, so a bitmap
            // returned here stays usable while other drawings are added.
            found = drawings_.emplace(key, settings_.drawer->draw(Utf8::encode(text), run)).first;
        }
        return found->second;
    }

    /// A column's text broken into rows of at most `width` cells.
    std::vector<Row> wrap(const Column& column, int width) {
        std::vector<Row> rows;
        Row row;
        int space = width;
        Style style;
        const int align = static_cast<int>(column.align);
        auto endRow = [&] {
            // Unused cells turned into dots before the row's text, by alignment: with 4 cells left
            // and centre (1), the margin is two cells' worth of dots.
            row.margin = space * characterWidth * align / 2;
            row.align = column.align;
            rows.push_back(std::move(row));
            row = Row{};
            space = width;
        };
        auto add = [&](std::u32string_view text, bool drawnText, int cells) {
            // Consecutive text of the same style, drawn or not alike, extends one piece rather
            // than starting another.
            if (row.pieces.empty() || !(row.pieces.back().style == style) ||
                row.pieces.back().drawn != drawnText) {
                row.pieces.push_back({style, {}, drawnText, 0});
            }
            row.pieces.back().text += text;
            row.pieces.back().cells += cells;
            row.heightFactor = std::max(row.heightFactor, style.heightFactor());
            space -= cells;
        };
        for (const Token& token : *column.text) {
            switch (token.kind) {
            case Token::Kind::underline:
                style.underline = !style.underline;
                continue;
            case Token::Kind::emphasis:
                style.emphasis = !style.emphasis;
                continue;
            case Token::Kind::invert:
                style.invert = !style.invert;
                continue;
            case Token::Kind::size:
                // A size mark toggles: the size in force again returns to normal, and another size
                // replaces it.
                style.size = style.size == token.size ? 0 : token.size;
                continue;
            case Token::Kind::lineBreak:
                // A break ends the row even when it is empty, so two breaks leave a blank row.
                endRow();
                continue;
            case Token::Kind::text:
                break;
            }
            const std::u32string& text = token.text;
            for (std::size_t i = 0; i < text.size();) {
                // A unit: one character of the font, or a word to draw.
                std::size_t end = i + 1;
                // A font character is its own unit; the longest run of characters the font cannot
                // show becomes one unit, measured by drawing it whole.
                const bool drawnText = !ScriptDrawing::printerFontShows(text[i]);
                if (drawnText) {
                    while (end < text.size() && !ScriptDrawing::printerFontShows(text[end])) {
                        ++end;
                    }
                }
                const std::u32string unit = text.substr(i, end - i);
                const int cells =
                    drawnText ? drawnCells(unit, style) : fontCells(text[i]) * style.widthFactor();
                i = end;
                // A unit that does not fit starts a new row, unless the row is empty: then it goes
                // on the row anyway and is cut down to the column.
                if (cells > space && !row.pieces.empty()) {
                    endRow();
                }
                // A skipped font character takes no cells; a drawn unit wider than the column is
                // kept and counted as the whole width, and drawnRow clips it at the column's end.
                if (cells > width && !drawnText) {
                    continue; // a character wider than its column is not printed
                }
                add(unit, drawnText, std::min(cells, width));
                if (space == 0) {
                    endRow();
                }
            }
        }
        // Every column yields at least one row, even an empty one, so textLine always has a row to
        // place.
        if (!row.pieces.empty() || rows.empty()) {
            endRow();
        }
        return rows;
    }

    void textLine(const std::vector<Column>& columns, int left, int border) {
        std::vector<std::vector<Row>> wrapped;
        std::vector<int> widths;
        for (const Column& column : columns) {
            // A line of right-to-left text starts at the right, where its script starts; in a
            // line of columns each keeps the side it leans to, as the table was laid out.
            Column aligned = column;
            // Only a line of one right-to-left column swaps left and right alignment; a centred
            // one stays centred.
            if (columns.size() == 1 && readsRightToLeft(*column.text) &&
                column.align != Align::center) {
                aligned.align = column.align == Align::left ? Align::right : Align::left;
            }
            wrapped.push_back(wrap(aligned, column.width));
            widths.push_back(column.width);
        }
        // A line with no columns prints nothing and leaves the table state as it was.
        if (columns.empty()) {
            return;
        }
        const bool ruled = border < 0;
        if (ruled) {
            // The top border, or a separator asked for by a "-" line, goes before the first row of
            // this line. The layout is kept so stopRules can draw the bottom border to match the
            // last row.
            if (rules_ == RulesState::ready) {
                ruleRow(left, widths, '+');
                rules_ = RulesState::running;
            } else if (rules_ == RulesState::horizontal) {
                ruleRow(left, widths, '+');
                rules_ = RulesState::running;
            }
            rulesLeft_ = left;
            rulesWidths_ = widths;
        }
        std::size_t rows = 1;
        // Only when the first column wraps are all wrapped rows printed; otherwise each column
        // prints its first row and the rest is dropped.
        if (columns.front().wrap) {
            for (const auto& column : wrapped) {
                rows = std::max(rows, column.size());
            }
        }
        for (std::size_t j = 0; j < rows; ++j) {
            std::vector<const Row*> cells;
            bool anyDrawn = false;
            for (const auto& column : wrapped) {
                cells.push_back(j < column.size() ? &column[j] : nullptr);
                if (cells.back() != nullptr) {
                    for (const Piece& piece : cells.back()->pieces) {
                        anyDrawn = anyDrawn || piece.drawn;
                    }
                }
            }
            // One drawn piece in any column makes the whole printed row a raster image, font
            // pieces included.
            if (anyDrawn) {
                drawnRow(cells, widths, left, ruled ? 1 : border, ruled);
            } else {
                fontRow(cells, widths, left, ruled ? 1 : border, ruled);
            }
        }
    }

    void setStyle(const Style& style) {
        // Only what differs from the style last sent is written, so runs of one style cost no
        // commands.
        if (style.underline != style_.underline) {
            // ESC - underlines the one-byte characters, FS - the Chinese ones.
            const auto width = static_cast<std::uint8_t>(style.underline ? 2 : 0);
            append({0x1B, 0x2D, width, 0x1C, 0x2D, width});
        }
        if (style.emphasis != style_.emphasis) {
            append({0x1B, 0x45, static_cast<std::uint8_t>(style.emphasis ? 1 : 0)});
        }
        if (style.invert != style_.invert) {
            append({0x1D, 0x42, static_cast<std::uint8_t>(style.invert ? 1 : 0)});
        }
        if (style.size != style_.size) {
            append({0x1D, 0x21, style.sizeByte()});
        }
        style_ = style;
    }

    void spaces(int count) {
        if (count > 0) {
            // Spaces go out in the normal style so they are never underlined, inverted or
            // enlarged.
            setStyle(Style{});
            out_.insert(out_.end(), static_cast<std::size_t>(count), ' ');
        }
    }

    void fontRow(const std::vector<const Row*>& cells, const std::vector<int>& widths, int left,
                 int gap, bool ruled) {
        // Spaces are only written before something visible, so a row ends at its last piece;
        // a row with nothing on it is one space, so it takes a line's height at line spacing 0.
        const std::size_t rowStart = out_.size();
        int pending = left;
        auto visible = [&](const Bytes& bytes) {
            spaces(pending);
            pending = 0;
            append(bytes);
        };
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (ruled && i == 0) {
                visible({'|'});
            }
            int used = 0;
            if (cells[i] != nullptr) {
                // A half cell of centring space is left out: the font places whole cells.
                pending += cells[i]->margin / characterWidth;
                used = cells[i]->margin / characterWidth;
                for (const Piece& piece : cells[i]->pieces) {
                    spaces(pending);
                    pending = 0;
                    setStyle(piece.style);
                    append(DataUtils::bytes(Utf8::encode(piece.text)));
                    used += piece.cells;
                }
            }
            // What the column's row did not use is owed before the next column or bar.
            pending += widths[i] - used;
            if (ruled) {
                visible({'|'});
            } else if (i + 1 < cells.size()) {
                pending += gap;
            }
        }
        setStyle(Style{});
        // Compares the buffer's size, so a row that wrote nothing, not even a style change, still
        // gets its space.
        if (out_.size() == rowStart) {
            out_.push_back(' ');
        }
        append({0x0A});
    }

    /// A row with drawn text goes as raster: every piece drawn where its cells are.
    void drawnRow(const std::vector<const Row*>& cells, const std::vector<int>& widths, int left,
                  int gap, bool ruled) {
        int heightFactor = 1;
        for (const Row* row : cells) {
            if (row != nullptr) {
                heightFactor = std::max(heightFactor, row->heightFactor);
            }
        }
        // The raster spans the whole paper and is as tall as the tallest row's height factor
        // allows, for example 48 dots for a row with double-height text.
        const RasterImagePrint::RasterSize size{settings_.paperWidth, cellHeight * heightFactor};
        Bytes raster = RasterImagePrint::emptyCommand(size);
        // Dots start after the eight header bytes; row y starts at y * stride.
        std::uint8_t* dots = raster.data() + 8;
        const int stride = size.bytesPerRow();
        auto setDot = [&](int x, int y, bool black) {
            // Dots outside the raster are ignored, so text and bars past the paper are clipped
            // rather than written elsewhere.
            if (x < 0 || x >= size.width || y < 0 || y >= size.height) {
                return;
            }
            std::uint8_t& byte = dots[y * stride + x / 8];
            // The leftmost dot is a byte's high bit: x 10 is byte 1, bit 0x20.
            const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
            byte = black ? (byte | bit) : (byte & ~bit);
        };
        auto bar = [&](int x) {
            for (int y = 0; y < size.height; ++y) {
                // A bar is a full-height line of dots in the middle of cell x, where a "|" of the
                // font would stand.
                setDot(x * characterWidth + characterWidth / 2, y, true);
            }
        };
        int x = left;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (ruled && i == 0) {
                bar(x++);
            }
            if (cells[i] != nullptr) {
                const Row& row = *cells[i];
                int dotX = x * characterWidth + row.margin;
                // Nothing of this column is drawn at or past columnEnd, whatever the bitmaps'
                // widths.
                const int columnEnd = (x + widths[i]) * characterWidth;
                // Text of one look is drawn as one run, so a right-to-left phrase keeps its
                // word order across the spaces and digits between its words; it is placed by
                // the width it really takes.
                std::vector<Piece> pieces = row.pieces;
                const bool oneLook = std::all_of(pieces.begin(), pieces.end(), [&](const Piece& p) {
                    return p.style == pieces.front().style;
                });
                // Merging makes every piece of the row one drawn run, font characters included.
                if (oneLook && pieces.size() > 1) {
                    Piece whole{pieces.front().style, {}, true, 0};
                    for (const Piece& piece : pieces) {
                        whole.text += piece.text;
                    }
                    pieces = {whole};
                }
                if (pieces.size() == 1) {
                    // A single run is placed by the dots it really takes, clipped to the column: a
                    // 50-dot drawing in an 80-dot column aligned right (2) has 30 dots of room and
                    // starts 30 dots in.
                    const int taken =
                        std::min(drawn(pieces.front().text, pieces.front().style).width,
                                 widths[i] * characterWidth);
                    pieces.front().cells = (taken + characterWidth - 1) / characterWidth;
                    const int room = widths[i] * characterWidth - taken;
                    dotX = x * characterWidth + room * static_cast<int>(row.align) / 2;
                }
                for (const Piece& piece : pieces) {
                    // Every piece here goes through the drawer, font pieces too, so a row reaching
                    // this point needs settings_.drawer.
                    const ScriptDrawing::Bitmap& bitmap = drawn(piece.text, piece.style);
                    // Bitmaps sit on the raster's bottom edge, so shorter text shares a baseline
                    // with taller text on the row.
                    const int top = size.height - bitmap.height;
                    // With several pieces each one fills its own cells, so the next starts on a
                    // cell boundary whatever its bitmap's width.
                    const int pieceWidth = pieces.size() == 1
                                               ? std::min(bitmap.width, columnEnd - dotX)
                                               : piece.cells * characterWidth;
                    for (int y = 0; y < size.height; ++y) {
                        for (int dx = 0; dx < pieceWidth && dotX + dx < columnEnd; ++dx) {
                            const int by = y - top;
                            bool black = false;
                            if (by >= 0 && by < bitmap.height && dx < bitmap.width) {
                                // The bitmap's rows are packed at (width + 7) / 8 bytes each,
                                // leftmost dot in the high bit.
                                black = (bitmap.bits[static_cast<std::size_t>(
                                             by * ((bitmap.width + 7) / 8) + dx / 8)] &
                                         (0x80 >> (dx % 8))) != 0;
                            }
                            // An underline is the raster's bottom two rows of dots under the
                            // piece.
                            if (piece.style.underline && y >= size.height - 2) {
                                black = true;
                            }
                            // Invert flips every dot of the piece's area, background included, so
                            // inverted text is white on black.
                            setDot(dotX + dx, y, black != piece.style.invert);
                        }
                    }
                    dotX += pieceWidth;
                }
            }
            x += widths[i];
            if (ruled) {
                bar(x++);
            } else if (i + 1 < cells.size()) {
                x += gap;
            }
        }
        setStyle(Style{});
        append(raster);
    }

    /// "+---+---+": the top, a rule between rows, or the bottom of a ruled table.
    void ruleRow(int left, const std::vector<int>& widths, char joint) {
        // Built in font characters so it lines up with the bars of fontRow: left 2 with widths 3
        // and 4 gives "  +---+----+".
        std::string row(static_cast<std::size_t>(left), ' ');
        row += joint;
        for (const int width : widths) {
            row.append(static_cast<std::size_t>(width), '-');
            row += joint;
        }
        setStyle(Style{});
        append(Bytes(row.begin(), row.end()));
        append({0x0A});
    }

    void stopRules() {
        // Draws the bottom border with the layout of the last ruled row, if the table printed any.
        if (rules_ == RulesState::running || rules_ == RulesState::horizontal) {
            ruleRow(rulesLeft_, rulesWidths_, '+');
            rules_ = RulesState::waiting;
        }
    }

    /// A line across `width` cells from `left`, in the middle of a text row.
    void horizontalRule(int left, int width) {
        // The raster reaches only the right end of the line's part; the line runs from its left
        // end.
        const RasterImagePrint::RasterSize size{(left + width) * characterWidth, cellHeight};
        Bytes raster = RasterImagePrint::emptyCommand(size);
        const int stride = size.bytesPerRow();
        // Two rows of dots at the cell's middle: 11 and 12 for a 24-dot cell.
        for (int y = cellHeight / 2 - 1; y <= cellHeight / 2; ++y) {
            for (int x = left * characterWidth; x < size.width; ++x) {
                raster[static_cast<std::size_t>(8 + y * stride + x / 8)] |=
                    static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
        setStyle(Style{});
        append(raster);
    }

    // ---- Pictures, codes and commands ----------------------------------------------------

    /// GS L and GS W: the part of the line that alignment and codes use, written when it
    /// changes.
    void printArea(int left, int width) {
        // The area is written only when it changes; it starts as the full line, and areaWidth_ can
        // use perLine_ because perLine_ is declared, and so set, first.
        if (left == areaLeft_ && width == areaWidth_) {
            return;
        }
        const int leftDots = left * characterWidth;
        const int widthDots = width * characterWidth;
        // Left margin and width in dots, each low byte first.
        append({0x1D, 0x4C, static_cast<std::uint8_t>(leftDots & 0xFF),
                static_cast<std::uint8_t>(leftDots >> 8), 0x1D, 0x57,
                static_cast<std::uint8_t>(widthDots & 0xFF),
                static_cast<std::uint8_t>(widthDots >> 8)});
        areaLeft_ = left;
        areaWidth_ = width;
    }

    // Align's value goes out as ESC a's n, which in ESC/POS is 0 left, 1 centre and 2 right.
    void alignment(Align align) { append({0x1B, 0x61, static_cast<std::uint8_t>(align)}); }

    void image(const std::string& base64, Align align, int width) {
        const Bytes png = decodeBase64(base64);
        // Text with no base64 characters before its first "=" decodes to nothing and is rejected
        // here, before any picture decoding.
        if (png.empty()) {
            throw PrinterError::invalidArgument(Wording(badImage, {Wording::number(number_)}));
        }
        Imaging::NoOtherPictureFormats pngOnly;
        Bytes raster;
        try {
            // The picture is fitted to the line's part in dots; any PrinterError the picture job
            // throws becomes the same bad-image error naming the line.
            raster = Imaging::rasterJob(png, std::int64_t{width} * characterWidth,
                                        "line " + std::to_string(number_), pngOnly);
        } catch (const PrinterError&) {
            throw PrinterError::invalidArgument(Wording(badImage, {Wording::number(number_)}));
        }
        setStyle(Style{});
        // The picture is aligned within the print area, and alignment goes back to left so later
        // text is not affected.
        alignment(align);
        append(raster);
        alignment(Align::left);
    }

    void code(const ReceiptLine::Code& code, Align align) {
        // A code with no data prints nothing and sends no commands.
        if (code.data.empty()) {
            return;
        }
        setStyle(Style{});
        if (code.type == "qrcode") {
            qrCode(code, align);
            return;
        }
        const auto [type, data] = barcodeData(code);
        alignment(align);
        // GS w sets the module width, GS h the height, GS H the human-readable text (2 below, 0
        // none), then GS k with a symbology of 65 or more, a length byte and the data. moduleWidth
        // and height are only cast to a byte here.
        append({0x1D, 0x77, static_cast<std::uint8_t>(code.moduleWidth), 0x1D, 0x68,
                static_cast<std::uint8_t>(code.height), 0x1D, 0x48,
                static_cast<std::uint8_t>(code.hri ? 2 : 0), 0x1D, 0x6B, type,
                static_cast<std::uint8_t>(data.size())});
        append(Bytes(data.begin(), data.end()));
        alignment(Align::left);
    }

    /// GS k's symbology and data for a barcode, or the error naming what it cannot encode.
    std::pair<std::uint8_t, std::string> barcodeData(const ReceiptLine::Code& code) {
        const std::string& data = code.data;
        // fail always throws; its return type lets it stand in return statements and conditional
        // expressions.
        auto fail = [&](const char* name) -> std::pair<std::uint8_t, std::string> {
            throw PrinterError::invalidArgument(
                Wording(badBarcode, {Wording::number(number_), name, data}));
        };
        auto all = [&](const char* allowed) {
            // Empty data never counts as all allowed, so it fails every symbology that checks it.
            return !data.empty() && data.find_first_not_of(allowed) == std::string::npos;
        };
        const char* digits = "0123456789";
        const std::string& type = code.type;
        if (type == "ean" || type == "jan") {
            if (!all(digits)) {
                return fail("EAN");
            }
            // Seven or eight digits send the first seven as EAN-8 (68); twelve or thirteen send
            // the first twelve as EAN-13 (67). A given check digit is dropped unchecked.
            if (data.size() == 7 || data.size() == 8) {
                return {68, data.substr(0, 7)};
            }
            if (data.size() == 12 || data.size() == 13) {
                return {67, data.substr(0, 12)};
            }
            return fail("EAN");
        }
        if (type == "upc") {
            if (!all(digits)) {
                return fail("UPC");
            }
            // Eleven or twelve digits go as UPC-A (65) without a twelfth; six to eight go whole as
            // UPC-E (66).
            if (data.size() == 11 || data.size() == 12) {
                return {65, data.substr(0, 11)};
            }
            if (data.size() >= 6 && data.size() <= 8) {
                return {66, data};
            }
            return fail("UPC");
        }
        if (type == "code39") {
            return all("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ -.$/+%") && data.size() <= 255
                       ? std::pair<std::uint8_t, std::string>{69, data}
                       : fail("CODE39");
        }
        if (type == "itf") {
            // ITF encodes digits in pairs, so only an even count is taken.
            return all(digits) && data.size() % 2 == 0 && data.size() <= 254
                       ? std::pair<std::uint8_t, std::string>{70, data}
                       : fail("ITF");
        }
        if (type == "codabar" || type == "nw7") {
            // Codabar data must start and end with one of A to D, in either case.
            const bool framed = data.size() >= 2 &&
                                std::string("ABCDabcd").find(data.front()) != std::string::npos &&
                                std::string("ABCDabcd").find(data.back()) != std::string::npos;
            return framed && all("0123456789-$:/.+ABCDabcd") && data.size() <= 255
                       ? std::pair<std::uint8_t, std::string>{71, data}
                       : fail("Codabar");
        }
        const bool ascii = std::all_of(data.begin(), data.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (type == "code93") {
            return ascii && data.size() <= 255 ? std::pair<std::uint8_t, std::string>{72, data}
                                               : fail("CODE93");
        }
        // CODE128: code set C for an even run of digits, else B (A when it holds controls).
        if (!ascii) {
            return fail("CODE128");
        }
        std::string encoded;
        // Four or more digits in an even count go in code set C, one byte per pair: "1234" becomes
        // "{C" then the bytes 12 and 34.
        if (data.size() >= 4 && data.size() % 2 == 0 && all(digits)) {
            encoded = "{C";
            for (std::size_t i = 0; i < data.size(); i += 2) {
                encoded += static_cast<char>((data[i] - '0') * 10 + (data[i + 1] - '0'));
            }
        } else {
            const bool controls =
                std::any_of(data.begin(), data.end(), [](char c) { return c < 0x20 || c == 0x7F; });
            const bool lowercase =
                std::any_of(data.begin(), data.end(), [](char c) { return c >= 0x60 && c < 0x7F; });
            // Control characters need set A and lowercase needs set B; data needing both is
            // refused, since one set is used throughout.
            if (controls && lowercase) {
                return fail("CODE128");
            }
            encoded = controls ? "{A" : "{B";
            for (const char c : data) {
                encoded += c;
                // A "{" in the data is doubled, since GS k's CODE128 data uses "{" to start a set
                // switch.
                if (c == '{') {
                    encoded += '{';
                }
            }
        }
        // The encoded length must fit GS k's single length byte.
        return encoded.size() <= 255 ? std::pair<std::uint8_t, std::string>{73, encoded}
                                     : fail("CODE128");
    }

    void qrCode(const ReceiptLine::Code& code, Align align) {
        // The most bytes a QR symbol holds in byte mode at error correction L, M, Q and H.
        static constexpr std::pair<char, std::size_t> capacity[] = {
            {'l', 2953}, {'m', 2331}, {'q', 1663}, {'h', 1273}};
        const std::size_t most =
            std::find_if(std::begin(capacity), std::end(capacity), [&](const auto& entry) {
                return entry.first == code.level;
            })->second;
        if (code.data.size() > most) {
            throw PrinterError::invalidArgument(
                Wording(qrTooLong, {Wording::number(number_), Wording::number(code.data.size()),
                                    std::string(1, static_cast<char>(std::toupper(code.level))),
                                    Wording::number(most)}));
        }
        // UTF-8 as it is written: what phones and scanners read by default.
        alignment(align);
        // The level's place in "lmqh" gives 1 to 4: m is 2.
        append(NormalPrint::qrSymbol(
            Bytes(code.data.begin(), code.data.end()), code.cell,
            1 + static_cast<std::int64_t>(std::string_view("lmqh").find(code.level))));
        alignment(Align::left);
    }

    void command(const std::string& value) {
        const std::optional<std::u32string> decoded = Utf8::decode(value);
        Bytes bytes;
        // Each code point up to 0xFF becomes that byte, so U+00E9 sends 0xE9. Text that is not
        // valid UTF-8 decodes to nothing and sends no bytes.
        for (const char32_t c : decoded.value_or(U"")) {
            if (c > 0xFF) {
                throw PrinterError::invalidArgument(
                    Wording(badCommand, {Wording::number(number_)}));
            }
            bytes.push_back(static_cast<std::uint8_t>(c));
        }
        setStyle(Style{});
        append(bytes);
    }

    /// Base64 up to its first "=", anything outside the alphabet passed by (line breaks and
    /// blanks a long picture is written with); left-over bits make no byte.
    static Bytes decodeBase64(const std::string& text) {
        Bytes out;
        std::uint32_t buffer = 0;
        int bits = 0;
        for (const char c : text) {
            int value = -1;
            if (c >= 'A' && c <= 'Z') {
                value = c - 'A';
            } else if (c >= 'a' && c <= 'z') {
                value = c - 'a' + 26;
            } else if (c >= '0' && c <= '9') {
                value = c - '0' + 52;
            } else if (c == '+') {
                value = 62;
            } else if (c == '/') {
                value = 63;
            } else if (c == '=') {
                break;
            } else {
                continue;
            }
            // Six bits go in per character and a byte comes out whenever eight wait. Two
            // characters give 12 bits: one byte out, 4 bits left. The 32-bit buffer drops high
            // bits as it shifts, and only the low bits + 8 are read.
            buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
            }
        }
        return out;
    }

    // A reference: the settings passed to build must outlive the Builder.
    const Settings& settings_;
    // Cells across the paper: paperWidth / characterWidth.
    const int perLine_;
    Bytes out_;
    // The current line's number, for error messages.
    int number_ = 0;
    bool justCut_ = false;
    // The style the printer is in now, as last sent by setStyle.
    Style style_;
    RulesState rules_ = RulesState::waiting;
    int areaLeft_ = 0;
    int areaWidth_ = perLine_;
    int rulesLeft_ = 0;
    std::vector<int> rulesWidths_;
    // Drawings by text, size and emphasis, so a word repeated in a document is drawn once.
    std::map<std::string, ScriptDrawing::Bitmap> drawings_;
};

} // namespace

Bytes drawerKick(int pin) {
    if (pin != 2 && pin != 5) {
        throw PrinterError::invalidArgument(Wording(badPin));
    }
    // ESC p: m 0 drives pin 2 and m 1 pin 5, followed by the fixed on and off times.
    return {0x1B, 0x70, static_cast<std::uint8_t>(pin == 2 ? 0 : 1), 0x19, 0xFA};
}

Bytes build(std::string_view document, const Settings& settings) {
    Builder builder(settings);
    ReceiptLine::Parser parser;
    // Lines are numbered from 1; an error from the parser or the builder stops the build with that
    // line's number.
    int number = 0;
    for (const std::string_view text : ReceiptLine::splitLines(document)) {
        builder.line(parser.parse(text, ++number));
    }
    return builder.finish();
}

bool needsDrawing(std::string_view document) {
    // Only the parser runs, so codes, pictures and commands are not checked; a line that fails to
    // parse ends the scan with false, unless an earlier line already needed drawing.
    try {
        ReceiptLine::Parser parser;
        int number = 0;
        for (const std::string_view text : ReceiptLine::splitLines(document)) {
            for (const Column& column : parser.parse(text, ++number).columns) {
                for (const Token& token : column.text.value_or(std::vector<Token>{})) {
                    // A text token needs drawing as soon as it holds one character the printer's
                    // font cannot show.
                    if (!std::all_of(token.text.begin(), token.text.end(),
                                     ScriptDrawing::printerFontShows)) {
                        return true;
                    }
                }
            }
        }
    } catch (const PrinterError&) {
    }
    return false;
}

} // namespace ReceiptDocument
