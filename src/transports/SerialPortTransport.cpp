/*
 * The constructor always throws openFailed naming the path, so no serial channel object is ever
 * completed; send and readAvailable throw notConnected, close does nothing, and listPorts returns
 * an empty list.
 */
#include "SerialPortTransport.h"

#include "PrinterError.h"

// Placeholder until the serial channel lands.
SerialPortTransport::SerialPortTransport(std::string path, std::int64_t)
    : displayName_(std::move(path)) {
    throw PrinterError::openFailed("无法打开串口 " + displayName_ + "：not implemented");
}
SerialPortTransport::~SerialPortTransport() = default;
void SerialPortTransport::send(const Bytes&) {
    throw PrinterError::notConnected();
}
void SerialPortTransport::close() {}
Bytes SerialPortTransport::readAvailable() {
    throw PrinterError::notConnected();
}
std::vector<std::string> SerialPortTransport::listPorts() {
    return {};
}
