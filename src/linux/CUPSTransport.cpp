#include "CUPSTransport.h"

#include "PrinterError.h"
#include "ProcessRunner.h"
#include "Utf8.h"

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
    const std::string message = Utf8::trim(result.standardError, Utf8::isWhiteSpace);
    throw PrinterError::commandFailed(message.empty() ? "CUPS 打印失败" : message);
}
