// Channel addresses as a user types them (--to) and the window stores them: reading never throws
// anything but invalidArgument, and an address read, written and read again is the same address.

#include "ChannelAddress.h"
#include "PrinterError.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const ChannelAddress address = ChannelAddress::parse(text);
        if (!(ChannelAddress::parse(address.text()).target == address.target)) {
            std::abort();
        }
    } catch (const PrinterError& error) {
        if (error.kind() != PrinterError::Kind::invalidArgument) {
            std::abort();
        }
    }
    return 0;
}
