// The system print service (Qt PrintSupport on CUPS) for `system-print`.

#include "ModuleEntry.h"
#include "QuietQtMessages.h"
#include "RuntimeModules.h"
#include "SystemDocumentPrinter.h"

#include <type_traits>

QZ_MODULE_ENTRY void qzSystemPrint(const std::string& text, const std::string& printerName) {
    const QuietQtMessages quiet;
    SystemDocumentPrinter::print(text, printerName);
}

static_assert(std::is_same_v<decltype(qzSystemPrint), RuntimeModules::SystemPrintFunction>);
