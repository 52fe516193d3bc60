#include "CUPSTransport.h"

#include "CUPSClient.h"
#include "PrinterError.h"
#include "ProcessRunner.h"

// Placeholder until the CUPS channel lands.
CUPSTransport::CUPSTransport(std::string printerName, std::string lpPath)
    : printerName_(std::move(printerName)), lpPath_(std::move(lpPath)) {}
void CUPSTransport::send(const Bytes&) {
    throw PrinterError::commandFailed("CUPS 打印失败");
}

std::vector<SystemPrinter> CUPSClient::listPrinters(const std::string&) {
    return {};
}
std::optional<std::string> CUPSClient::defaultPrinterName(std::string_view) {
    return std::nullopt;
}
std::vector<SystemPrinter> CUPSClient::parsePrinters(std::string_view, std::string_view) {
    return {};
}
CommandResult ProcessRunner::run(const std::string& path, const std::vector<std::string>&,
                                 const std::optional<Bytes>&) {
    throw PrinterError::commandFailed("无法执行 " + path + "：not implemented");
}
