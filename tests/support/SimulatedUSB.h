#pragma once

#include "Bytes.h"
#include "USBPlatform.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

/// An in-process USB bus for tests: devices and HID devices with scripted faults, queued
/// replies, and counters for every reference, open, claim and release, so a test can check
/// that each one is given back exactly once.

struct SimulatedWrite {
    std::uint8_t endpoint = 0;
    Bytes bytes;
    unsigned timeoutMs = 0;
};

/// What USB and HID devices on the bus have in common: what they describe, whether they are
/// present, queued input, and counters for every reference taken and every open.
class SimulatedDevice {
public:
    // What the device describes; set up before it is used.
    std::optional<std::int64_t> vendorID;
    std::optional<std::int64_t> productID;
    std::optional<std::int64_t> locationID;
    std::string product;
    IOReturn openStatus = IOReturnCode::success;
    /// Answers what the host writes, as a printer answers a status request: called with each
    /// write (a transfer or an output report) that went through; a non-empty result is queued as
    /// input. Runs with the device's lock held: it may not call the device.
    std::function<Bytes(const Bytes& written)> answer;

    /// Gone from the bus: listings miss it and every pending and later transfer fails.
    void unplug();
    bool isPresent() const { return locked(present_); }

    /// From now on every write (a transfer or an output report) waits until releaseWrites(), for
    /// at most 2 s, so a test can act while a send is in progress.
    void holdWrites();
    void releaseWrites();
    /// Waits up to 2 s until a write is held; whether one is.
    bool waitForHeldWrite();
    /// Whether an interface or HID handle was released while a write through it still ran.
    bool releasedDuringWrite() const { return locked(releasedDuringWrite_); }

    /// Reads started (USB IN transfers or waits for an input report).
    int reads() const { return locked(reads_); }
    /// Waits up to 5 s until at least `count` reads have started; whether they have. A reader
    /// that started its next read is done with everything it read before.
    bool waitForReads(int count);
    /// Waits up to 5 s until the device was closed at least once; whether it was.
    bool waitForClose();

    int referencesTaken() const { return locked(referencesTaken_); }
    int referencesDropped() const { return locked(referencesDropped_); }
    int opens() const { return locked(opens_); }
    int closes() const { return locked(closes_); }

protected:
    template <typename Base, typename Device> friend class SimulatedReference;

    SimulatedDevice() = default;
    ~SimulatedDevice() = default;

    /// A copy of a field, read under the lock.
    template <typename Field> Field locked(const Field& field) const {
        std::lock_guard lock(mutex_);
        return field;
    }

    void queueInputItem(Bytes item);
    /// Queues the answer to `written`, if any; the caller holds mutex_.
    void answerWrite(const Bytes& written);
    /// Counts a read and waits up to `timeoutMs` for queued input, with `lock` on mutex_ held:
    /// noDevice once unplugged, timeout (also once reads are cancelled), or success with input_
    /// not empty.
    IOReturn waitForInput(std::unique_lock<std::mutex>& lock, unsigned timeoutMs);
    /// Counts a write as running until it is destroyed; made with mutex_ held, destroyed before
    /// the lock is let go.
    struct RunningWrite {
        int& running;
        ~RunningWrite() { --running; }
    };
    /// Starts a write with `lock` on mutex_ held: waits while writes are held.
    RunningWrite startWrite(std::unique_lock<std::mutex>& lock);
    /// Records a release (with mutex_ held) that came while a write still ran.
    void noteRelease() { releasedDuringWrite_ = releasedDuringWrite_ || runningWrites_ > 0; }
    /// Whether an open succeeds (`status` says why not); counts it when it does.
    bool tryOpen(IOReturn& status);
    /// Adds one to a counter under the lock.
    void increment(int& counter);
    /// Every reference dropped and every open closed; the caller holds mutex_.
    bool referencesAndOpensReleased() const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool present_ = true;
    bool readsCancelled_ = false;
    int reads_ = 0;
    std::deque<Bytes> input_;
    int referencesTaken_ = 0;
    int referencesDropped_ = 0;
    int opens_ = 0;
    int closes_ = 0;
    bool writesHeld_ = false;
    int runningWrites_ = 0;
    bool releasedDuringWrite_ = false;
};

class SimulatedUSBDevice final : public SimulatedDevice {
public:
    /// A printer-class device with bulk OUT 0x01 and bulk IN 0x82 on interface 0.
    static std::shared_ptr<SimulatedUSBDevice> printer(std::int64_t vendor, std::int64_t product,
                                                       std::int64_t location,
                                                       std::string name = "Thermal Printer");

