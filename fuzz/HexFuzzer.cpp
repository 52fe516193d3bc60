// Hexadecimal text typed by a user, and the way bytes are shown: reading never throws anything
// but PrinterError, and showing then reading gives the same bytes back.

#include "DataUtils.h"
#include "PrinterError.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const Bytes bytes = DataUtils::hex(text);
        if (bytes.size() > size / 2 || DataUtils::hex(DataUtils::hexString(bytes)) != bytes) {
            std::abort();
        }
    } catch (const PrinterError& error) {
        if (error.kind() != PrinterError::Kind::invalidArgument) {
            std::abort();
        }
    }

    const std::string shown = DataUtils::hexString(data, size);
    if (shown.size() != (size == 0 ? 0 : size * 3 - 1) ||
        DataUtils::hex(shown) != Bytes(data, data + size)) {
        std::abort();
    }
    return 0;
}
