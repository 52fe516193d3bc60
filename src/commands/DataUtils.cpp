#include "DataUtils.h"

#include "PrinterError.h"
#include "Utf8.h"

#include <iconv.h>
#include <string>

namespace {

const char* const encodingMessage = "文本无法转换为 GBK/GB18030 编码";

int hexDigit(char32_t c) {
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

// One iconv descriptor per conversion: iconv keeps shift state, so sharing one across
// threads is unsafe, and opening costs little next to a print job.
class Gb18030Converter {
public:
    Gb18030Converter() : cd_(iconv_open("GB18030", "UTF-8")) {}
    ~Gb18030Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(cd_);
        }
    }
    Gb18030Converter(const Gb18030Converter&) = delete;
    Gb18030Converter& operator=(const Gb18030Converter&) = delete;

    Bytes convert(std::string_view text) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            throw PrinterError::encodingFailed(encodingMessage);
        }
        // A character of n UTF-8 bytes takes at most 2n bytes in GB 18030 (one byte stays one,
        // two become at most four, longer ones at most four).
        Bytes out(text.size() * 2 + 4);
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        char* outPtr = reinterpret_cast<char*>(out.data());
        std::size_t outLeft = out.size();
        if (iconv(cd_, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
            iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
            throw PrinterError::encodingFailed(encodingMessage);
        }
        out.resize(out.size() - outLeft);
        return out;
    }

private:
    iconv_t cd_;
};

} // namespace

Bytes DataUtils::bytes(std::string_view text) {
    // iconv accepts some forms that are not UTF-8 (for example encoded surrogates on some
    // versions), so check well-formedness ourselves first.
    if (!Utf8::isValid(text)) {
        throw PrinterError::encodingFailed(encodingMessage);
    }
    if (text.empty()) {
        return {};
    }
    return Gb18030Converter().convert(text);
}

Bytes DataUtils::uint16LE(std::int64_t value) {
    if (value < 0 || value > 0xFFFF) {
        throw PrinterError::invalidArgument("参数超出 UInt16 范围：" + std::to_string(value));
    }
    return {static_cast<std::uint8_t>(value % 256), static_cast<std::uint8_t>(value / 256)};
}

Bytes DataUtils::hex(std::string_view text) {
    std::u32string kept = Utf8::decodeLenient(text);
    std::erase_if(kept, [](char32_t c) { return Utf8::isWhiteSpace(c) || c == '-' || c == ','; });
    if (kept.size() % 2 != 0) {
        throw PrinterError::invalidArgument("十六进制内容必须包含完整的字节");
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
            throw PrinterError::invalidArgument("十六进制内容格式错误");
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
