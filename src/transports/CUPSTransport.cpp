#include "CUPSTransport.h"

#include "PrinterError.h"
#include "ProcessRunner.h"
#include "Utf8.h"

namespace {

bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::size_t utf8Length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

/// White space and line breaks (Unicode White_Space) removed at both ends.
std::string trimmed(const std::string& text) {
    const std::optional<std::u32string> decoded = Utf8::decode(text);
    if (!decoded) {
        return text;
    }
    std::size_t begin = 0;
    std::size_t end = text.size();
    for (auto c = decoded->begin(); c != decoded->end() && isWhiteSpace(*c); ++c) {
        begin += utf8Length(*c);
    }
    for (auto c = decoded->rbegin(); c != decoded->rend() && end > begin && isWhiteSpace(*c); ++c) {
        end -= utf8Length(*c);
    }
    return text.substr(begin, end - begin);
}

} // namespace

CUPSTransport::CUPSTransport(std::string printerName, std::string lpPath)
    : printerName_(std::move(printerName)), lpPath_(std::move(lpPath)) {}

/// One raw job per call; lp gets the queue name as one argument, never through a shell.
void CUPSTransport::send(const Bytes& bytes) {
    const CommandResult result =
        ProcessRunner::run(lpPath_, {"-d", printerName_, "-o", "raw", "-"}, bytes);
    if (result.status == 0) {
        return;
    }
    const std::string message = trimmed(result.standardError);
    throw PrinterError::commandFailed(message.empty() ? "CUPS 打印失败" : message);
}
