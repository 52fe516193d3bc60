/*
 * Gives PAPPL one driver per receipt roll and the callbacks behind it. setUp fills a printer's
 * driver data from its roll and installs the callbacks. startJob creates a ReceiptJob and stores
 * it as the job's data; the page and line callbacks pass their work to it, and endJob, or a failed
 * start, deletes it. printRaw uses a ReceiptJob that lives only for the call. The status and
 * identify callbacks open the printer's device themselves and close it on every path, and every
 * callback catches exceptions so that none reach PAPPL's C code.
 */
#include "ReceiptDriver.h"

#include "Bytes.h"
#include "ChannelDevices.h"
#include "PrinterReasons.h"
#include "ReceiptJob.h"
#include "ReceiptRolls.h"

#include <array>
#include <mutex>

namespace ReceiptDriver {
namespace {

// Entries 0 and 1 follow the order of ReceiptRolls::all(), 58 mm first. Nothing checks these
// indices, so the array size must match the number of rolls.
std::array<pappl_pr_driver_t, 2> driverList = {{
    {ReceiptRolls::all()[0].driverName, ReceiptRolls::all()[0].description, nullptr, nullptr},
    {ReceiptRolls::all()[1].driverName, ReceiptRolls::all()[1].description, nullptr, nullptr},
}};

/// The job options a printer offers beyond IPP's own: dithering, where to cut, the drawer.
constexpr std::array<const char*, 3> vendorOptions = {"qz-dither", "qz-cut", "qz-cash-drawer"};
// Advertised as qz-dither-supported, with auto as the advertised default.
constexpr std::array<const char*, 4> ditherKeywords = {"auto", "threshold", "atkinson",
                                                       "floyd-steinberg"};
// ReceiptJobOptions::of maps page and none to their own places; any other value, job included,
// cuts once after the job.
constexpr std::array<const char*, 3> cutKeywords = {"job", "page", "none"};

/// One status query at a time: PAPPL asks from the thread of each client that reads the
/// printer's attributes, and the device is the printer's one channel.
std::mutex statusQueries;

// Falls back to the 58 mm roll when the printer's driver name matches neither roll.
ReceiptRoll rollOf(pappl_job_t* job) {
    const ReceiptRolls::Roll* roll =
        ReceiptRolls::ofDriver(papplPrinterGetDriverName(papplJobGetPrinter(job)));
    return roll != nullptr ? roll->roll : ReceiptRoll::mm58;
}

ReceiptJob* receiptOf(pappl_job_t* job) {
    return static_cast<ReceiptJob*>(papplJobGetData(job));
}

// Clearing the job's data matters: a later callback then finds null and returns false, rather than
// using or deleting the freed ReceiptJob again.
void forget(pappl_job_t* job) {
    delete receiptOf(job);
    papplJobSetData(job, nullptr);
}

// PAPPL's callbacks are C: nothing may be thrown out of them.

bool startJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    try {
        // The job's data owns the ReceiptJob until forget.
        papplJobSetData(job, new ReceiptJob(job, *options, device, rollOf(job)));
        if (receiptOf(job)->start()) {
            return true;
        }
    } catch (...) {
    }
    // PAPPL ends a job that does not start without ending it through endJob.
    forget(job);
    return false;
}

// The first page relies on the wait done in start(). Each later page first flushes the page before
// it and waits again, through betweenPages.
bool startPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned page) {
    ReceiptJob* receipt = receiptOf(job);
    // The paper may have run out while the page before was printed.
    return receipt != nullptr && (page <= 1 || receipt->betweenPages()) &&
           receipt->startPage(options->header);
}

// A null receipt means the job never started, so every line fails.
bool writeLine(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned,
               const unsigned char* line) {
    ReceiptJob* receipt = receiptOf(job);
    return receipt != nullptr && receipt->writeLine(line);
}

bool endPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned) {
    ReceiptJob* receipt = receiptOf(job);
    return receipt != nullptr && receipt->endPage();
}

// forget runs whether or not end() succeeds, so each path through endJob frees the ReceiptJob.
bool endJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    ReceiptJob* receipt = receiptOf(job);
    const bool ended = receipt != nullptr && receipt->end();
    forget(job);
    return ended;
}

