#pragma once

#include "ChannelAddress.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

/// The roll a printer takes: its width and the dots its head prints across.
enum class ReceiptRoll {
    mm58, ///< 58 mm paper, 48 mm (384 dots) printed
    mm80, ///< 80 mm paper, 72 mm (576 dots) printed
};

/// A printer `serve` adds when it starts: `--printer ADDRESS --name NAME [--paper-width DOTS]`.
struct ServedPrinter {
    std::string name;
    ChannelAddress address;
    ReceiptRoll roll = ReceiptRoll::mm58;
};

/// What `serve` was asked to do, read from its options. Nothing is opened or created here.
struct ServeSettings {
    static constexpr std::uint16_t defaultPort = 8631;

    /// Where to listen: a host name or address, "*" for every address of the machine.
    std::string listenHost = "localhost";
    /// 0 takes the first free port from 8000 on.
    std::uint16_t listenPort = defaultPort;
    /// Spool, configuration and log.
    std::filesystem::path stateDirectory;
    std::optional<ServedPrinter> printer;
    /// Announce the printers with DNS-SD (where the system runs Avahi).
    bool announce = true;

    /// Reads --listen, --state, --printer, --name, --paper-width and --dns-sd. The state folder
    /// defaults to $STATE_DIRECTORY (set by systemd), else $XDG_STATE_HOME/qz-printer, else
    /// ~/.local/state/qz-printer. Throws PrinterError (invalidArgument) saying what is wrong.
    static ServeSettings fromOptions(const std::map<std::string, std::string>& options);
};

/// The "HOST:PORT" text of a listening place, the host in brackets when it is an IPv6 address.
std::string listenText(const std::string& host, std::uint16_t port);
