/*
 * Simulates USB and HID printers behind the platform's device interfaces for tests. A bus lists
 * the devices still present as reference objects. A reference opens a handle, and a USB handle
 * claims interfaces that write to and read from endpoints. All per-device state lives in the
 * shared device object under its mutex, and its condition variable wakes waiters whenever
 * presence, input, reads, writes, holds or closes change. Counters of references, opens, closes,
 * claims and releases let tests check that everything taken was given back. Knobs set by the test
 * inject failed, partial or held writes, refused claims and reports, and queued input.
 */
#include "SimulatedUSB.h"

#include <algorithm>
#include <chrono>

namespace {
// Gives 0 for a key never recorded, so a test can ask about an interface or endpoint that was
// never touched.
template <typename Map> int countOf(const Map& map, typename Map::key_type key) {
    auto found = map.find(key);
    return found == map.end() ? 0 : found->second;
}

template <typename Map> int sumOf(const Map& map) {
    int total = 0;
    for (const auto& [key, count] : map) {
        total += count;
    }
    return total;
}

// Fills the description fields both kinds share, so each kind's factory only adds its own details.
template <typename Device>
std::shared_ptr<Device> describedDevice(std::int64_t vendor, std::int64_t product,
                                        std::int64_t location, std::string name) {
    auto device = std::make_shared<Device>();
    device->vendorID = vendor;
    device->productID = product;
    device->locationID = location;
    device->product = std::move(name);
    return device;
}
} // namespace

// ---- Either kind of device --------------------------------------------------------------

void SimulatedDevice::unplug() {
    {
        std::lock_guard lock(mutex_);
        present_ = false;
    }
    // Wakes every waiter once presence is cleared. Pending reads return noDevice, and writes or
    // reports waiting out their timeout return noDevice at once.
    changed_.notify_all();
}

void SimulatedDevice::queueInputItem(Bytes item) {
    {
        std::lock_guard lock(mutex_);
        input_.push_back(std::move(item));
    }
    changed_.notify_all();
}

// Called only from write paths that already hold the device mutex, so it pushes to input_
// directly. The answer function therefore must not call the device's locking methods, since
// std::mutex is not recursive. An empty reply queues nothing.
void SimulatedDevice::answerWrite(const Bytes& written) {
    if (!answer) {
        return;
    }
    Bytes reply = answer(written);
    if (!reply.empty()) {
        input_.push_back(std::move(reply));
        changed_.notify_all();
    }
}

// Expects the lock to be held. The read is counted and announced before waiting, so waitForReads
// sees reads that are still blocked. Absence wins over everything, so an unplugged device with
// queued input gives noDevice. Cancelled reads give timeout even with input queued, until a later
// successful open clears the flag.
IOReturn SimulatedDevice::waitForInput(std::unique_lock<std::mutex>& lock, unsigned timeoutMs) {
    ++reads_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [this] { return !present_ || !input_.empty() || readsCancelled_; });
    if (!present_) {
        return IOReturnCode::noDevice;
    }
    return input_.empty() || readsCancelled_ ? IOReturnCode::timeout : IOReturnCode::success;
}

// Counts reads started so far, including ones still waiting. Gives false after 5 s without enough.
bool SimulatedDevice::waitForReads(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return reads_ >= count; });
}

// True after any handle has closed, not per open.
bool SimulatedDevice::waitForClose() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return closes_ > 0; });
}

void SimulatedDevice::holdWrites() {
    std::lock_guard lock(mutex_);
    writesHeld_ = true;
}

void SimulatedDevice::releaseWrites() {
    {
        std::lock_guard lock(mutex_);
        writesHeld_ = false;
    }
    changed_.notify_all();
}

// True once a write is running while writes are held, which lets a test act while the write is
// stuck in startWrite.
bool SimulatedDevice::waitForHeldWrite() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(2),
                             [this] { return writesHeld_ && runningWrites_ > 0; });
}

// Counts the write as running and waits for release, but for at most 2 s. After that the write
// proceeds even if still held, so a forgotten release cannot hang a test.
SimulatedDevice::RunningWrite SimulatedDevice::startWrite(std::unique_lock<std::mutex>& lock) {
    ++runningWrites_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(2), [this] { return !writesHeld_; });
    return RunningWrite{runningWrites_};
}

