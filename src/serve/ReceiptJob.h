#pragma once

#include "Bytes.h"
#include "Dithering.h"
#include "PrinterTransport.h"
#include "RasterPage.h"
#include "ServeSettings.h"

#include <pappl/pappl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

/// Where the paper is cut: after the job (the default), after every page, or not at all.
enum class CutPlace { job, page, none };

/// What a job's options ask of a receipt printer beyond the pages themselves.
struct ReceiptJobOptions {
    DitherMethod dither = DitherMethod::atkinson;
    CutPlace cut = CutPlace::job;
    bool openDrawer = false;

    /// From the job's options and, for what it leaves out, the printer's defaults: `qz-dither`
    /// (threshold, atkinson, floyd-steinberg; "auto" or absent follows print-quality: draft,
    /// normal and high are threshold, Atkinson and Floyd-Steinberg; bi-level colour mode is
    /// threshold too), `qz-cut` (job, page, none) and `qz-cash-drawer` (true, false).
    static ReceiptJobOptions of(pappl_job_t* job, const pappl_pr_options_t& options);
};

/// One job on a receipt printer: waits while the printer cannot print, turns each page's rows
/// into raster bands (RasterPage) and sends them over the printer's channel a page (or a MiB) at
/// a time, cuts and opens the drawer as asked, or passes a raw job through unchanged. The first
/// failure ends the job: later calls do nothing and return false, so PAPPL reports the job as
/// aborted with the failure as its message, never as completed. Every method catches what it meets.
class ReceiptJob {
public:
    ReceiptJob(pappl_job_t* job, const pappl_pr_options_t& options, pappl_device_t* device,
               ReceiptRoll roll);

    /// Before the first page: waits for the printer, then resets it (ESC @).
    bool start();
    /// A page of the size in `header`, in its colour space (8-bit grey, 8-bit black or 1-bit
    /// black).
    bool startPage(const cups_page_header2_t& header);
    bool writeLine(const unsigned char* line);
    bool endPage();
    /// After the last page: the cut and the drawer, as asked. A cancelled job sends no more
    /// pages, only a cut after what it sent already.
    bool end();

    /// A raw job: the file's bytes as they are, once the printer is ready.
    bool printFile(const char* path);

    /// Before a page after the first: the page before goes out whole, then waitForPrinter().
    bool betweenPages();

    /// The printer's state from its own answers, set as printer-state-reasons; while the
    /// printer cannot print and the job is not cancelled, waits and asks again. False when the
    /// job was cancelled meanwhile or the channel failed.
    bool waitForPrinter();

private:
    /// Keeps bytes to go out with what follows them, up to a MiB. Each send waits for the
    /// printer's acknowledgement, which a printer delays (40 to 200 ms) for a write it has no
    /// answer to: so a page goes out in few sends, not one a band, and the reset and the cut
    /// go with it.
    void hold(const Bytes& bytes);
    /// Sends what is held; false when that fails or the job has failed already.
    bool sendHeld();
    bool send(const Bytes& bytes);
    void fail(const std::string& message);
    void greyLine(const unsigned char* line);

    pappl_job_t* job_;
    pappl_printer_t* printer_;
    pappl_device_t* device_;
    ReceiptRoll roll_;
    ReceiptJobOptions options_;
    std::optional<std::string> failure_;
    cups_page_header2_t header_{};
    std::unique_ptr<RasterPage> page_;
    std::vector<std::uint8_t> grey_;
    Bytes held_;
    /// Whether some of the job has gone to the printer.
    bool sentAny_ = false;
};
