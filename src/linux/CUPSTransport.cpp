#include "CUPSTransport.h"

#include "PrinterError.h"
#include "Utf8.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

constexpr Phrase queueName{"CUPS：{0}", "CUPS: {0}"};

constexpr Phrase cannotCreateSpool{"无法创建打印任务的临时文件：{0}",
                                   "Cannot create the print job's temporary file: {0}"};
constexpr Phrase cannotWriteSpool{"无法写入打印任务的临时文件：{0}",
                                  "Cannot write the print job's temporary file: {0}"};
constexpr Phrase noStatusFromQueue{
    "CUPS 队列不能回传打印机状态，请改用 serial、usb 或 network",
    "A CUPS queue cannot bring the printer's status back; use serial, usb or network instead"};
constexpr Phrase printingFailed{"CUPS 打印失败", "CUPS printing failed"};
constexpr Phrase writeFailure{"CUPS 打印任务写入失败", "Writing the CUPS print job failed"};

/// An unnamed file in the temporary folder that only this process can reach; gone with its last
/// descriptor.
int privateSpoolFile() {
    std::error_code error;
    std::string folder = std::filesystem::temp_directory_path(error).string();
    if (error) {
        folder = "/tmp";
    }
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == ENOENT)) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string name = folder + "/qz-printer-job-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) {
            ::unlink(name.c_str());
        }
    }
    if (fd < 0) {
        throw PrinterError::commandFailed(
            Wording(cannotCreateSpool, {std::string(std::strerror(errno))}));
    }
    return fd;
}

} // namespace

CUPSTransport::CUPSTransport(std::string printerName, std::string lpPath,
                             std::chrono::milliseconds timeLimit)
    : printerName_(std::move(printerName)), lpPath_(std::move(lpPath)), timeLimit_(timeLimit) {}

CUPSTransport::~CUPSTransport() {
    close();
}

Wording CUPSTransport::failurePrefix() const {
    return Wording(writeFailure);
}

std::unique_ptr<PrinterReplies> CUPSTransport::collectReplies() {
    throw PrinterError::invalidArgument(Wording(noStatusFromQueue));
}

void CUPSTransport::beginJob(std::size_t total) {
    spool_ = privateSpoolFile();
    total_ = total;
}

std::size_t CUPSTransport::writeSome(std::span<const std::uint8_t> bytes, Clock::time_point) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(spool_, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            throw PrinterError::commandFailed(
                Wording(cannotWriteSpool, {std::string(std::strerror(errno))}));
        }
        written += static_cast<std::size_t>(count);
    }
    return written;
}

/// One raw job per send; lp gets the queue name as one argument, never through a shell.
void CUPSTransport::endJob() {
    ::lseek(spool_, 0, SEEK_SET);
    ProcessRunner::Options options;
    options.inputFile = spool_;
    options.ownProcessGroup = true;
    options.timeLimit = timeLimit_ + std::chrono::seconds(total_ >> 20);
    CommandResult result =
        ProcessRunner::runRaw(lpPath_, {"-d", printerName_, "-o", "raw", "-"}, options);
    abandonJob(); // the spool file is not needed any more
    if (result.status == 0) {
        return;
    }
    // White space and line breaks (Unicode White_Space) removed at both ends; anything but
    // valid UTF-8 is no message.
    const std::string text = Utf8::isValid(result.standardError) ? result.standardError : "";
    const std::string message = Utf8::trim(text, Utf8::isWhiteSpace);
    // lp's own words, as it said them.
    throw PrinterError::commandFailed(message.empty() ? Wording(printingFailed) : Wording(message));
}

void CUPSTransport::abandonJob() {
    if (spool_ >= 0) {
        ::close(spool_);
        spool_ = -1;
    }
}

void CUPSTransport::closeChannel() {
    abandonJob();
}

Wording CUPSTransport::displayWording() const {
    return Wording(queueName, {printerName_});
}
