#include "ReceiptJob.h"

#include "BothLanguages.h"
#include "ChannelDevices.h"
#include "PrinterError.h"
#include "PrinterReasons.h"
#include "ReceiptCommands.h"
#include "ReceiptRolls.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

namespace {

constexpr Phrase waitingFor{"等待打印机：", "Waiting for the printer: "};
constexpr Phrase unreadableFile{"无法读取打印文件：{0}", "Cannot read the print file: {0}"};
constexpr Phrase jobFileGone{"打印文件已不在（任务已取消）",
                             "The print file is gone (the job was cancelled)"};

/// How often a waiting job asks the printer again.
constexpr std::chrono::milliseconds askAgainAfter{1000};
/// How often it looks for a cancel meanwhile.
constexpr std::chrono::milliseconds cancelCheck{100};
/// Pieces of a raw job: the channel keeps its own count within each.
constexpr std::size_t rawPiece = 64 * 1024;
/// What a page holds back before it sends: a receipt's whole page, most of the time. A printer
/// takes a MiB in seconds (it prints some 100 KB a second), next to which one wait for its
/// acknowledgement is nothing.
constexpr std::size_t sendAtLeast = 1024 * 1024;

/// A vendor option of the job, else the printer's default for it.
std::string vendorOption(pappl_job_t* job, const pappl_pr_options_t& options, const char* name) {
    if (const char* value = cupsGetOption(name, options.num_vendor, options.vendor)) {
        return value;
    }
    // PAPPL 1.3 does not apply the defaults of vendor options itself.
    ipp_t* attributes = papplPrinterGetDriverAttributes(papplJobGetPrinter(job));
    const std::string defaultName = std::string(name) + "-default";
    std::string value;
    if (ipp_attribute_t* found = ippFindAttribute(attributes, defaultName.c_str(), IPP_TAG_ZERO)) {
        char text[256];
        ippAttributeString(found, text, sizeof text);
        value = text;
    }
    ippDelete(attributes);
    return value;
}

/// "等待打印机：缺纸 / Waiting for the printer: Paper out", naming what stops the printer.
std::string waitingMessage(PrinterStatus::Conditions conditions) {
    conditions.paperNearEnd = false; // it still prints
    auto joined = [&](bool english) {
        std::string list;
        for (const std::string& word : PrinterStatus::conditionWords(conditions, english)) {
            list += (list.empty() ? "" : english ? ", " : "、") + word;
        }
        return list;
    };
    return std::string(waitingFor.chinese) + joined(false) + " / " + waitingFor.english +
           joined(true);
}

} // namespace

ReceiptJobOptions ReceiptJobOptions::of(pappl_job_t* job, const pappl_pr_options_t& options) {
    ReceiptJobOptions result;
    switch (options.print_quality) {
    case IPP_QUALITY_DRAFT:
        result.dither = DitherMethod::threshold;
        break;
    case IPP_QUALITY_HIGH:
        result.dither = DitherMethod::floydSteinberg;
        break;
    default:
        result.dither = DitherMethod::atkinson;
        break;
    }
    if (options.print_color_mode == PAPPL_COLOR_MODE_BI_LEVEL) {
        result.dither = DitherMethod::threshold;
    }
    if (const auto named = ditherMethodNamed(vendorOption(job, options, "qz-dither"))) {
        result.dither = *named;
    }
    const std::string cut = vendorOption(job, options, "qz-cut");
    result.cut = cut == "page" ? CutPlace::page : cut == "none" ? CutPlace::none : CutPlace::job;
    result.openDrawer = vendorOption(job, options, "qz-cash-drawer") == "true";
    return result;
}

ReceiptJob::ReceiptJob(pappl_job_t* job, const pappl_pr_options_t& options, pappl_device_t* device,
                       ReceiptRoll roll)
    : job_(job), printer_(papplJobGetPrinter(job)), device_(device), roll_(roll),
      options_(ReceiptJobOptions::of(job, options)) {}

bool ReceiptJob::start() {
    if (!waitForPrinter()) {
        return false;
    }
    hold(ReceiptCommands::reset);
    return true;
}

bool ReceiptJob::startPage(const cups_page_header2_t& header) {
    if (failure_) {
        return false;
    }
    header_ = header;
    const ReceiptRolls::Roll& roll = ReceiptRolls::of(roll_);
    const int pageWidth = static_cast<int>(header.cupsWidth);
    grey_.assign(static_cast<std::size_t>(std::max(pageWidth, 1)), 255);
    try {
        page_ = std::make_unique<RasterPage>(
            pageWidth, static_cast<int>(header.cupsHeight),
            RasterPage::fit(pageWidth, roll.widthDots, roll.printableDots), options_.dither,
            [this](const Bytes& band) {
                hold(band);
                if (held_.size() >= sendAtLeast && !sendHeld()) {
                    throw PrinterError::writeFailed(Wording(*failure_));
                }
            });
    } catch (const std::exception& error) {
        fail(error.what());
        return false;
    }
    return true;
}

void ReceiptJob::greyLine(const unsigned char* line) {
    const std::size_t width = grey_.size();
    const unsigned bits = header_.cupsBitsPerPixel;
    if (bits == 8 && header_.cupsColorSpace == CUPS_CSPACE_K) {
        std::transform(line, line + width, grey_.begin(),
                       [](unsigned char black) { return static_cast<std::uint8_t>(255 - black); });
    } else if (bits == 8) {
        std::copy_n(line, width, grey_.begin());
    } else if (bits == 1) {
        // The leftmost dot in bit 7; a set bit is black in a black colour space, white in a
        // grey one.
        const bool setIsBlack = header_.cupsColorSpace == CUPS_CSPACE_K;
        for (std::size_t x = 0; x < width; ++x) {
            const bool set = (line[x / 8] & (0x80 >> (x % 8))) != 0;
            grey_[x] = set == setIsBlack ? 0 : 255;
        }
    } else {
        // Colour is neither offered nor accepted; the first channel stands in for grey.
        const std::size_t step = std::max(bits / 8, 1u);
        for (std::size_t x = 0; x < width; ++x) {
            grey_[x] = line[x * step];
        }
    }
}

