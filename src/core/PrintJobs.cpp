/*
 * Picks the builder for each text job kind; a receipt, and any value outside the four named kinds,
 * leaves the switch and gets the receipt builder.
 */
#include "PrintJobs.h"

#include "NormalPrint.h"
#include "PrinterError.h"

namespace PrintJobs {

Bytes textJob(TextJobKind kind, std::string_view text) {
    switch (kind) {
    case TextJobKind::cpcl:
        return CPCLPrint::label(text, PrinterPresets::sampleBarcode, text);
    case TextJobKind::label:
        return PrinterPresets::label(text);
    case TextJobKind::plainText:
        return NormalPrint::printText(text, 1, 1, 30);
    case TextJobKind::receipt:
        break;
    }
    return PrinterPresets::receipt(text);
}

} // namespace PrintJobs
