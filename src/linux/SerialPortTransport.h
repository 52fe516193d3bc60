#pragma once

#include "PrinterTransport.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct SerialSystemCalls;

/// A POSIX serial device in raw 8N1 without flow control.
///
/// send() hands the job to the driver in pieces of at most pieceSize bytes and reports progress
/// after each. The descriptor does not block: when the driver's buffer is full, send() waits
/// for room, and a line that takes nothing for stallLimit fails the send (writeFailed, with how
/// many bytes of the job went out) instead of blocking for ever. A signal that interrupts a
/// write is retried at the same position. close() first waits until the driver has sent what
/// it holds (tcdrain), unless the last send failed.
class SerialPortTransport final : public PrinterTransport {
public:
    static constexpr std::size_t pieceSize = 4096;
    static constexpr std::chrono::milliseconds defaultStallLimit{10000};

    /// Opens and configures the port; throws PrinterError (openFailed, or invalidArgument for
    /// an unsupported rate). No descriptor stays open when it throws.
    SerialPortTransport(std::string path, std::int64_t baudRate);
    /// The same with the given system calls (SerialSystemCalls.h), which must outlive the
    /// channel, and stall limit; for tests that inject faults.
    SerialPortTransport(std::string path, std::int64_t baudRate, const SerialSystemCalls& calls,
                        std::chrono::milliseconds stallLimit = defaultStallLimit);
    ~SerialPortTransport() override;
    SerialPortTransport(const SerialPortTransport&) = delete;
    SerialPortTransport& operator=(const SerialPortTransport&) = delete;

    std::string displayName() const override { return displayName_; }
    using PrinterTransport::send;
    void send(const Bytes& bytes, const SendProgress& progress) override;
    void close() override;

    /// The bytes that arrive within about half a second (possibly none); one read of at most
    /// 4096 bytes. Throws notConnected or readFailed.
    Bytes readAvailable();

    /// The serial ports present, sorted.
    static std::vector<std::string> listPorts();
    /// The same over another device directory and its sysfs tty class directory; for tests.
    static std::vector<std::string> listPorts(const std::string& deviceDirectory,
                                              const std::string& sysClassTtyDirectory);

private:
    std::string displayName_;
    int fileDescriptor_ = -1;
    const SerialSystemCalls* calls_;
    std::chrono::milliseconds stallLimit_;
    bool lastSendFailed_ = false;
};
