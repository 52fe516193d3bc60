#pragma once

#include "PrinterTransport.h"
#include "SerialPortLock.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct SerialSystemCalls;

/// A POSIX serial device in raw 8N1 without flow control, held for as long as the channel is
/// open (SerialPortLock): a second program, or a second channel, is refused as busy before it
/// touches the port.
///
/// send() keeps the channel contract (PrinterTransport.h). The descriptor does not block: pieces
/// of at most writePieceSize bytes go to the driver as it has room, and the printer has taken
/// what has left the driver's output queue. A signal that interrupts a write is retried at the
/// same position. A job that fails part-way takes back what of it still waits in the output
/// queue, so no fragment of it prints later; nothing else is ever discarded.
class SerialPortTransport final : public PrinterTransport {
public:
    static constexpr std::size_t writePieceSize = 4096;

    /// Opens and configures the port; throws PrinterError (openFailed, also when the port is
    /// busy, or invalidArgument for an unsupported rate). Nothing stays open or held when it
    /// throws.
    SerialPortTransport(std::string path, std::int64_t baudRate);
    /// The same with the given system calls (SerialSystemCalls.h), which must outlive the
    /// channel, stall limit and UUCP lock folder; for tests.
    SerialPortTransport(std::string path, std::int64_t baudRate, const SerialSystemCalls& calls,
                        std::chrono::milliseconds stallLimit = defaultStallLimit,
                        const std::string& lockDirectory = SerialPortLock::uucpDirectory);
    ~SerialPortTransport() override;

    std::string displayName() const override { return displayName_; }
    /// The bytes that arrive within about half a second (possibly none); one read of at most
    /// 4096 bytes. Throws notConnected or readFailed.
    Bytes readAvailable();
    /// Replies are read when asked for: each next() waits for the line, then reads once.
    std::unique_ptr<PrinterReplies> collectReplies() override;

    /// The serial ports present, sorted.
    static std::vector<std::string> listPorts();
    /// The same over another device directory and its sysfs tty class directory; for tests.
    static std::vector<std::string> listPorts(const std::string& deviceDirectory,
                                              const std::string& sysClassTtyDirectory);

protected:
    Wording failurePrefix() const override;
    std::size_t pieceSize() const override { return writePieceSize; }
    std::size_t writeSome(std::span<const std::uint8_t> bytes, Clock::time_point deadline) override;
    std::size_t acknowledged(std::size_t written) override;
    void beginJob(std::size_t total) override;
    void abandonJob() override;
    void closeChannel() override;

private:
    class Replies;
    /// One wait of at most `deadline` for the line to be readable, then one read of at most
    /// 4096 bytes; nothing when nothing came.
    Bytes readOnce(Clock::time_point deadline);

    std::string displayName_;
    SerialPortLock lock_;
    int fileDescriptor_ = -1;
    const SerialSystemCalls* calls_;
    bool lastJobFailed_ = false;
};
