#pragma once

#include <cstdint>
#include <string>

/// Where a network printer listens: a host name or address and a TCP port.
struct NetworkAddress {
    static constexpr std::uint16_t defaultPort = 9100;

    std::string host;
    std::uint16_t port = defaultPort;

    /// "host:port", with an IPv6 address in brackets ("[::1]:9100").
    std::string displayName() const;
    bool operator==(const NetworkAddress&) const = default;

    /// Reads "host", "host:port", "[IPv6]", "[IPv6]:port" or a bare IPv6 address (which takes
    /// the default port). Throws invalidArgument.
    static NetworkAddress parse(const std::string& text);
    /// The same forms for an address to listen on, where port 0 asks the system for a free port.
    static NetworkAddress parseListening(const std::string& text);

private:
    static NetworkAddress parse(const std::string& text, bool anyPort);
};
