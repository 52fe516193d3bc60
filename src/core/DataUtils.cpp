#include "DataUtils.h"

#include "IconvDescriptor.h"
#include "PrinterError.h"
#include "Utf8.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <string>
#include <utility>

namespace {

constexpr Phrase notEncodable{"文本无法转换为 GBK/GB18030 编码",
                              "The text cannot be converted to the GBK/GB18030 encoding"};
constexpr Phrase outOfUInt16{"参数超出 UInt16 范围：{0}", "Value out of the UInt16 range: {0}"};
constexpr Phrase partialByte{"十六进制内容必须包含完整的字节",
                             "Hexadecimal text must consist of whole bytes (two digits each)"};
constexpr Phrase malformedHex{"十六进制内容格式错误", "Malformed hexadecimal text"};

// One iconv descriptor per conversion: iconv keeps shift state, so sharing one across
// threads is unsafe, and opening costs little next to a print job.
class Gb18030Converter {
public:
    /// Appends the text in GB 18030 to `out`; on failure `out` is left unchanged.
    void appendTo(Bytes& out, std::string_view text) {
        if (!cd_.valid()) {
            throw PrinterError::encodingFailed(Wording(notEncodable));
        }
        if (text.empty()) {
            return;
        }
        // A character of n UTF-8 bytes takes at most 2n bytes in GB 18030 (one byte stays one,
        // two become at most four, longer ones at most four).
        const std::size_t start = out.size();
        out.resize(start + text.size() * 2 + 4);
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        char* outPtr = reinterpret_cast<char*>(out.data() + start);
        std::size_t outLeft = out.size() - start;
        if (iconv(cd_.get(), &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
            iconv(cd_.get(), nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
            out.resize(start);
            throw PrinterError::encodingFailed(Wording(notEncodable));
        }
        out.resize(out.size() - outLeft);
    }

private:
    IconvDescriptor cd_{"GB18030", "UTF-8"};
};

// Where the GB 18030-2000 table and the converter's newer one part. Later editions gave 24
// private-use characters' two-byte codes to characters Unicode added since (the converter then
// refuses the private-use ones) and swapped U+1E3F with U+E7C7; the printers speak the 2000
// table, so these 50 take its bytes and everything else comes from the converter.
struct Gb18030Override {
    char32_t codePoint;
    std::uint8_t size;
    std::array<std::uint8_t, 4> bytes;
};

constexpr Gb18030Override gb18030Overrides[] = {
    {0x1E3F, 4, {0x81, 0x35, 0xF4, 0x37}},
    {0x9FB4, 4, {0x82, 0x35, 0x90, 0x37}},
    {0x9FB5, 4, {0x82, 0x35, 0x90, 0x38}},
    {0x9FB6, 4, {0x82, 0x35, 0x90, 0x39}},
    {0x9FB7, 4, {0x82, 0x35, 0x91, 0x30}},
    {0x9FB8, 4, {0x82, 0x35, 0x91, 0x31}},
    {0x9FB9, 4, {0x82, 0x35, 0x91, 0x32}},
    {0x9FBA, 4, {0x82, 0x35, 0x91, 0x33}},
    {0x9FBB, 4, {0x82, 0x35, 0x91, 0x34}},
    {0xE78D, 2, {0xA6, 0xD9}},
    {0xE78E, 2, {0xA6, 0xDA}},
    {0xE78F, 2, {0xA6, 0xDB}},
    {0xE790, 2, {0xA6, 0xDC}},
    {0xE791, 2, {0xA6, 0xDD}},
    {0xE792, 2, {0xA6, 0xDE}},
    {0xE793, 2, {0xA6, 0xDF}},
    {0xE794, 2, {0xA6, 0xEC}},
    {0xE795, 2, {0xA6, 0xED}},
    {0xE796, 2, {0xA6, 0xF3}},
    {0xE7C7, 2, {0xA8, 0xBC}},
    {0xE816, 2, {0xFE, 0x51}},
    {0xE817, 2, {0xFE, 0x52}},
    {0xE818, 2, {0xFE, 0x53}},
    {0xE81E, 2, {0xFE, 0x59}},
    {0xE826, 2, {0xFE, 0x61}},
    {0xE82B, 2, {0xFE, 0x66}},
    {0xE82C, 2, {0xFE, 0x67}},
    {0xE831, 2, {0xFE, 0x6C}},
    {0xE832, 2, {0xFE, 0x6D}},
    {0xE83B, 2, {0xFE, 0x76}},
    {0xE843, 2, {0xFE, 0x7E}},
    {0xE854, 2, {0xFE, 0x90}},
    {0xE855, 2, {0xFE, 0x91}},
    {0xE864, 2, {0xFE, 0xA0}},
    {0xFE10, 4, {0x84, 0x31, 0x82, 0x36}},
    {0xFE11, 4, {0x84, 0x31, 0x82, 0x37}},
    {0xFE12, 4, {0x84, 0x31, 0x82, 0x38}},
    {0xFE13, 4, {0x84, 0x31, 0x82, 0x39}},
    {0xFE14, 4, {0x84, 0x31, 0x83, 0x30}},
    {0xFE15, 4, {0x84, 0x31, 0x83, 0x31}},
    {0xFE16, 4, {0x84, 0x31, 0x83, 0x32}},
    {0xFE17, 4, {0x84, 0x31, 0x83, 0x33}},
    {0xFE18, 4, {0x84, 0x31, 0x83, 0x34}},
    {0xFE19, 4, {0x84, 0x31, 0x83, 0x35}},
    {0x20087, 4, {0x95, 0x32, 0x90, 0x31}},
    {0x20089, 4, {0x95, 0x32, 0x90, 0x33}},
    {0x200CC, 4, {0x95, 0x32, 0x97, 0x30}},
    {0x215D7, 4, {0x95, 0x36, 0xB9, 0x37}},
    {0x2298F, 4, {0x96, 0x30, 0xBA, 0x35}},
    {0x241FE, 4, {0x96, 0x35, 0xB6, 0x30}},
};

static_assert(std::ranges::is_sorted(gb18030Overrides, {}, &Gb18030Override::codePoint));

const Gb18030Override* gb18030Override(char32_t codePoint) {
    auto found = std::lower_bound(
        std::begin(gb18030Overrides), std::end(gb18030Overrides), codePoint,
        [](const Gb18030Override& entry, char32_t value) { return entry.codePoint < value; });
    return found != std::end(gb18030Overrides) && found->codePoint == codePoint ? &*found : nullptr;
}

/// The code point and length of the sequence at `pos` of text already known to be UTF-8.
std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char lead = byte(0);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        value = (value << 6) | (byte(i) & 0x3F);
    }
    return {value, length};
}

} // namespace