// A raw job needs no per-page state, so its ReceiptJob stays on the stack and is never stored as
// job data.
bool printRaw(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    try {
        ReceiptJob receipt(job, *options, device, rollOf(job));
        return receipt.printFile(papplJobGetFilename(job));
    } catch (...) {
        return false;
    }
}

/// The printer's state when nothing prints: its own answer over a channel opened for it.
bool printerStatus(pappl_printer_t* printer) {
    // When another client's thread is already asking, this call returns at once and leaves the
    // last recorded reasons in place. While a job is active, the job holds the device and records
    // the reasons itself.
    const std::unique_lock lock(statusQueries, std::try_to_lock);
    if (!lock.owns_lock() || papplPrinterGetNumberOfActiveJobs(printer) > 0) {
        return true;
    }
    pappl_device_t* device = papplPrinterOpenDevice(printer);
    if (device == nullptr) {
        // Not in use (no job is active): the printer cannot be reached.
        PrinterReasons::recordUnreachable(printer);
        return true;
    }
    try {
        // ask gives nothing when the printer cannot answer; record takes that case as it stands.
        const auto conditions = PrinterReasons::ask(ChannelDevices::channelOf(device));
        papplPrinterCloseDevice(printer);
        PrinterReasons::record(printer, conditions);
    } catch (...) {
        papplPrinterCloseDevice(printer);
        PrinterReasons::recordUnreachable(printer);
    }
    return true;
}

// Describes the roll's default size as loaded media. An unknown PWG name leaves the width and
// length at 0. For example, the 58 mm roll's sideMargin of 500 gives 5 mm on each side, from (58 -
// 48) / 2; the roll has no top or bottom edge, so those margins are 0.
void describeMedia(const ReceiptRolls::Roll& roll, pappl_media_col_t& media) {
    const pwg_media_t* size = pwgMediaForPWG(roll.defaultMedia);
    papplCopyString(media.size_name, roll.defaultMedia, sizeof media.size_name);
    media.size_width = size != nullptr ? size->width : 0;
    media.size_length = size != nullptr ? size->length : 0;
    media.left_margin = media.right_margin = roll.sideMargin;
    media.top_margin = media.bottom_margin = 0;
    papplCopyString(media.source, "main-roll", sizeof media.source);
    papplCopyString(media.type, "continuous", sizeof media.type);
    media.tracking = PAPPL_MEDIA_TRACKING_CONTINUOUS;
}

/// Sounds the printer's buzzer (ESC B: twice, 100 ms each), for Identify-Printer.
void identify(pappl_printer_t* printer, pappl_identify_actions_t, const char*) {
    static const Bytes beep{0x1B, 0x42, 0x02, 0x02};
    pappl_device_t* device = papplPrinterOpenDevice(printer);
    if (device == nullptr) {
        return; // busy printing, or out of reach
    }
    // A failed beep is dropped, because the identify callback has no result to report it in.
    try {
        ChannelDevices::channelOf(device).send(beep);
    } catch (...) {
    }
    papplPrinterCloseDevice(printer);
}

// Returns a new attribute set; setUp hands it to PAPPL through *attributes.
ipp_t* driverAttributes() {
    ipp_t* attributes = ippNew();
    // What IPP Everywhere asks every printer to say, which PAPPL leaves to the driver: no colour
    // management, no preferred-attributes, and how the back of a sheet would come (there is
    // none).
    ippAddString(attributes, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD),
                 "print-rendering-intent-default", nullptr, "auto");
    ippAddString(attributes, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD),
                 "print-rendering-intent-supported", nullptr, "auto");
    ippAddBoolean(attributes, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    ippAddString(attributes, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD),
                 "pwg-raster-document-sheet-back", nullptr, "normal");

    // These qz-*-default values are what ReceiptJob's vendorOption reads back when a job leaves an
    // option out.
    ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "qz-dither-default", nullptr,
                 "auto");
    ippAddStrings(attributes, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD),
                  "qz-dither-supported", static_cast<int>(ditherKeywords.size()), nullptr,
                  ditherKeywords.data());
    ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "qz-cut-default", nullptr, "job");
    ippAddStrings(attributes, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "qz-cut-supported",
                  static_cast<int>(cutKeywords.size()), nullptr, cutKeywords.data());
    ippAddBoolean(attributes, IPP_TAG_PRINTER, "qz-cash-drawer-default", 0);
    ippAddBoolean(attributes, IPP_TAG_PRINTER, "qz-cash-drawer-supported", 1);
    return attributes;
}

} // namespace

