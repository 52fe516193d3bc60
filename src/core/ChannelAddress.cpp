/*
 * Parses and writes the one text form of a printer channel address. parse splits the text at its
 * first colon into a kind and a rest, hands the rest to the parser for that kind, and reports any
 * bad part with a message naming the form that kind expects. text() writes each target back in a
 * form parse reads again, with IDs in upper-case hexadecimal padded to 4 or 8 digits. The of
 * overloads turn listed devices and channel descriptions into addresses.
 */
#include "ChannelAddress.h"

#include "DataUtils.h"
#include "PrinterError.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <string_view>

namespace {

constexpr Phrase serialForm{"serial:设备路径[?baud=波特率]", "serial:device-path[?baud=rate]"};
constexpr Phrase usbForm{"{0}:厂商ID:产品ID[@位置]", "{0}:vendor-ID:product-ID[@location]"};
constexpr Phrase tcpForm{"tcp:主机[:端口]", "tcp:host[:port]"};
constexpr Phrase cupsForm{"cups:队列名", "cups:queue-name"};
constexpr Phrase malformedAddress{"通道地址无效：{0}（应为 {1}）",
                                  "Invalid channel address: {0} (expected {1})"};
constexpr Phrase unknownKind{"通道地址无效：{0}（以 serial:、usb:、hid:、tcp: 或 cups: 开头）",
                             "Invalid channel address: {0} (an address starts with serial:, usb:, "
                             "hid:, tcp: or cups:)"};

/// How each kind is written, for the message about a malformed address.
Wording formOf(std::string_view kind) {
    if (kind == "serial") {
        return Wording(serialForm);
    }
    if (kind == "usb" || kind == "hid") {
        return Wording(usbForm, {kind});
    }
    if (kind == "tcp") {
        return Wording(tcpForm);
    }
    return Wording(cupsForm);
}

// Always throws, so callers read *vendor and similar right after it without another check.
[[noreturn]] void malformed(const std::string& text, std::string_view kind) {
    throw PrinterError::invalidArgument(Wording(malformedAddress, {text, formOf(kind)}));
}

/// 1 to `digits` hexadecimal digits, nothing else.
std::optional<std::int64_t> hexNumber(std::string_view text, std::size_t digits) {
    // The digit cap is 4 for IDs and 8 for locations; eight hex digits stay below 2^32, well
    // inside int64.
    if (text.empty() || text.size() > digits) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // The number must fill the whole text: "ff" gives 255, while "0x10" stops at the x and is
    // refused.
    if (error != std::errc() || end != text.data() + text.size() ||
        !std::isxdigit(static_cast<unsigned char>(text.front()))) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

SerialChannel serialPort(const std::string& text, std::string_view rest) {
    SerialChannel port;
    // Only the last "?" starts the setting, so "serial:/dev/a?b?baud=9600" keeps the path
    // "/dev/a?b" with rate 9600; text() relies on this when a path holds a "?".
    const std::size_t query = rest.rfind('?');
    port.path = std::string(rest.substr(0, query));
    if (query != std::string_view::npos) {
        const std::string_view setting = rest.substr(query + 1);
        const std::optional<std::int64_t> rate =
            setting.starts_with("baud=") ? DataUtils::wholeNumber(setting.substr(5)) : std::nullopt;
        if (!rate) {
            malformed(text, "serial");
        }
        port.baudRate = *rate;
    }
    // Checked after the setting, so "serial:?baud=9600" is refused for its empty path.
    if (port.path.empty()) {
        malformed(text, "serial");
    }
    return port;
}

USBAddress usbPrinter(const std::string& text, std::string_view kind, std::string_view rest) {
    USBAddress address;
    address.kind = kind == "hid" ? USBDeviceKind::hid : USBDeviceKind::bulk;
    const std::size_t at = rest.find('@');
    const std::string_view ids = rest.substr(0, at);
    const std::size_t colon = ids.find(':');
    const std::optional<std::int64_t> vendor = hexNumber(ids.substr(0, colon), 4);
    // Without a colon there is no product ID, so "usb:0485" is malformed.
    const std::optional<std::int64_t> product =
        colon == std::string_view::npos ? std::nullopt : hexNumber(ids.substr(colon + 1), 4);
    if (!vendor || !product) {
        malformed(text, kind);
    }
    address.vendorID = *vendor;
    address.productID = *product;
    if (at != std::string_view::npos) {
        // A "@" with nothing valid after it, such as "usb:0485:5741@", is refused rather than
        // ignored.
        address.locationID = hexNumber(rest.substr(at + 1), 8);
        if (!address.locationID) {
            malformed(text, kind);
        }
    }
    return address;
}

std::string hex(std::int64_t value, int digits) {
    char text[24];
    // Pads with zeros to the given width: hex(0x485, 4) gives "0485"; a wider value prints in
    // full, and 24 bytes hold all 16 digits of 64 bits plus the terminator.
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

} // namespace

bool operator==(const SerialChannel& a, const SerialChannel& b) {
    return a.path == b.path && a.baudRate == b.baudRate;
}

ChannelAddress ChannelAddress::parse(const std::string& text) {
    const std::size_t colon = text.find(':');
    const std::string_view kind = std::string_view(text).substr(0, colon);
    // With no colon, substr(0, npos) gives the whole text as the kind, and the error message shows
    // the text as typed.
    if (colon == std::string::npos ||
        (kind != "serial" && kind != "usb" && kind != "hid" && kind != "tcp" && kind != "cups")) {
        throw PrinterError::invalidArgument(Wording(unknownKind, {text}));
    }
    const std::string_view rest = std::string_view(text).substr(colon + 1);
    if (kind == "serial") {
        return {serialPort(text, rest)};
    }
    if (kind == "usb" || kind == "hid") {
        return {usbPrinter(text, kind, rest)};
    }
    if (kind == "tcp") {
        return {NetworkAddress::parse(std::string(rest))};
    }
    // Whatever follows "cups:" is the queue name, so "cups:" alone gives the empty name of the
    // default queue.
    return {Queue{std::string(rest)}};
}

std::string ChannelAddress::text() const {
    struct Writer {
        std::string operator()(const SerialChannel& port) const {
            // The rate is left out when it is the usual one, unless the path holds a "?" of its
            // own, which only a rate after it tells apart.
            const bool usualRate = port.baudRate == SerialChannel{}.baudRate;
            return "serial:" + port.path +
                   (usualRate && port.path.find('?') == std::string::npos
                        ? std::string()
                        : "?baud=" + std::to_string(port.baudRate));
        }
        std::string operator()(const USBAddress& usb) const {
            return std::string(usb.kind == USBDeviceKind::hid ? "hid:" : "usb:") +
                   hex(usb.vendorID, 4) + ":" + hex(usb.productID, 4) +
                   (usb.locationID ? "@" + hex(*usb.locationID, 8) : std::string());
        }
        std::string operator()(const NetworkAddress& printer) const {
            return "tcp:" + printer.displayName();
        }
        std::string operator()(const Queue& queue) const { return "cups:" + queue.name; }
    };
    return std::visit(Writer{}, target);
}

ChannelAddress ChannelAddress::of(const USBDeviceInfo& device) {
    return {USBAddress{device.kind, device.vendorID, device.productID, device.locationID}};
}

ChannelAddress ChannelAddress::of(const ChannelDescription& description) {
    struct Addresser {
        ChannelAddress operator()(const SerialChannel& port) const { return of(port); }
        ChannelAddress operator()(const USBChannel& usb) const { return of(usb.device); }
        // A CUPS channel becomes a Queue through ofQueue, because CUPSChannel is not itself one of
        // the Target types.
        ChannelAddress operator()(const CUPSChannel& cups) const { return ofQueue(cups.queueName); }
        ChannelAddress operator()(const NetworkChannel& printer) const { return of(printer); }
    };
    return std::visit(Addresser{}, description);
}