// Absence takes precedence over the configured openStatus. A successful open clears any cancel
// left from an earlier handle.
bool SimulatedDevice::tryOpen(IOReturn& status) {
    std::lock_guard lock(mutex_);
    status = !present_ ? IOReturnCode::noDevice : openStatus;
    if (status != IOReturnCode::success) {
        return false;
    }
    ++opens_;
    readsCancelled_ = false;
    return true;
}

// Locks because references and handles update counters from their destructors on any thread.
void SimulatedDevice::increment(int& counter) {
    std::lock_guard lock(mutex_);
    ++counter;
}

// Callers hold the mutex. Every reference taken must be dropped and every open closed.
bool SimulatedDevice::referencesAndOpensReleased() const {
    return referencesTaken_ == referencesDropped_ && opens_ == closes_;
}

/// A reference to a device, as a listing hands it out: counted from creation to destruction.
/// `Base` is the platform's interface; each kind adds open() and what else it describes.
template <typename Base, typename Device> class SimulatedReference : public Base {
public:
    // Each reference counts itself from construction to destruction, so a reference that is never
    // destroyed shows up in allReleased().
    explicit SimulatedReference(std::shared_ptr<Device> device) : device_(std::move(device)) {
        device_->increment(device_->referencesTaken_);
    }
    ~SimulatedReference() override { device_->increment(device_->referencesDropped_); }

    std::optional<std::int64_t> vendorID() const override { return device_->vendorID; }
    std::optional<std::int64_t> productID() const override { return device_->productID; }
    std::optional<std::int64_t> locationID() const override { return device_->locationID; }
    std::string productName() const override { return device_->product; }

protected:
    std::shared_ptr<Device> device_;
};

/// Lists the devices still on the bus as the platform's objects.
template <typename Object, typename Base, typename Device>
std::vector<std::unique_ptr<Base>>
presentObjects(const std::vector<std::shared_ptr<Device>>& devices) {
    // Makes fresh objects on every call, each counting a new reference. Unplugged devices are left
    // out.
    std::vector<std::unique_ptr<Base>> objects;
    for (const std::shared_ptr<Device>& device : devices) {
        if (device->isPresent()) {
            objects.push_back(std::make_unique<Object>(device));
        }
    }
    return objects;
}

// ---- USB device -------------------------------------------------------------------------

std::shared_ptr<SimulatedUSBDevice> SimulatedUSBDevice::printer(std::int64_t vendor,
                                                                std::int64_t product,
                                                                std::int64_t location,
                                                                std::string name) {
    auto device = describedDevice<SimulatedUSBDevice>(vendor, product, location, std::move(name));
    // One interface, numbered 0, with a bulk OUT endpoint 0x01 and a bulk IN endpoint 0x82, both
    // sized 64.
    device->interfaces = {{0,
                           7,
                           {{0x01, USBDirection::out, USBTransferType::bulk, 64},
                            {0x82, USBDirection::in, USBTransferType::bulk, 64}}}};
    return device;
}

// The next count writes fail with status before taking any bytes, and nothing is recorded for
// them.
void SimulatedUSBDevice::failNextWrites(int count, IOReturn status) {
    std::lock_guard lock(mutex_);
    failingWrites_ = count;
    failingStatus_ = status;
}

void SimulatedUSBDevice::takeAtMostPerWrite(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    perWriteLimit_ = bytes;
}

// A budget shared by all later writes until resumeTaking(). For example, stopTakingAfter(10) and
// then a 16-byte write takes 10; a second write takes 0 and waits out its timeout.
void SimulatedUSBDevice::stopTakingAfter(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    bytesLeft_ = bytes;
}

void SimulatedHIDDevice::stopTakingReports() {
    std::lock_guard lock(mutex_);
    takingReports_ = false;
}

void SimulatedHIDDevice::resumeTakingReports() {
    std::lock_guard lock(mutex_);
    takingReports_ = true;
}

void SimulatedUSBDevice::resumeTaking() {
    std::lock_guard lock(mutex_);
    bytesLeft_.reset();
}

// Makes a write that takes only part of its bytes wait out its timeout too, instead of returning
// at once.
void SimulatedUSBDevice::letPartialWritesWait() {
    std::lock_guard lock(mutex_);
    partialWritesWait_ = true;
}

