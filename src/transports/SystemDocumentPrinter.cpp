#include "SystemDocumentPrinter.h"

#include "PrinterError.h"

// Placeholder until system printing lands.
void SystemDocumentPrinter::print(const std::string&, const std::string& printerName) {
    throw PrinterError::deviceNotFound("找不到系统打印机：" + printerName);
}
