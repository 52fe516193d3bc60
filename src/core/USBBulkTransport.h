#pragma once

#include "PrinterTransport.h"
#include "ReceiveLoop.h"
#include "USBDeviceInfo.h"
#include "USBPlatform.h"

#include <memory>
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
/// send() keeps the channel contract (PrinterTransport.h): the job goes out in transfers of at
/// most pieceSize bytes, each bytes the device accepted counting as taken. close() stops the
/// reader, releases the interface (giving a detached kernel driver back) and closes the device,
/// each exactly once.
class USBBulkTransport final : public PrinterTransport {
public:
    /// The zero-length write that shows, when claiming, whether the pipe takes data at all.
    static constexpr unsigned probeTimeoutMs = 1000;
    static constexpr unsigned readTimeoutMs = 300;
    static constexpr std::size_t readBufferSize = 4096;
    /// One transfer of a job, as the CUPS USB backend sizes them.
    static constexpr std::size_t transferSize = 16384;

    /// Finds the record's device again (vendor, product and location) and claims it.
    /// Throws deviceNotFound or openFailed; nothing stays open or claimed when it throws.
    static std::unique_ptr<USBBulkTransport>
    open(USBPlatform& platform, const USBDeviceInfo& info,
         std::chrono::milliseconds stallLimit = defaultStallLimit);
    /// Every USB device present as a record of kind bulk, one per id, sorted by id. A device
    /// that offers only HID interfaces to print through is left to the HID listing.
    static std::vector<USBDeviceInfo> listDevices(USBPlatform& platform);

    ~USBBulkTransport() override;
    USBBulkTransport(const USBBulkTransport&) = delete;
    USBBulkTransport& operator=(const USBBulkTransport&) = delete;

    std::string displayName() const override { return displayName_.chinese(); }
    Wording displayWording() const override { return displayName_; }

    /// The handler gets every non-empty chunk read from the IN endpoint, on the reader thread.
    /// Chunks read while no handler is set are dropped. close() waits for a running call.
    /// The handler may close or drop the channel itself. Closing waits for a send in progress on
    /// another thread; dropping is for a holder that sends from no other thread.
    void setReceiveHandler(ReceiveHandler handler) override;
    std::unique_ptr<PrinterReplies> collectReplies() override;
    /// Whether the reader thread runs: the claimed interface has an IN endpoint, and neither
    /// close() nor an unplug has ended it.
    bool isReading() const { return receiver_.isRunning(); }

protected:
    Wording failurePrefix() const override;
    std::size_t pieceSize() const override { return transferSize; }
    std::size_t writeSome(std::span<const std::uint8_t> bytes, Clock::time_point deadline) override;
    Wording stallCause() const override;
    void stopReceiving() override { receiver_.close(); }
    void closeChannel() override;

private:
    USBBulkTransport(Wording displayName, std::unique_ptr<USBDeviceHandle> device,
                     std::chrono::milliseconds stallLimit);
    void claimInterface();
    void startReading();

    Wording displayName_;
    std::unique_ptr<USBDeviceHandle> device_;
    std::unique_ptr<USBInterfaceHandle> interface_;
    USBEndpoint outPipe_;
    std::optional<USBEndpoint> inPipe_;
    /// Declared last, so it is destroyed first: its thread reads through interface_.
    ReceiveLoop receiver_;
};
