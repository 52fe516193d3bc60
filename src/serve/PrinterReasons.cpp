#include "PrinterReasons.h"

#include "PrinterError.h"
#include "StatusQuery.h"

namespace PrinterReasons {
namespace {

/// A printer answers a status query in milliseconds, even over a slow serial line; one that
/// has not answered in this time is not going to, and a job should not wait longer for it.
constexpr std::chrono::milliseconds replyTime{500};

// Supply levels as IPP has them: a percentage, or one of its words for what is not known.
constexpr int unknownLevel = -2;
constexpr int someLeftLevel = -3;
constexpr int nearEndLevel = 10;

void setPaperLevel(pappl_printer_t* printer, int level) {
    pappl_supply_t paper{};
    paper.color = PAPPL_SUPPLY_COLOR_NO_COLOR;
    papplCopyString(paper.description, "Receipt paper roll", sizeof paper.description);
    paper.is_consumed = true;
    paper.level = level;
    paper.type = PAPPL_SUPPLY_TYPE_OTHER;
    papplPrinterSetSupplies(printer, 1, &paper);
}

} // namespace

pappl_preason_t of(const PrinterStatus::Conditions& conditions) {
    pappl_preason_t reasons = PAPPL_PREASON_NONE;
    if (conditions.paperOut) {
        reasons |= PAPPL_PREASON_MEDIA_EMPTY;
    } else if (conditions.paperNearEnd) {
        reasons |= PAPPL_PREASON_MEDIA_LOW;
    }
    if (conditions.coverOpen) {
        reasons |= PAPPL_PREASON_COVER_OPEN;
    }
    if (conditions.cutterError) {
        reasons |= PAPPL_PREASON_MEDIA_JAM;
    }
    if (conditions.unrecoverableError || conditions.autoRecoverableError ||
        (conditions.error && !conditions.cutterError)) {
        reasons |= PAPPL_PREASON_OTHER;
    }
    // The printer also says it is offline while the paper is out, the cover open or the feed
    // button held: only an offline state without a reason of its own is worth its own word.
    if (conditions.offline && reasons == PAPPL_PREASON_NONE && !conditions.paperFedByButton) {
        reasons |= PAPPL_PREASON_OFFLINE;
    }
    return reasons;
}

void record(pappl_printer_t* printer, const std::optional<PrinterStatus::Conditions>& conditions) {
    papplPrinterSetReasons(printer,
                           conditions ? of(*conditions) : pappl_preason_t{PAPPL_PREASON_NONE},
                           fromThePrinter);
    if (conditions) {
        setPaperLevel(printer, conditions->paperOut       ? 0
                               : conditions->paperNearEnd ? nearEndLevel
                                                          : someLeftLevel);
    }
}

void recordUnreachable(pappl_printer_t* printer) {
    papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, fromThePrinter);
    setPaperLevel(printer, unknownLevel);
}

void recordUnknownPaper(pappl_printer_t* printer) {
    setPaperLevel(printer, unknownLevel);
}

std::optional<PrinterStatus::Conditions> ask(PrinterTransport& channel) {
    try {
        return queryStatus(channel, replyTime).conditions;
    } catch (const PrinterError& error) {
        if (error.kind() == PrinterError::Kind::readFailed ||
            error.kind() == PrinterError::Kind::invalidArgument) {
            return std::nullopt;
        }
        throw;
    }
}

} // namespace PrinterReasons
