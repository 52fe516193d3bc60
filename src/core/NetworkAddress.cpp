/*
 * Parses and prints network printer addresses. Both public parsers share one routine that differs
 * only in whether port 0 is allowed, and every rejected form throws invalidArgument with the
 * original text in the message.
 */
#include "NetworkAddress.h"

#include "PrinterError.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace {

constexpr Phrase invalidAddressPhrase{"网络打印机地址无效：{0}",
                                      "Invalid network printer address: {0}"};

Wording invalidAddress(const std::string& text) {
    return Wording(invalidAddressPhrase, {text});
}

// Accepts only plain decimal digits spanning the whole view. "9100" gives 9100, while "", "+1",
// "91a" or "70000" throw. 0 passes only when anyPort is set, as for a listening address.
std::uint16_t parsePort(std::string_view digits, const std::string& text, bool anyPort) {
    unsigned value = 0;
    const char* end = digits.data() + digits.size();
    auto [stop, error] = std::from_chars(digits.data(), end, value);
    const bool plainDigits = !digits.empty() && digits.front() >= '0' && digits.front() <= '9';
    if (!plainDigits || error != std::errc() || stop != end || (value == 0 && !anyPort) ||
        value > 65535) {
        throw PrinterError::invalidArgument(invalidAddress(text));
    }
    return static_cast<std::uint16_t>(value);
}

} // namespace

std::string NetworkAddress::displayName() const {
    // Any colon marks an IPv6 host, which needs brackets so the port separator stays unambiguous
    // and parse can read the result back.
    const bool isIPv6 = host.find(':') != std::string::npos;
    return (isIPv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

NetworkAddress NetworkAddress::parse(const std::string& text) {
    return parse(text, false);
}

NetworkAddress NetworkAddress::parseListening(const std::string& text) {
    return parse(text, true);
}

NetworkAddress NetworkAddress::parse(const std::string& text, bool anyPort) {
    NetworkAddress address;
    std::string_view rest(text);
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        // An unclosed bracket or "[]" is rejected. For "[::1]:9100", close is 4, host becomes
        // "::1" and ":9100" remains to be read.
        if (close == std::string_view::npos || close == 1) {
            throw PrinterError::invalidArgument(invalidAddress(text));
        }
        address.host = rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(':')) {
                throw PrinterError::invalidArgument(invalidAddress(text));
            }
            address.port = parsePort(rest.substr(1), text, anyPort);
        }
    } else if (const std::size_t colon = rest.find(':'); colon == std::string_view::npos) {
        address.host = rest;
    } else if (rest.find(':', colon + 1) != std::string_view::npos) {
        address.host = rest; // a bare IPv6 address: only brackets can add a port to it
    } else {
        address.host = rest.substr(0, colon);
        address.port = parsePort(rest.substr(colon + 1), text, anyPort);
    }
    // Spaces, control bytes and stray brackets, as in "a]:1", are refused after splitting, so
    // every form passes the same host check.
    const bool hasBlank = std::any_of(address.host.begin(), address.host.end(), [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == '[' || c == ']';
    });
    if (address.host.empty() || hasBlank) {
        throw PrinterError::invalidArgument(invalidAddress(text));
    }
    return address;
}
