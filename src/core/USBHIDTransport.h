#pragma once

#include "PrinterTransport.h"
#include "ReceiveLoop.h"
#include "USBDeviceInfo.h"
#include "USBPlatform.h"

#include <memory>
#include <string>
#include <vector>

/// A printer that takes its jobs as HID output reports.
///
/// Every job is cut into output reports of exactly reportSize() bytes (the device's largest
/// output report, 64 when unknown), the last one filled up with zero bytes, each sent with
/// report ID 0; send() keeps the channel contract (PrinterTransport.h), one report a piece. A
/// background thread reads input reports and hands each one to the receive handler on that
/// thread; a holder that wants them elsewhere wraps its handler (deliverOn).
class USBHIDTransport final : public PrinterTransport {
public:
    static constexpr std::int64_t defaultReportSize = 64;
    /// The largest report the kernel's HID layer carries (HID_MAX_BUFFER_SIZE).
    static constexpr std::int64_t maxReportSize = 16384;
    /// How long one wait for an input report lasts; close() cuts it short.
    static constexpr unsigned readTimeoutMs = 1000;

    /// Finds the record's HID device again (vendor, product and location) and opens it.
    /// Throws openFailed (also for a device that declares a report above maxReportSize) or
    /// deviceNotFound; nothing stays open when it throws.
    static std::unique_ptr<USBHIDTransport>
    open(USBPlatform& platform, const USBDeviceInfo& info,
         std::chrono::milliseconds stallLimit = defaultStallLimit);
    /// Every HID device present as a record of kind hid, sorted by id; not de-duplicated.
    static std::vector<USBDeviceInfo> listDevices(USBPlatform& platform);

    ~USBHIDTransport() override;
    USBHIDTransport(const USBHIDTransport&) = delete;
    USBHIDTransport& operator=(const USBHIDTransport&) = delete;

    std::string displayName() const override { return displayName_.chinese(); }
    Wording displayWording() const override { return displayName_; }

    /// Input reports that arrive while no handler is set are dropped. close() waits for a
    /// running call. The handler may close or drop the channel itself. Closing waits for a send
    /// in progress on another thread; dropping is for a holder that sends from no other thread.
    void setReceiveHandler(ReceiveHandler handler) override;
    std::unique_ptr<PrinterReplies> collectReplies() override { return receiver_.collect(); }
    std::size_t reportSize() const { return reportSize_; }
    /// Whether the reader thread runs: until close() or an unplug ends it.
    bool isReading() const { return receiver_.isRunning(); }

protected:
    Wording failurePrefix() const override;
    std::size_t pieceSize() const override { return reportSize_; }
    /// One report: the piece, filled up with zero bytes. A report the device refuses stops the
    /// job there; the reports after it are not sent.
    std::size_t writeSome(std::span<const std::uint8_t> bytes, Clock::time_point deadline) override;
    Wording stallCause() const override;
    void stopReceiving() override { receiver_.close(); }
    void closeChannel() override { device_.reset(); }

private:
    USBHIDTransport(Wording displayName, std::unique_ptr<HIDDeviceHandle> device,
                    std::size_t reportSize, std::size_t inputBufferSize,
                    std::chrono::milliseconds stallLimit);

    Wording displayName_;
    std::unique_ptr<HIDDeviceHandle> device_;
    std::size_t reportSize_;
    Bytes report_;
    /// Declared last, so it is destroyed first: its thread reads through device_.
    ReceiveLoop receiver_;
};
