#pragma once

#include "PrinterTransport.h"
#include "USBDeviceInfo.h"
#include "USBPlatform.h"
#include "USBReceiveLoop.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

/// A printer reached through an OUT endpoint (bulk or interrupt) of one of its interfaces.
///
/// open() claims one interface: a printer-class (7) interface with an OUT endpoint, else the
/// first interface with one, never a HID interface. When the interface that prints is held by
/// someone else, open() fails with that cause instead of trying an interface of another class.
/// When the claimed interface also has an IN endpoint, a background thread keeps reading it and
/// hands each chunk to the receive handler.
///
/// send() writes the job in pieces of pieceSize bytes. The 10 s limit applies to each wait for
/// the printer to take data: a slow printer that keeps taking it gets the whole job, one that
/// stops fails with a message that says how many bytes it took. Nothing is sent twice.
/// close() stops the reader, releases the interface (giving a detached kernel driver back) and
/// closes the device, each exactly once.
class USBBulkTransport final : public PrinterTransport {
public:
    /// Timeouts in milliseconds. The platform has one timeout per transfer, so a write gets the
    /// whole completion limit (10 s) and the probe 1 s.
    static constexpr unsigned probeTimeoutMs = 1000;
    static constexpr unsigned writeTimeoutMs = 10000;
    static constexpr unsigned readTimeoutMs = 300;
    static constexpr std::size_t readBufferSize = 4096;
    /// One transfer of a job, as the CUPS USB backend sizes them; progress comes after each.
    static constexpr std::size_t pieceSize = 16384;

    /// Finds the record's device again (vendor, product and location) and claims it.
    /// Throws deviceNotFound or openFailed; nothing stays open or claimed when it throws.
    static std::unique_ptr<USBBulkTransport> open(USBPlatform& platform, const USBDeviceInfo& info);
    /// Every USB device present as a record of kind bulk, one per id, sorted by id. A device
    /// that offers only HID interfaces to print through is left to the HID listing.
    static std::vector<USBDeviceInfo> listDevices(USBPlatform& platform);

    ~USBBulkTransport() override;
    USBBulkTransport(const USBBulkTransport&) = delete;
    USBBulkTransport& operator=(const USBBulkTransport&) = delete;

    std::string displayName() const override { return displayName_; }
    using PrinterTransport::send;
    void send(const Bytes& bytes, const SendProgress& progress) override;
    void close() override;

    /// The handler gets every non-empty chunk read from the IN endpoint, on the reader thread.
    /// Chunks read while no handler is set are dropped. close() waits for a running call.
    /// The handler may close or drop the channel itself. Closing waits for a send in progress on
    /// another thread; dropping is for a holder that sends from no other thread.
    void setReceiveHandler(ReceiveHandler handler) override;
    /// Whether the reader thread runs: the claimed interface has an IN endpoint, and neither
    /// close() nor an unplug has ended it.
    bool isReading() const { return receiver_.isRunning(); }

private:
    USBBulkTransport(std::string displayName, std::unique_ptr<USBDeviceHandle> device);
    void claimInterface();
    void startReading();

    std::string displayName_;
    std::unique_ptr<USBDeviceHandle> device_;
    std::unique_ptr<USBInterfaceHandle> interface_;
    USBEndpoint outPipe_;
    std::optional<USBEndpoint> inPipe_;
    /// Held by send() while it writes and by close() while it releases the device: a receive
    /// handler that closes the channel on the reader thread waits for a write in progress.
    std::mutex deviceMutex_;
    /// Declared last, so it is destroyed first: its thread reads through interface_.
    USBReceiveLoop receiver_;
};
