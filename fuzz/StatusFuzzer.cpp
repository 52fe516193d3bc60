// What comes back from a printer and what a user types as its address: decoding status replies
// never throws anything but readFailed and agrees with its own JSON, and a network address that
// reads back from its display name gives the same address.

#include "NetworkTransport.h"
#include "PrinterError.h"
#include "PrinterStatus.h"

#include <cstdlib>
#include <string>

namespace {

void decodeReplies(const Bytes& replies) {
    try {
        const PrinterStatus::Conditions conditions = PrinterStatus::decode(replies);
        const std::string json = PrinterStatus::json(conditions, replies);
        const bool ready = json.find("\"ready\":true") != std::string::npos;
        if (replies.size() != 4 || ready == conditions.stopsPrinting() ||
            PrinterStatus::describe(conditions).empty()) {
            std::abort();
        }
    } catch (const PrinterError& error) {
        if (error.kind() != PrinterError::Kind::readFailed) {
            std::abort();
        }
    }
}

void parseAddress(const std::string& text) {
    try {
        const NetworkAddress address = NetworkAddress::parse(text);
        if (address.host.empty() || address.port == 0 ||
            NetworkAddress::parse(address.displayName()) != address) {
            std::abort();
        }
    } catch (const PrinterError& error) {
        if (error.kind() != PrinterError::Kind::invalidArgument) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    decodeReplies(Bytes(data, data + size));
    parseAddress(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
