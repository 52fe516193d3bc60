#pragma once

#include "BarcodeSymbols.h"
#include "PrintJob.h"
#include "PrinterText.h"

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

/// The ESC/POS interpreter of the virtual printer: text lines placed in the print area,
/// barcodes, QR codes, raster images and graphics, cuts, and the printer's own control and
/// settings commands as notes.
class EscPosPrinter {
public:
    explicit EscPosPrinter(PrintJob& job) : job_(job) {}

    /// Interprets the command or character at `position`; returns where the next one starts.
    std::size_t step(std::size_t position);
    /// The job ended at `position`: text still in the line buffer is drawn, with a finding.
    void finish(std::size_t position);
    /// Another command language takes over at `position`: buffered text is printed first.
    void yield(std::size_t position);

private:
    struct Cell {
        int x;
        char32_t codePoint;
        bool wide;
        PrinterText::Style style;
    };
    struct LineMarker {
        int x;
        std::size_t number;
    };

    void reset();
    std::size_t unknown(std::size_t position, std::size_t length, const Phrase& note);
    std::size_t incomplete(std::size_t position);
    /// A command of `length` bytes the preview passes over with a finding: incomplete when the
    /// job ends inside it.
    std::size_t unsupported(std::size_t position, std::size_t length, const Phrase& note);
    void markHere(std::size_t number);

    std::size_t character(std::size_t position);
    void addCell(std::size_t position, char32_t codePoint, bool wide);
    void tab();
    /// The print area (GS L, GS W) on this paper: its left edge and width in dots.
    int areaLeft() const;
    int areaWidth() const;
    /// Moves the print position to `x` dots from the area's left edge (ESC $, ESC \); the
    /// printer ignores a position outside the area.
    std::size_t moveTo(std::size_t position, std::size_t length, int x);
    /// GS L or GS W: applied at the start of a line only, as the printer does.
    std::size_t setArea(std::size_t position, bool margin);
    /// Prints the line buffer and feeds max(line height, `feed`) dots.
    void printLine(int feed);
    /// Before a barcode, QR code, raster image, cut or note: buffered text is printed as if a
    /// line feed came first (with a finding), and pending markers go where the block starts.
    void startBlock(std::size_t position, const Phrase& what);
    /// Pending markers go where the paper is now.
    void placeMarkers();
    /// Where a block of `width` dots starts under the current alignment; clips with a finding.
    int blockLeft(std::size_t position, std::size_t length, int width, const Phrase& what);

    /// A command with one parameter byte at `position` + 2: incomplete, ignored when `apply`
    /// refuses the value, or applied; returns where the next command starts.
    template <typename Apply> std::size_t oneParameter(std::size_t position, Apply&& apply);
    std::size_t escape(std::size_t position);
    std::size_t groupSeparator(std::size_t position);
    std::size_t fileSeparator(std::size_t position);
    std::size_t settingsFrame(std::size_t position);
    /// The longest fixed control command at `position` as a note with its button's label; step()
    /// asks only at 10, 12 and 1F, so the two cuts (ESC m, ESC i) stay cut lines. Returns
    /// `position` when none matches.
    std::size_t controlTable(std::size_t position);
    std::size_t printerName(std::size_t position);

    std::size_t barcode(std::size_t position);
    void drawBarcode(std::size_t position, std::size_t length, int type, std::string data);
    std::size_t qrCode(std::size_t position);
    void printQr(std::size_t position, std::size_t length);
    std::size_t raster(std::size_t position);
    /// GS ( L and GS 8 L: raster graphics stored in the print buffer, and printed.
    std::size_t graphics(std::size_t position);
    std::size_t storeGraphics(std::size_t position, std::size_t length, std::size_t start,
                              std::size_t count);
    void printGraphics(std::size_t position, std::size_t length);
    /// Draws `rows` rows of `rowBytes` bytes of dots from `data` (`present` bytes of them in the
    /// job), `dots` dots of each row, scaled by `scaleX` x `scaleY` and placed under the current
    /// alignment; the paper is fed past them.
    void drawDots(std::size_t position, std::size_t length, const std::uint8_t* data,
                  std::size_t rowBytes, std::size_t rows, std::size_t present, int dots, int scaleX,
                  int scaleY);
    void cut(std::size_t position, int feedDots, bool full);
    void note(std::size_t position, const Wording& text, std::size_t length);

    PrintJob& job_;

    // Printer settings; ESC @ restores them.
    int alignment_ = 0;
    int lineSpacing_ = 30;
    /// The style of single-byte characters; multi-byte (Chinese) ones take their underline and
    /// spacing from the three below.
    PrinterText::Style style_;
    int kanjiUnderline_ = 0;
    int kanjiLeftSpacing_ = 0;
    int kanjiRightSpacing_ = 0;
    /// FS &: bytes 81...FE start GB 18030 characters; after FS . every byte is one character
    /// of the ESC t code page.
    bool chineseMode_ = true;
    int codePage_ = 0;
    // The print area, in dots: the left margin from the paper's left edge, and its width
    // (as large as the paper allows by default).
    int leftMargin_ = 0;
    int printAreaWidth_ = 65535;
    int barcodeModule_ = 3;
    int barcodeHeight_ = 162;
    int hriPosition_ = 0;
    bool hriFontB_ = false;
    int qrModule_ = 3;
    int qrErrorCorrection_ = 1;
    int qrModel_ = 2;
    std::optional<Bytes> qrData_;
    // The last QR symbol encoded, so printing the stored data again does not encode it again.
    struct QrSymbol {
        Bytes data;
        int errorCorrection;
        std::variant<BarcodeSymbols::Symbol, std::string> symbol;
    };
    std::optional<QrSymbol> qrCache_;
    /// Raster graphics in the print buffer: where its dots start in the job (it is never
    /// copied), its size in dots and its scale.
    struct StoredGraphics {
        std::size_t offset;
        int width;
        int height;
        int scaleX;
        int scaleY;
    };
    std::optional<StoredGraphics> graphics_;

    // The line buffer. ESC $ and ESC \ can put any number of characters on one line by moving
    // back; past this many the preview draws no more of them, so the buffer stays bounded.
    static constexpr std::size_t maxCellsPerLine = 1024;
    std::vector<Cell> cells_;
    bool lineOverfull_ = false;
    std::vector<LineMarker> markers_;
    int cursor_ = 0;
};