bool ReceiptJob::writeLine(const unsigned char* line) {
    if (failure_ || !page_) {
        return false;
    }
    try {
        greyLine(line);
        page_->addRow(grey_.data());
        return true;
    } catch (const std::exception& error) {
        if (!failure_) {
            fail(error.what());
        }
    }
    return false;
}

bool ReceiptJob::endPage() {
    if (failure_ || !page_) {
        return false;
    }
    try {
        page_->finish();
    } catch (const std::exception& error) {
        if (!failure_) {
            fail(error.what());
        }
        return false;
    }
    page_.reset();
    if (options_.cut == CutPlace::page) {
        hold(ReceiptCommands::feedAndCut);
    }
    return true;
}

bool ReceiptJob::end() {
    if (failure_) {
        return false;
    }
    if (papplJobIsCanceled(job_)) {
        // Nothing more of a cancelled job prints; what did is cut off cleanly.
        held_.clear();
        return !sentAny_ || send(ReceiptCommands::feedAndCut);
    }
    if (options_.cut == CutPlace::job) {
        hold(ReceiptCommands::feedAndCut);
    }
    if (options_.openDrawer) {
        hold(ReceiptCommands::openDrawer);
    }
    return sendHeld();
}

bool ReceiptJob::printFile(const char* path) {
    // PAPPL removes the file of a job cancelled as it starts.
    if (path == nullptr) {
        fail(bothLanguages(Wording(jobFileGone)));
        return false;
    }
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        fail(bothLanguages(Wording(unreadableFile, {std::string(std::strerror(errno))})));
        return false;
    }
    bool printed = waitForPrinter();
    Bytes piece(rawPiece);
    while (printed) {
        const ssize_t count = ::read(file, piece.data(), piece.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            fail(bothLanguages(Wording(unreadableFile, {std::string(std::strerror(errno))})));
            printed = false;
        } else if (count == 0) {
            break;
        } else {
            printed =
                !papplJobIsCanceled(job_) && send(Bytes(piece.begin(), piece.begin() + count));
        }
    }
    ::close(file);
    return printed;
}

bool ReceiptJob::betweenPages() {
    return sendHeld() && waitForPrinter();
}

bool ReceiptJob::waitForPrinter() {
    bool waited = false;
    for (;;) {
        if (papplJobIsCanceled(job_)) {
            return false;
        }
        std::optional<PrinterStatus::Conditions> conditions;
        try {
            conditions = PrinterReasons::ask(ChannelDevices::channelOf(device_));
        } catch (const PrinterError& error) {
            fail(bothLanguages(error.wording()));
            return false;
        } catch (const std::exception& error) {
            fail(error.what());
            return false;
        }
        // A printer that cannot answer is taken as ready: only what it says stops a job.
        const bool stopped = conditions && conditions->stopsPrinting();
        // The job says why it waits before the printer does, so that whoever sees the
        // printer's reasons finds the job's too.
        if (stopped && !waited) {
            const std::string message = waitingMessage(*conditions);
            papplJobSetReasons(job_, PAPPL_JREASON_PRINTER_STOPPED, PAPPL_JREASON_NONE);
            papplJobSetMessage(job_, "%s", message.c_str());
            papplLogJob(job_, PAPPL_LOGLEVEL_WARN, "%s", message.c_str());
        }
        PrinterReasons::record(printer_, conditions);
        if (stopped != waited) {
            papplSystemAddEvent(papplPrinterGetSystem(printer_), printer_, job_,
                                PAPPL_EVENT_PRINTER_STATE_CHANGED, nullptr);
        }
        if (!stopped) {
            if (waited) {
                papplJobSetReasons(job_, PAPPL_JREASON_NONE, PAPPL_JREASON_PRINTER_STOPPED);
                papplJobSetMessage(job_, "%s", "");
            }
            return true;
        }
        waited = true;
        const auto next = std::chrono::steady_clock::now() + askAgainAfter;
        while (std::chrono::steady_clock::now() < next) {
            if (papplJobIsCanceled(job_)) {
                return false;
            }
            std::this_thread::sleep_for(cancelCheck);
        }
    }
}

void ReceiptJob::hold(const Bytes& bytes) {
    append(held_, bytes);
}

bool ReceiptJob::sendHeld() {
    if (held_.empty()) {
        return !failure_;
    }
    const bool sent = send(held_);
    held_.clear();
    return sent;
}

bool ReceiptJob::send(const Bytes& bytes) {
    if (failure_) {
        return false;
    }
    try {
        sentAny_ = true; // counts as sent from here on, whatever the printer took
        ChannelDevices::channelOf(device_).send(bytes);
        return true;
    } catch (const PrinterError& error) {
        fail(bothLanguages(error.wording()));
    } catch (const std::exception& error) {
        fail(error.what());
    }
    return false;
}

void ReceiptJob::fail(const std::string& message) {
    failure_ = message;
    papplJobSetMessage(job_, "%s", message.c_str());
    papplJobSetReasons(job_, PAPPL_JREASON_ERRORS_DETECTED, PAPPL_JREASON_NONE);
    papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
}
