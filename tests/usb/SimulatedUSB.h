#pragma once

#include "Bytes.h"
#include "USBPlatform.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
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

class SimulatedUSBDevice {
public:
    /// A printer-class device with bulk OUT 0x01 and bulk IN 0x82 on interface 0.
    static std::shared_ptr<SimulatedUSBDevice> printer(std::int64_t vendor, std::int64_t product,
                                                       std::int64_t location,
                                                       std::string name = "Thermal Printer");

    // What the device describes; set up before it is used.
    std::optional<std::int64_t> vendorID;
    std::optional<std::int64_t> productID;
    std::optional<std::int64_t> locationID;
    std::string product;
    std::vector<USBInterfaceDescription> interfaces;
    IOReturn openStatus = IOReturnCode::success;
    IOReturn interfaceListStatus = IOReturnCode::success;
    /// Interfaces whose claim fails, with the status.
    std::map<int, IOReturn> claimRefusals;

    /// The next `count` writes (the zero-length probe included) fail with `status`.
    void failNextWrites(int count, IOReturn status = IOReturnCode::error);
    /// One chunk the next read of an IN endpoint returns.
    void queueInput(Bytes chunk);
    /// Gone from the bus: listings miss it and every pending and later transfer fails.
    void unplug();

    std::vector<SimulatedWrite> writes() const;
    /// Every byte written to `endpoint`, in order.
    Bytes bytesWritten(std::uint8_t endpoint) const;
    int referencesTaken() const;
    int referencesDropped() const;
    int opens() const;
    int closes() const;
    int claims(int interfaceNumber) const;
    int releases(int interfaceNumber) const;
    int totalClaims() const;
    int totalReleases() const;
    int reads() const;
    int clearHalts(std::uint8_t endpoint) const;
    /// Every reference dropped, every open closed, every claim released, each exactly once.
    bool allReleased() const;

private:
    friend class SimulatedUSBObject;
    friend class SimulatedUSBHandle;
    friend class SimulatedUSBInterface;
    friend class SimulatedUSBBus;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool present_ = true;
    int failingWrites_ = 0;
    IOReturn failingStatus_ = IOReturnCode::error;
    std::deque<Bytes> input_;
    std::vector<SimulatedWrite> writes_;
    int referencesTaken_ = 0;
    int referencesDropped_ = 0;
    int opens_ = 0;
    int closes_ = 0;
    int reads_ = 0;
    std::map<int, int> claims_;
    std::map<int, int> releases_;
    std::map<std::uint8_t, int> clearHalts_;
};

class SimulatedHIDDevice {
public:
    static std::shared_ptr<SimulatedHIDDevice> printer(std::int64_t vendor, std::int64_t product,
                                                       std::int64_t location,
                                                       std::string name = "Thermal Printer");

    std::optional<std::int64_t> vendorID;
    std::optional<std::int64_t> productID;
    std::optional<std::int64_t> locationID;
    std::string product;
    std::optional<std::int64_t> maxOutputReportSize;
    std::optional<std::int64_t> maxInputReportSize;
    IOReturn openStatus = IOReturnCode::success;

    /// The `index`-th output report from now (1 is the next one) is refused with `status`.
    void refuseReport(int index, IOReturn status = IOReturnCode::error);
    void queueInputReport(Bytes report);
    void unplug();

    /// Every output report accepted, in order.
    std::vector<Bytes> reports() const;
    /// How many output reports were offered, refused ones included.
    int reportsOffered() const;
    int referencesTaken() const;
    int referencesDropped() const;
    int opens() const;
    int closes() const;
    bool allReleased() const;

private:
    friend class SimulatedHIDObject;
    friend class SimulatedHIDHandle;
    friend class SimulatedUSBBus;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool present_ = true;
    std::map<int, IOReturn> refusals_; // by offered-report number, counted from 1
    int offered_ = 0;
    std::deque<Bytes> input_;
    std::vector<Bytes> reports_;
    int referencesTaken_ = 0;
    int referencesDropped_ = 0;
    int opens_ = 0;
    int closes_ = 0;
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