// Joins every write to that endpoint in the order the writes arrived.
Bytes SimulatedUSBDevice::bytesWritten(std::uint8_t endpoint) const {
    std::lock_guard lock(mutex_);
    Bytes all;
    for (const SimulatedWrite& write : writes_) {
        if (write.endpoint == endpoint) {
            all.insert(all.end(), write.bytes.begin(), write.bytes.end());
        }
    }
    return all;
}

int SimulatedUSBDevice::claims(int interfaceNumber) const {
    return countOf(locked(claims_), interfaceNumber);
}
int SimulatedUSBDevice::releases(int interfaceNumber) const {
    return countOf(locked(releases_), interfaceNumber);
}
int SimulatedUSBDevice::totalClaims() const {
    return sumOf(locked(claims_));
}
int SimulatedUSBDevice::totalReleases() const {
    return sumOf(locked(releases_));
}
int SimulatedUSBDevice::clearHalts(std::uint8_t endpoint) const {
    return countOf(locked(clearHalts_), endpoint);
}
// USB also needs claims and releases equal for each interface. claimInterface reads both maps with
// [], so each claimed interface has a key in both maps.
bool SimulatedUSBDevice::allReleased() const {
    std::lock_guard lock(mutex_);
    return referencesAndOpensReleased() && claims_ == releases_;
}

class SimulatedUSBInterface final : public USBInterfaceHandle {
public:
    SimulatedUSBInterface(std::shared_ptr<SimulatedUSBDevice> device, int number)
        : device_(std::move(device)), number_(number) {}
    // Destroying the interface is its release, which frees it for the next claim.
    ~SimulatedUSBInterface() override {
        {
            std::lock_guard lock(device_->mutex_);
            device_->noteRelease();
            ++device_->releases_[number_];
        }
        device_->changed_.notify_all();
    }

    // Counted even on an unplugged device, which answers noDevice.
    IOReturn clearHalt(const USBEndpoint& endpoint) override {
        std::lock_guard lock(device_->mutex_);
        ++device_->clearHalts_[endpoint.address];
        return device_->present_ ? IOReturnCode::success : IOReturnCode::noDevice;
    }

    // Checks run in a fixed order: hold, presence, injected failure, then the byte limits. For
    // example, a 100-byte write with a per-write limit of 64 and 30 bytes left takes 30, leaves 0,
    // records 30 bytes and returns timeout. It returns at once unless partial writes wait.
    IOReturn write(const USBEndpoint& endpoint, const std::uint8_t* data, std::size_t length,
                   unsigned timeoutMs, std::size_t& transferred) override {
        std::unique_lock lock(device_->mutex_);
        const auto running = device_->startWrite(lock);
        transferred = 0;
        if (!device_->present_) {
            return IOReturnCode::noDevice;
        }
        if (device_->failingWrites_ > 0) {
            --device_->failingWrites_;
            return device_->failingStatus_;
        }
        std::size_t taken = std::min(length, device_->perWriteLimit_.value_or(length));
        if (device_->bytesLeft_) {
            taken = std::min(taken, *device_->bytesLeft_);
            *device_->bytesLeft_ -= taken;
        }
        // Zero-length writes are recorded so that tests can see them. A non-empty write that took
        // nothing leaves no record.
        if (taken > 0 || length == 0) {
            device_->writes_.push_back({endpoint.address, Bytes(data, data + taken), timeoutMs});
            device_->answerWrite(device_->writes_.back().bytes);
        }
        transferred = taken;
        if (taken == length) {
            return IOReturnCode::success;
        }
        // A printer that takes nothing (or, when asked to, only part) keeps the transfer
        // waiting until its timeout, as a real one does.
        if (taken == 0 || device_->partialWritesWait_) {
            // Only unplugging cuts the wait short.
            device_->changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                       [this] { return !device_->present_; });
            if (!device_->present_) {
                return IOReturnCode::noDevice;
            }
        }
        return IOReturnCode::timeout;
    }

    /// Takes as much of the first queued chunk as fits; the rest stays for the next read.
    IOReturn read(const USBEndpoint&, std::uint8_t* buffer, std::size_t size, std::size_t& received,
                  unsigned timeoutMs) override {
        std::unique_lock lock(device_->mutex_);
        received = 0;
        const IOReturn status = device_->waitForInput(lock, timeoutMs);
        if (status != IOReturnCode::success) {
            return status;
        }
        Bytes& chunk = device_->input_.front();
        received = std::min(size, chunk.size());
        std::copy_n(chunk.begin(), received, buffer);
        chunk.erase(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(received));
        if (chunk.empty()) {
            device_->input_.pop_front();
        }
        return IOReturnCode::success;
    }