// A span over the static array, so it stays valid for the whole run.
std::span<pappl_pr_driver_t> drivers() {
    return driverList;
}

bool setUp(pappl_system_t*, const char* driverName, const char*, const char*,
           pappl_pr_driver_data_t* data, ipp_t** attributes, void*) {
    const ReceiptRolls::Roll* roll = ReceiptRolls::ofDriver(driverName);
    // Fails for a driver name that matches no roll, or when PAPPL gives nowhere to write.
    if (roll == nullptr || data == nullptr || attributes == nullptr) {
        return false;
    }
    papplCopyString(data->make_and_model, roll->makeAndModel, sizeof data->make_and_model);
    data->printfile_cb = printRaw;
    data->rstartjob_cb = startJob;
    data->rstartpage_cb = startPage;
    data->rwriteline_cb = writeLine;
    data->rendpage_cb = endPage;
    data->rendjob_cb = endJob;
    data->status_cb = printerStatus;
    data->identify_cb = identify;
    data->identify_supported = PAPPL_IDENTIFY_ACTIONS_SOUND;
    data->identify_default = PAPPL_IDENTIFY_ACTIONS_SOUND;
    data->has_supplies = true;
    data->format = rawFormat;

    data->kind = PAPPL_KIND_RECEIPT | PAPPL_KIND_ROLL;
    // A single resolution of 203 dpi, the same one that ReceiptRolls gives the roll widths in
    // dots.
    data->ppm = 30;
    data->num_resolution = 1;
    data->x_resolution[0] = data->y_resolution[0] = 203;
    data->x_default = data->y_default = 203;
    // Grey pages only: the dithering is this program's, chosen per job.
    data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    data->force_raster_type = PAPPL_PWG_RASTER_TYPE_NONE;
    // Bi-level is accepted here, and ReceiptJobOptions turns it into threshold dithering.
    data->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_AUTO_MONOCHROME |
                            PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_BI_LEVEL;
    data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
    data->content_default = PAPPL_CONTENT_AUTO;
    data->quality_default = IPP_QUALITY_NORMAL;
    data->scaling_default = PAPPL_SCALING_AUTO;
    data->orient_default = IPP_ORIENT_PORTRAIT;
    data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    data->sides_default = PAPPL_SIDES_ONE_SIDED;
    data->duplex = PAPPL_DUPLEX_NONE;

    data->left_right = roll->sideMargin;
    data->bottom_top = 0;
    // Copies the roll's five media names: three fixed lengths, then the roll_min and roll_max
    // range.
    data->num_media = static_cast<int>(roll->media.size());
    for (std::size_t i = 0; i < roll->media.size(); ++i) {
        data->media[i] = roll->media[i];
    }
    data->num_source = 1;
    data->source[0] = "main-roll";
    data->num_type = 1;
    data->type[0] = "continuous";
    data->tracking_supported = PAPPL_MEDIA_TRACKING_CONTINUOUS;
    // The loaded roll and the default media are the same description.
    describeMedia(*roll, data->media_ready[0]);
    data->media_default = data->media_ready[0];

    // Only the names are listed here; their -default and -supported values come from
    // driverAttributes.
    data->num_vendor = static_cast<int>(vendorOptions.size());
    for (std::size_t i = 0; i < vendorOptions.size(); ++i) {
        data->vendor[i] = vendorOptions[i];
    }
    *attributes = driverAttributes();
    return true;
}

// Any document PAPPL cannot type is taken as raw ESC/POS.
const char* typeOf(const unsigned char*, size_t, void*) {
    return rawFormat;
}

} // namespace ReceiptDriver
