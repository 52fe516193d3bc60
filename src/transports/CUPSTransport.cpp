#include "CUPSTransport.h"

#include "PrinterError.h"
#include "ProcessRunner.h"
#include "Utf8.h"

namespace {

std::string trimWhiteSpace(const std::string& text) {
    std::u32string decoded = Utf8::decodeLenient(text);
    std::u32string_view rest(decoded);
    while (!rest.empty() && Utf8::isWhiteSpace(rest.front())) {
        rest.remove_prefix(1);
    }
    while (!rest.empty() && Utf8::isWhiteSpace(rest.back())) {
        rest.remove_suffix(1);
    }
    return Utf8::encode(rest);
}

} // namespace

CUPSTransport::CUPSTransport(std::string printerName, std::string lpPath,
                             std::chrono::milliseconds timeLimit)
    : printerName_(std::move(printerName)), lpPath_(std::move(lpPath)), timeLimit_(timeLimit) {}

/// One raw job per call; lp gets the queue name as one argument, never through a shell.
void CUPSTransport::send(const Bytes& bytes, const SendProgress& progress) {
    const auto timeLimit = timeLimit_ + std::chrono::seconds(bytes.size() >> 20);
    const CommandResult result =
        ProcessRunner::run(lpPath_, {"-d", printerName_, "-o", "raw", "-"}, bytes, timeLimit);
    if (result.status == 0) {
        if (progress) {
            progress(bytes.size(), bytes.size());
        }
        return;
    }
    // White space and line breaks (Unicode White_Space) removed at both ends; the text is valid
    // UTF-8, ProcessRunner empties anything else.
    const std::string message = trimWhiteSpace(result.standardError);
    throw PrinterError::commandFailed(message.empty() ? "CUPS 打印失败" : message);
}
