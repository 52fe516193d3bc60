/*
 * Builds printer byte sequences. The ESC/POS builders check every argument against its range
 * before emitting anything, then send a fixed header with the arguments mapped to single bytes,
 * the payload and a closing line feed. The presets chain those builders into complete jobs, and
 * the CPCL label is assembled as text and converted to bytes at the end.
 */
#include "NormalPrint.h"

#include "DataUtils.h"
#include "PrinterError.h"
#include "Utf8.h"

#include <algorithm>
#include <string>

namespace {

constexpr Phrase badAlignment{"对齐方式必须为 1（左）、2（中）或 3（右）",
                              "Alignment must be 1 (left), 2 (center) or 3 (right)"};
constexpr Phrase badZoomOrSpacing{"字体倍率必须为 1...4，行距必须为 0...255",
                                  "Font zoom must be 1...4 and line spacing 0...255"};
constexpr Phrase badBarcodeContent{"条码内容必须为 1...255 个 ASCII 字符",
                                   "Barcode content must be 1...255 ASCII characters"};
constexpr Phrase badBarcodeSettings{"条码参数超出有效范围", "Barcode settings out of range"};
constexpr Phrase badQRSettings{"二维码参数超出有效范围", "QR code settings out of range"};
constexpr Phrase qrTooLong{"二维码内容过长", "QR code content too long"};
constexpr Phrase badCPCLContent{"CPCL 条码和二维码内容必须为单行 ASCII 文本",
                                "CPCL barcode and QR code content must be single-line ASCII text"};

std::uint8_t byte(std::int64_t value) {
    return static_cast<std::uint8_t>(value);
}

bool inRange(std::int64_t value, std::int64_t low, std::int64_t high) {
    return value >= low && value <= high;
}

bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Decodes to code points first, because U+0085, U+2028 and U+2029 take several bytes in UTF-8 and
// a byte scan would miss them.
bool hasLineBreak(std::string_view text) {
    const std::u32string characters = Utf8::decodeLenient(text);
    return std::any_of(characters.begin(), characters.end(), isLineBreak);
}

} // namespace

Bytes NormalPrint::printText(std::string_view text, std::int64_t alignment, std::int64_t zoom,
                             std::int64_t lineSpacing) {
    if (!inRange(alignment, 1, 3)) {
        throw PrinterError::invalidArgument(Wording(badAlignment));
    }
    if (!inRange(zoom, 1, 4) || !inRange(lineSpacing, 0, 255)) {
        throw PrinterError::invalidArgument(Wording(badZoomOrSpacing));
    }
    // Indexed by zoom - 1, so zoom 1 picks the first byte and zoom 4 the last.
    static const std::uint8_t zoomBytes[] = {0x00, 0x11, 0x01, 0x10};
    const Bytes encoded = DataUtils::bytes(text);
    // clang-format off
    Bytes out{0x1B, 0x40,
              0x1B, 0x61, byte(alignment - 1),
              0x1D, 0x21, zoomBytes[zoom - 1],
              0x1B, 0x33, byte(lineSpacing)};
    // clang-format on
    out.reserve(out.size() + encoded.size() + 1);
    // Alignment 1...3 went out as 0...2 in the header. The encoded text follows unchanged, and the
    // line feed after it ends the line.
    append(out, encoded);
    out.push_back(0x0A);
    return out;
}

Bytes NormalPrint::printBarcode(std::string_view content, std::int64_t width, std::int64_t height,
                                std::int64_t type, std::int64_t textPosition,
                                std::int64_t alignment) {
    // One byte carries the length, which caps content at 255. isAscii is true for an empty view,
    // so emptiness needs its own test.
    if (!isAscii(content) || content.empty() || content.size() > 255) {
        throw PrinterError::invalidArgument(Wording(badBarcodeContent));
    }
    if (!inRange(width, 1, 6) || !inRange(height, 10, 200) || !inRange(type, 1, 9) ||
        !inRange(textPosition, 0, 3) || !inRange(alignment, 1, 3)) {
        throw PrinterError::invalidArgument(Wording(badBarcodeSettings));
    }
    // clang-format off
    Bytes out{0x1B, 0x61, byte(alignment - 1),
              0x1D, 0x77, byte(width),
              0x1D, 0x68, byte(height),
              0x1D, 0x48, byte(textPosition),
              0x1D, 0x6B, byte(type + 64), byte(content.size())};
    // clang-format on
    // Sized once and copied into, rather than inserted, which is also what keeps GCC's
    // optimiser from a false out-of-bounds warning.
    const std::size_t headerSize = out.size();
    // Makes room for the payload plus one slot for the line feed. Type 1...9 went out as 65...73
    // in the header.
    out.resize(headerSize + content.size() + 1);
    std::copy(content.begin(), content.end(),
              out.begin() + static_cast<std::ptrdiff_t>(headerSize));
    out.back() = 0x0A;
    return out;
}

