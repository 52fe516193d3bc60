// Every text builder, preset and settings builder with any text and any numbers: each returns a
// whole command or throws PrinterError, never anything else and never part of a command.

#include "DataUtils.h"
#include "NormalPrint.h"
#include "PrinterError.h"
#include "PrinterSettingsCommands.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

/// Mostly small numbers around the valid ranges, sometimes any 64-bit value.
std::int64_t number(FuzzedDataProvider& input) {
    // The first consumed byte picks the branch; once the input runs out, ConsumeBool gives false
    // and the ranged read gives its minimum, so exhausted inputs yield -2.
    if (input.ConsumeBool()) {
        return input.ConsumeIntegral<std::int64_t>();
    }
    return input.ConsumeIntegralInRange<std::int64_t>(-2, 3100);
}

// Aborts on an empty result or on a PrinterError with no description; any other exception goes
// uncaught, which ends the run and is reported as a crash.
void expectWholeOrError(const std::function<Bytes()>& build) {
    try {
        if (build().empty()) {
            std::abort(); // every builder here has at least a command header
        }
    } catch (const PrinterError& error) {
        if (error.errorDescription().empty()) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // Fourteen choices: 0 to 12 each name one builder, and 13 falls to the default case.
    const int builder = input.ConsumeIntegralInRange(0, 13);
    // Numbers are read before the strings and the unbounded text last, so a saved input maps to
    // the same arguments only while this order stays.
    const std::int64_t a = number(input);
    const std::int64_t b = number(input);
    const std::int64_t c = number(input);
    const std::int64_t d = number(input);
    const std::int64_t e = number(input);
    const std::string second = input.ConsumeRandomLengthString(300);
    const std::string third = input.ConsumeRandomLengthString(300);
    const std::string text = input.ConsumeRemainingBytesAsString();

    namespace Settings = PrinterSettingsCommands;
    switch (builder) {
    case 0:
        expectWholeOrError([&] { return NormalPrint::printText(text, a, b, c); });
        break;
    case 1:
        expectWholeOrError([&] { return NormalPrint::printBarcode(text, a, b, c, d, e); });
        break;
    case 2:
        expectWholeOrError([&] { return NormalPrint::printQR(text, a, b, c); });
        break;
    case 3:
        expectWholeOrError([&] { return PrinterPresets::receipt(text); });
        break;
    case 4:
        expectWholeOrError([&] { return PrinterPresets::label(text); });
        break;
    case 5:
        expectWholeOrError([&] { return CPCLPrint::label(text, second, third); });
        break;
    case 6:
        expectWholeOrError([&] { return Settings::automaticCut(a); });
        break;
    case 7:
        // The flag comes from e's parity; a negative odd e leaves a remainder of -1, so it also
        // yields false.
        expectWholeOrError([&] { return Settings::automaticFeed(e % 2 == 0, a, b); });
        break;
    case 8:
        expectWholeOrError([&] { return Settings::density(a); });
        break;
    case 9:
        expectWholeOrError([&] { return Settings::speed(a); });
        break;
    case 10:
        expectWholeOrError([&] { return Settings::baudRate(a); });
        break;
    case 11:
        expectWholeOrError([&] { return Settings::printerName(text); });
        break;
    case 12:
        expectWholeOrError([&] { return DataUtils::uint16LE(a); });
        break;
    default:
        // The text encoding itself; the empty text is the one empty result.
        try {
            // Encoding must be empty exactly when the text is: an empty string gives no bytes, and
            // a non-empty text that encodes gives at least one; the only failure allowed is
            // encodingFailed.
            if (DataUtils::bytes(text).empty() != text.empty()) {
                std::abort();
            }
        } catch (const PrinterError& error) {
            if (error.kind() != PrinterError::Kind::encodingFailed) {
                std::abort();
            }
        }
        // find may return null for text that names no command; only a found entry is checked, and
        // it must not be empty.
        if (ControlCommands::find(text) != nullptr && ControlCommands::find(text)->empty()) {
            std::abort();
        }
        break;
    }
    return 0;
}
