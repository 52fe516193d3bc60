// The output of lpstat -p and lpstat -d, whatever a scheduler or a broken tool prints.

#include "CUPSClient.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string defaultOutput = input.ConsumeRandomLengthString(200);
    const std::string statusOutput = input.ConsumeRemainingBytesAsString();

    const std::optional<std::string> defaultName = CUPSClient::defaultPrinterName(defaultOutput);
    if (defaultName && defaultName->empty()) {
        std::abort();
    }
    const std::vector<SystemPrinter> printers =
        CUPSClient::parsePrinters(statusOutput, defaultOutput);
    for (const SystemPrinter& printer : printers) {
        // Every queue has a name, and only the queue lpstat -d names is the default.
        if (printer.name.empty() || (printer.isDefault && printer.name != defaultName)) {
            std::abort();
        }
    }
    return 0;
}