Bytes NormalPrint::printQR(std::string_view content, std::int64_t moduleSize,
                           std::int64_t errorCorrection, std::int64_t alignment) {
    if (!inRange(alignment, 1, 3) || !inRange(errorCorrection, 1, 4) ||
        !inRange(moduleSize, 1, 16)) {
        throw PrinterError::invalidArgument(Wording(badQRSettings));
    }
    const Bytes data = DataUtils::bytes(content);
    // The store command's length field is the data size plus 3 in two bytes, and 65532 + 3 = 65535
    // is the largest value that fits.
    if (data.size() > 65532) {
        throw PrinterError::invalidArgument(Wording(qrTooLong));
    }
    Bytes out{0x1B, 0x61, byte(alignment - 1)};
    append(out, qrSymbol(data, moduleSize, errorCorrection));
    out.push_back(0x0A);
    return out;
}

Bytes NormalPrint::qrSymbol(const Bytes& data, std::int64_t moduleSize,
                            std::int64_t errorCorrection) {
    // Sent low byte first: 300 data bytes give 303, sent as 47 then 1. Error correction 1...4 goes
    // out as 48...51.
    const std::size_t length = data.size() + 3;
    // clang-format off
    Bytes out{0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00,
              0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, byte(moduleSize),
              0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x45, byte(errorCorrection + 47),
              0x1D, 0x28, 0x6B, byte(length % 256), byte(length / 256), 0x31, 0x50, 0x30};
    // clang-format on
    out.reserve(out.size() + data.size() + 8);
    append(out, data);
    // The closing command follows the data, so the symbol is printed only after all of it is
    // stored.
    append(out, {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30});
    return out;
}

Bytes PrinterPresets::receipt(std::string_view text) {
    // Title centred at zoom 2, then the text left-aligned. Because printQR takes the same text, a
    // text over 65532 encoded bytes makes the whole receipt throw.
    Bytes out = NormalPrint::printText(title, 2, 2, 30);
    append(out, NormalPrint::printText(text, 1, 1, 30));
    append(out, NormalPrint::printBarcode(sampleBarcode, 3, 100, 5, 2, 1));
    append(out, NormalPrint::printQR(text, 6, 2, 2));
    append(out, NormalPrint::printText(" ", 1, 1, 50));
    append(out, {0x1B, 0x6D});
    return out;
}

Bytes PrinterPresets::label(std::string_view text) {
    const Bytes encoded = DataUtils::bytes(text);
    // Fixed header bytes, then four little-endian 16-bit fields (0, 0, 384, 250) and a zero byte.
    Bytes out{0x1A, 0x5B, 0x01};
    for (std::int64_t field : {0, 0, 384, 250}) {
        append(out, DataUtils::uint16LE(field));
    }
    out.push_back(0x00);
    // Each text item is its prefix, then x, y and the fixed value 24 as 16-bit fields, then the
    // bytes and a zero terminator.
    auto textItem = [&out](std::int64_t x, std::int64_t y, const Bytes& itemBytes) {
        append(out, {0x1A, 0x54, 0x01});
        append(out, DataUtils::uint16LE(x));
        append(out, DataUtils::uint16LE(y));
        append(out, DataUtils::uint16LE(24));
        append(out, itemBytes);
        out.push_back(0x00);
    };
    textItem(10, 20, encoded);
    // The title is copied one byte per char rather than through DataUtils::bytes. It sits at y 70,
    // below the text at y 20.
    textItem(10, 70, Bytes(title.begin(), title.end()));
    append(out, {0x1A, 0x5D, 0x00, 0x1A, 0x4F, 0x00});
    return out;
}

Bytes CPCLPrint::label(std::string_view text, std::string_view barcode, std::string_view qr) {
    // Barcode and QR content each end a CRLF-terminated command line, so a line break inside them
    // would end the command early. The barcode must also be ASCII.
    if (!isAscii(barcode) || hasLineBreak(barcode) || hasLineBreak(qr)) {
        throw PrinterError::invalidArgument(Wording(badCPCLContent));
    }
    std::string printable(text);
    // Line breaks in the text are kept as spaces rather than rejected, so "a\nb" prints as "a b".
    for (char& c : printable) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    std::string job;
    // The extra 128 covers the fixed command text, about 110 characters.
    job.reserve(printable.size() + qr.size() + barcode.size() + 128);
    job += "! 0 200 200 250 1\r\nTEXT 24 0 10 15 ";
    job += printable;
    job += "\r\nB QR 10 65 M 2 U 6\r\nMA,";
    job += qr;
    job += "\r\nENDQR\r\nBARCODE 128 2 1 70 10 180 ";
    job += barcode;
    job += "\r\nFORM\r\nPRINT\r\n";
    return DataUtils::bytes(job);
}
