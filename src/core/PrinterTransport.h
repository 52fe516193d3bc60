#pragma once

#include "Bytes.h"

#include <cstddef>
#include <functional>
#include <string>

/// Bytes a printer sent back, handed over on the channel's own reader thread.
using ReceiveHandler = std::function<void(const Bytes&)>;
/// How much of the current job the device has taken: (written so far, job size). Called on the
/// thread that runs send(), after every piece that went out.
using SendProgress = std::function<void(std::size_t written, std::size_t total)>;

/// A channel to a printer. Whoever creates a channel holds it and closes it.
///
/// - send() is synchronous: it returns once every byte was handed to the operating system, or
///   throws PrinterError. Jobs go out in pieces; when one fails part-way, the message says how
///   many bytes of the job the device took, and nothing that went out is sent again.
/// - Sending nothing succeeds at once without touching the device.
/// - close() may be called any number of times; only the first call does anything. Device
///   channels then reject send() with notConnected, and destroying one closes it.
class PrinterTransport {
public:
    virtual ~PrinterTransport() = default;

    /// Names the open channel in log lines and in the window.
    virtual std::string displayName() const = 0;
    /// Writes the whole job in pieces, reporting after each one that went out.
    virtual void send(const Bytes& bytes, const SendProgress& progress) = 0;
    void send(const Bytes& bytes) { send(bytes, {}); }
    virtual void close() = 0;
    /// Channels that read replies on their own (USB bulk with an IN pipe, HID, network) call the
    /// handler on their reader thread; the others ignore it. Replaces any earlier handler; an
    /// empty handler stops delivery. close() waits for a running call.
    virtual void setReceiveHandler(ReceiveHandler handler) { (void)handler; }
};