private:
    std::shared_ptr<SimulatedUSBDevice> device_;
    int number_;
};

class SimulatedUSBHandle final : public USBDeviceHandle {
public:
    explicit SimulatedUSBHandle(std::shared_ptr<SimulatedUSBDevice> device)
        : device_(std::move(device)) {}
    // Closing the handle is what waitForClose and allReleased count.
    ~SimulatedUSBHandle() override {
        device_->increment(device_->closes_);
        device_->changed_.notify_all();
    }

    IOReturn selectConfiguration() override { return IOReturnCode::success; }

    // On a configured failure the result vector is left untouched.
    IOReturn interfaces(std::vector<USBInterfaceDescription>& result) override {
        if (device_->interfaceListStatus != IOReturnCode::success) {
            return device_->interfaceListStatus;
        }
        result = device_->interfaces;
        return IOReturnCode::success;
    }

    // Checks run in this order: presence, a refusal set for the interface number, then an existing
    // holder.
    std::unique_ptr<USBInterfaceHandle> claimInterface(const USBInterfaceDescription& interface,
                                                       IOReturn& status) override {
        std::lock_guard lock(device_->mutex_);
        auto refusal = device_->claimRefusals.find(interface.number);
        if (!device_->present_) {
            status = IOReturnCode::noDevice;
            return nullptr;
        }
        if (refusal != device_->claimRefusals.end()) {
            status = refusal->second;
            return nullptr;
        }
        // A claimed interface belongs to its holder alone, as the system's USB layer keeps it.
        if (device_->claims_[interface.number] > device_->releases_[interface.number]) {
            status = IOReturnCode::exclusiveAccess;
            return nullptr;
        }
        ++device_->claims_[interface.number];
        status = IOReturnCode::success;
        return std::make_unique<SimulatedUSBInterface>(device_, interface.number);
    }

private:
    std::shared_ptr<SimulatedUSBDevice> device_;
};

class SimulatedUSBObject final : public SimulatedReference<USBDeviceObject, SimulatedUSBDevice> {
public:
    using SimulatedReference::SimulatedReference;

    // A configured listing failure shows here as no list at all, not as an empty one.
    std::optional<std::vector<USBInterfaceDescription>> interfaces() const override {
        if (device_->interfaceListStatus != IOReturnCode::success) {
            return std::nullopt;
        }
        return device_->interfaces;
    }

    std::unique_ptr<USBDeviceHandle> open(IOReturn& status) override {
        if (!device_->tryOpen(status)) {
            return nullptr;
        }
        return std::make_unique<SimulatedUSBHandle>(device_);
    }
};

// ---- HID device -------------------------------------------------------------------------

std::shared_ptr<SimulatedHIDDevice> SimulatedHIDDevice::printer(std::int64_t vendor,
                                                                std::int64_t product,
                                                                std::int64_t location,
                                                                std::string name) {
    auto device = describedDevice<SimulatedHIDDevice>(vendor, product, location, std::move(name));
    device->maxOutputReportSize = 64;
    device->maxInputReportSize = 64;
    return device;
}

// The index counts from the reports offered so far, so with 3 offered, index 1 refuses the fourth
// report.
void SimulatedHIDDevice::refuseReport(int index, IOReturn status) {
    std::lock_guard lock(mutex_);
    refusals_[offered_ + index] = status;
}

// HID has no interface claims, so only references and opens are compared.
bool SimulatedHIDDevice::allReleased() const {
    std::lock_guard lock(mutex_);
    return referencesAndOpensReleased();
}

class SimulatedHIDHandle final : public HIDDeviceHandle {
public:
    explicit SimulatedHIDHandle(std::shared_ptr<SimulatedHIDDevice> device)
        : device_(std::move(device)) {}
    ~SimulatedHIDHandle() override {
        {
            std::lock_guard lock(device_->mutex_);
            device_->noteRelease();
            ++device_->closes_;
        }
        device_->changed_.notify_all();
    }

