#pragma once

#include "Bytes.h"

#include <string>

/// A channel to a printer. Whoever creates a channel holds it and closes it.
///
/// - send() is synchronous: it returns once every byte was handed to the operating system, or
///   throws PrinterError. A failure says nothing about how many bytes went out before it.
/// - Sending nothing succeeds at once without touching the device.
/// - close() may be called any number of times; only the first call does anything. Device
///   channels then reject send() with notConnected, and destroying one closes it.
class PrinterTransport {
public:
    virtual ~PrinterTransport() = default;

    /// Names the open channel in log lines and in the window.
    virtual std::string displayName() const = 0;
    virtual void send(const Bytes& bytes) = 0;
    virtual void close() = 0;
};