int DataUtils::hexDigit(char32_t c) {
    if (c >= '0' && c <= '9') {
        return static_cast<int>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<int>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<int>(c - 'A' + 10);
    }
    return -1;
}

Bytes DataUtils::bytes(std::string_view text) {
    // iconv accepts some forms that are not UTF-8 (for example encoded surrogates on some
    // versions), so check well-formedness ourselves first.
    if (!Utf8::isValid(text)) {
        throw PrinterError::encodingFailed(Wording(notEncodable));
    }
    Bytes result;
    if (text.empty()) {
        return result;
    }
    Gb18030Converter converter;
    // Runs between the characters of the override table go through the converter whole.
    std::size_t runStart = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto [codePoint, length] = codePointAt(text, pos);
        const Gb18030Override* entry = codePoint < 0x1E3F ? nullptr : gb18030Override(codePoint);
        if (entry != nullptr) {
            converter.appendTo(result, text.substr(runStart, pos - runStart));
            result.insert(result.end(), entry->bytes.begin(), entry->bytes.begin() + entry->size);
            runStart = pos + length;
        }
        pos += length;
    }
    converter.appendTo(result, text.substr(runStart));
    return result;
}

Bytes DataUtils::uint16LE(std::int64_t value) {
    if (value < 0 || value > 0xFFFF) {
        throw PrinterError::invalidArgument(Wording(outOfUInt16, {Wording::number(value)}));
    }
    return {static_cast<std::uint8_t>(value % 256), static_cast<std::uint8_t>(value / 256)};
}

Bytes DataUtils::hex(std::string_view text) {
    std::u32string kept = Utf8::decodeLenient(text);
    std::erase_if(kept, [](char32_t c) { return Utf8::isWhiteSpace(c) || c == '-' || c == ','; });
    if (kept.size() % 2 != 0) {
        throw PrinterError::invalidArgument(Wording(partialByte));
    }
    Bytes result;
    result.reserve(kept.size() / 2);
    for (std::size_t i = 0; i < kept.size(); i += 2) {
        const int high = hexDigit(kept[i]);
        const int low = hexDigit(kept[i + 1]);
        if (high >= 0 && low >= 0) {
            result.push_back(static_cast<std::uint8_t>(high * 16 + low));
        } else if (kept[i] == '+' && low >= 0) {
            result.push_back(static_cast<std::uint8_t>(low));
        } else {
            throw PrinterError::invalidArgument(Wording(malformedHex));
        }
    }
    return result;
}

std::string DataUtils::hexString(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    if (size == 0) {
        return text;
    }
    text.resize(size * 3 - 1, ' ');
    for (std::size_t i = 0; i < size; ++i) {
        text[i * 3] = digits[data[i] >> 4];
        text[i * 3 + 1] = digits[data[i] & 0x0F];
    }
    return text;
}

std::optional<std::int64_t> DataUtils::wholeNumber(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // from_chars would take a minus sign of its own.
        if (text.starts_with('-')) {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}