    // Pending and later reads return timeout until a new open clears the flag.
    void cancelReads() override {
        {
            std::lock_guard lock(device_->mutex_);
            device_->readsCancelled_ = true;
        }
        device_->changed_.notify_all();
    }

    IOReturn setOutputReport(const std::uint8_t* report, std::size_t length) override {
        std::unique_lock lock(device_->mutex_);
        const auto running = device_->startWrite(lock);
        // Numbered before the presence and refusal checks, so reports on an unplugged device and
        // refused reports also advance the index that refuseReport counts from.
        const int number = ++device_->offered_;
        if (!device_->present_) {
            return IOReturnCode::noDevice;
        }
        auto refusal = device_->refusals_.find(number);
        if (refusal != device_->refusals_.end()) {
            return refusal->second;
        }
        if (!device_->takingReports_) {
            // The system gives up on a report the device does not take after a while.
            device_->changed_.wait_for(lock, SimulatedHIDDevice::reportTimeout,
                                       [this] { return !device_->present_; });
            return device_->present_ ? IOReturnCode::timeout : IOReturnCode::noDevice;
        }
        device_->reports_.emplace_back(report, report + length);
        device_->answerWrite(device_->reports_.back());
        return IOReturnCode::success;
    }

    /// Takes the first queued report whole; what does not fit is lost, as with hidraw.
    IOReturn readInputReport(std::uint8_t* buffer, std::size_t size, std::size_t& received,
                             unsigned timeoutMs) override {
        std::unique_lock lock(device_->mutex_);
        received = 0;
        const IOReturn status = device_->waitForInput(lock, timeoutMs);
        if (status != IOReturnCode::success) {
            return status;
        }
        const Bytes report = std::move(device_->input_.front());
        device_->input_.pop_front();
        received = std::min(size, report.size());
        std::copy_n(report.begin(), received, buffer);
        return IOReturnCode::success;
    }

private:
    std::shared_ptr<SimulatedHIDDevice> device_;
};

class SimulatedHIDObject final : public SimulatedReference<HIDDeviceObject, SimulatedHIDDevice> {
public:
    using SimulatedReference::SimulatedReference;

    std::optional<std::int64_t> maxOutputReportSize() const override {
        return device_->maxOutputReportSize;
    }
    std::optional<std::int64_t> maxInputReportSize() const override {
        return device_->maxInputReportSize;
    }

    std::unique_ptr<HIDDeviceHandle> open(IOReturn& status) override {
        // For example, after one open and no close, a second open is refused. Once that handle is
        // destroyed, closes catches up and opening works again.
        if (device_->opens() > device_->closes()) {
            // Held by another channel (the system's device lock).
            status = IOReturnCode::exclusiveAccess;
            return nullptr;
        }
        if (!device_->tryOpen(status)) {
            return nullptr;
        }
        return std::make_unique<SimulatedHIDHandle>(device_);
    }
};

// ---- Bus --------------------------------------------------------------------------------

std::shared_ptr<SimulatedUSBDevice>
SimulatedUSBBus::add(std::shared_ptr<SimulatedUSBDevice> device) {
    // Hands the same device back so a test can add it and keep a pointer in one step.
    std::lock_guard lock(mutex_);
    devices_.push_back(device);
    return device;
}

std::shared_ptr<SimulatedHIDDevice>
SimulatedUSBBus::add(std::shared_ptr<SimulatedHIDDevice> device) {
    std::lock_guard lock(mutex_);
    hidDevices_.push_back(device);
    return device;
}

std::vector<std::unique_ptr<USBDeviceObject>> SimulatedUSBBus::usbDevices() {
    std::lock_guard lock(mutex_);
    return presentObjects<SimulatedUSBObject, USBDeviceObject>(devices_);
}

std::optional<std::vector<std::unique_ptr<HIDDeviceObject>>> SimulatedUSBBus::hidDevices() {
    std::lock_guard lock(mutex_);
    // A listing that is unavailable gives nullopt, which callers can tell apart from an empty
    // list.
    if (!hidAvailable_) {
        return std::nullopt;
    }
    return presentObjects<SimulatedHIDObject, HIDDeviceObject>(hidDevices_);
}
