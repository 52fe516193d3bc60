#pragma once

#include "NetworkAddress.h"
#include "PrinterTransport.h"
#include "USBReceiveLoop.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

/// A printer that takes raw jobs on a TCP port (9100 by default).
///
/// Opening resolves the host with the system resolver and connects within the connect limit,
/// trying each address in turn. send() writes the job in pieces and fails when the printer takes
/// nothing for the stall limit; its message then says how many bytes of the job the printer
/// acknowledged. A reader thread hands whatever the printer sends back to the receive handler.
/// close() ends the job (the printer sees the end of the stream), waits for the printer to
/// acknowledge what is still under way (unless a send failed; the wait also ends when the
/// printer takes nothing for the stall limit), then closes the socket.
class NetworkTransport final : public PrinterTransport {
public:
    struct Limits {
        std::chrono::milliseconds connect{3000};
        std::chrono::milliseconds stall{10000};
    };
    static constexpr std::size_t pieceSize = 64 * 1024;
    static constexpr std::size_t readBufferSize = 4096;

    /// Connects; throws openFailed naming the address and the cause (cannot be resolved,
    /// refused, unreachable, no answer within the limit). Nothing stays open when it throws.
    explicit NetworkTransport(const NetworkAddress& address) : NetworkTransport(address, {}) {}
    NetworkTransport(const NetworkAddress& address, Limits limits);
    ~NetworkTransport() override;
    NetworkTransport(const NetworkTransport&) = delete;
    NetworkTransport& operator=(const NetworkTransport&) = delete;

    std::string displayName() const override { return displayName_; }
    using PrinterTransport::send;
    /// Throws notConnected after close(), or writeFailed when the connection breaks or stalls.
    /// A failed send leaves the channel open; nothing that went out is sent again.
    void send(const Bytes& bytes, const SendProgress& progress) override;
    void close() override;
    /// The handler may close the channel itself; close() waits for a running call.
    void setReceiveHandler(ReceiveHandler handler) override;

private:
    void connectTo(const NetworkAddress& address);
    /// How many bytes of the `written` ones the printer has acknowledged so far.
    std::size_t acknowledged(std::size_t written) const;
    void waitUntilAcknowledged();
    /// Closes both descriptors (no shutdown).
    void release();

    std::string displayName_;
    Limits limits_;
    int socket_ = -1;
    /// Readable once close() wants the reader to stop waiting.
    int wake_ = -1;
    bool isClosed_ = false;
    /// A send failed: close() does not wait for a printer that already stopped taking the job.
    bool isBroken_ = false;
    /// Held by send() while it writes and by close() while it releases the socket: a receive
    /// handler that closes the channel waits for a send in progress on another thread.
    std::mutex socketMutex_;
    /// Declared last, so it is destroyed first: its thread reads through socket_.
    USBReceiveLoop receiver_;
};
