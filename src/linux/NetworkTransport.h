#pragma once

#include "NetworkAddress.h"
#include "PrinterTransport.h"
#include "ReceiveLoop.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

/// A printer that takes raw jobs on a TCP port (9100 by default).
///
/// Opening resolves the host with the system resolver and connects within the connect limit,
/// trying each address in turn. send() keeps the channel contract (PrinterTransport.h): the
/// printer has taken what its TCP stack acknowledged (the socket's send queue drains), so a job
/// that only reached our own buffers is never reported as sent, and a connection the printer
/// closed or reset before acknowledging the whole job fails it, worded as it happened. A reader
/// thread hands whatever the printer sends back to the receive handler. close() ends the stream
/// (the printer sees the end of the job) and closes the socket.
class NetworkTransport final : public PrinterTransport {
public:
    struct Limits {
        std::chrono::milliseconds connect{3000};
        std::chrono::milliseconds stall = defaultStallLimit;
    };
    static constexpr std::size_t writePieceSize = 64 * 1024;
    static constexpr std::size_t readBufferSize = 4096;
    /// How long the first job watches the connection after the printer acknowledged it.
    static constexpr std::chrono::milliseconds confirmation{20};

    /// Connects; throws openFailed naming the address and the cause (cannot be resolved,
    /// refused, unreachable, no answer within the limit). Nothing stays open when it throws.
    explicit NetworkTransport(const NetworkAddress& address) : NetworkTransport(address, {}) {}
    NetworkTransport(const NetworkAddress& address, Limits limits);
    ~NetworkTransport() override;

    std::string displayName() const override { return displayName_; }
    /// The handler may close the channel itself; close() waits for a running call.
    void setReceiveHandler(ReceiveHandler handler) override;
    std::unique_ptr<PrinterReplies> collectReplies() override { return receiver_.collect(); }

protected:
    Wording failurePrefix() const override;
    std::size_t pieceSize() const override { return writePieceSize; }
    std::size_t writeSome(std::span<const std::uint8_t> bytes, Clock::time_point deadline) override;
    /// What the printer's TCP stack acknowledged (SIOCOUTQ); throws WriteFault once the
    /// connection is closed or reset with bytes still unacknowledged.
    std::size_t acknowledged(std::size_t written) override;
    void awaitAcknowledgement(Clock::time_point deadline) override;
    /// The first job on a connection is not done until the printer has kept the connection a
    /// moment past acknowledging it: a printer that turns connections away acknowledges what
    /// reached its buffers before it closes them.
    void endJob() override;
    void stopReceiving() override;
    void closeChannel() override;

private:
    void connectTo(const NetworkAddress& address, std::chrono::milliseconds limit);
    /// Closes both descriptors (no shutdown).
    void release();
    /// Keeps the first error that ended the connection.
    void noteConnectionError(int error);

    std::string displayName_;
    int socket_ = -1;
    /// Readable once close() wants the reader to stop waiting.
    int wake_ = -1;
    /// The error that ended the connection, as the reader or the socket reported it; 0 while
    /// none did.
    std::atomic<int> connectionError_{0};
    bool connectionConfirmed_ = false;
    /// When bytes last went to the socket: the wait for their acknowledgement grows from it.
    Clock::time_point lastWrite_{};
    /// Declared last, so it is destroyed first: its thread reads through socket_.
    ReceiveLoop receiver_;
};