    std::vector<USBInterfaceDescription> interfaces;
    IOReturn interfaceListStatus = IOReturnCode::success;
    /// Interfaces whose claim fails, with the status.
    std::map<int, IOReturn> claimRefusals;

    /// The next `count` writes (the zero-length probe included) fail with `status`.
    void failNextWrites(int count, IOReturn status = IOReturnCode::error);
    /// From now on the device takes at most `bytes` of each write; a write it takes only part
    /// of ends with a timeout at once, as a slow printer's would.
    void takeAtMostPerWrite(std::size_t bytes);
    /// The device takes `bytes` more in all, then every write waits for its timeout having taken
    /// nothing.
    void stopTakingAfter(std::size_t bytes);
    /// Takes every write whole again.
    void resumeTaking();
    /// A write the device takes only part of waits for its timeout too, as a transfer does on a
    /// printer that stops in the middle of it.
    void letPartialWritesWait();
    /// One chunk the next read of an IN endpoint returns.
    void queueInput(Bytes chunk) { queueInputItem(std::move(chunk)); }

    std::vector<SimulatedWrite> writes() const { return locked(writes_); }
    /// Every byte written to `endpoint`, in order.
    Bytes bytesWritten(std::uint8_t endpoint) const;
    int claims(int interfaceNumber) const;
    int releases(int interfaceNumber) const;
    int totalClaims() const;
    int totalReleases() const;
    int clearHalts(std::uint8_t endpoint) const;
    /// Every reference dropped, every open closed, every claim released, each exactly once.
    bool allReleased() const;

private:
    friend class SimulatedUSBObject;
    friend class SimulatedUSBHandle;
    friend class SimulatedUSBInterface;

    int failingWrites_ = 0;
    IOReturn failingStatus_ = IOReturnCode::error;
    std::optional<std::size_t> perWriteLimit_;
    std::optional<std::size_t> bytesLeft_;
    bool partialWritesWait_ = false;
    std::vector<SimulatedWrite> writes_;
    std::map<int, int> claims_;
    std::map<int, int> releases_;
    std::map<std::uint8_t, int> clearHalts_;
};

class SimulatedHIDDevice final : public SimulatedDevice {
public:
    static std::shared_ptr<SimulatedHIDDevice> printer(std::int64_t vendor, std::int64_t product,
                                                       std::int64_t location,
                                                       std::string name = "Thermal Printer");

    std::optional<std::int64_t> maxOutputReportSize;
    std::optional<std::int64_t> maxInputReportSize;

    /// How long the system waits for a report the device does not take (shortened for tests).
    static constexpr std::chrono::milliseconds reportTimeout{50};

    /// The `index`-th output report from now (1 is the next one) is refused with `status`.
    void refuseReport(int index, IOReturn status = IOReturnCode::error);
    /// From now on every output report times out untaken, until resumeTakingReports().
    void stopTakingReports();
    void resumeTakingReports();
    void queueInputReport(Bytes report) { queueInputItem(std::move(report)); }

    /// Every output report accepted, in order.
    std::vector<Bytes> reports() const { return locked(reports_); }
    /// How many output reports were offered, refused ones included.
    int reportsOffered() const { return locked(offered_); }
    bool allReleased() const;

private:
    friend class SimulatedHIDObject;
    friend class SimulatedHIDHandle;

    std::map<int, IOReturn> refusals_; // by offered-report number, counted from 1
    bool takingReports_ = true;
    int offered_ = 0;
    std::vector<Bytes> reports_;
};

class SimulatedUSBBus final : public USBPlatform {
public:
    std::shared_ptr<SimulatedUSBDevice> add(std::shared_ptr<SimulatedUSBDevice> device);
    std::shared_ptr<SimulatedHIDDevice> add(std::shared_ptr<SimulatedHIDDevice> device);
    /// false: the HID manager cannot be opened.
    void setHIDAvailable(bool available) { hidAvailable_ = available; }

    std::vector<std::unique_ptr<USBDeviceObject>> usbDevices() override;
    std::optional<std::vector<std::unique_ptr<HIDDeviceObject>>> hidDevices() override;

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<SimulatedUSBDevice>> devices_;
    std::vector<std::shared_ptr<SimulatedHIDDevice>> hidDevices_;
    bool hidAvailable_ = true;
};
