#pragma once

#include "PrinterStatus.h"
#include "PrinterTransport.h"

#include <pappl/pappl.h>

#include <optional>

/// The printer's own answers to DLE EOT as IPP printer-state-reasons.
namespace PrinterReasons {

/// The reasons this program sets from the printer's answers; it leaves every other reason alone.
inline constexpr pappl_preason_t fromThePrinter =
    PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_MEDIA_LOW | PAPPL_PREASON_COVER_OPEN |
    PAPPL_PREASON_OFFLINE | PAPPL_PREASON_MEDIA_JAM | PAPPL_PREASON_OTHER;

/// media-empty for paper out, media-low for a roll near its end, cover-open, media-jam for a
/// cutter error, other for the printer's other errors, and offline when the printer says it is
/// offline for none of these reasons.
pappl_preason_t of(const PrinterStatus::Conditions& conditions);

/// Records what the printer said (nothing when it could not answer) on the printer: its
/// printer-state-reasons, and the level of its one supply, the paper roll (out, near its end, or
/// some left: a printer tells no more).
void record(pappl_printer_t* printer, const std::optional<PrinterStatus::Conditions>& conditions);
/// Records a printer that cannot be reached: offline, the paper unknown.
void recordUnreachable(pappl_printer_t* printer);
/// The paper roll as a supply whose level is not known yet, for a printer just created.
void recordUnknownPaper(pappl_printer_t* printer);

/// Asks the printer over an open channel. Nothing when it cannot answer: no reply in time, a
/// reply that is no status, a channel without a way back. Throws the channel's other errors (a
/// connection that broke).
std::optional<PrinterStatus::Conditions> ask(PrinterTransport& channel);

} // namespace PrinterReasons
