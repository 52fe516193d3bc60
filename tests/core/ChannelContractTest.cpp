// The channel contract on the USB channels, over the simulated bus: a bulk printer and a HID
// printer.

#include "ChannelContract.h"
#include "SimulatedUSB.h"
#include "USBBulkTransport.h"
#include "USBHIDTransport.h"

namespace {

using namespace std::chrono_literals;

/// What a simulated device took in all; it takes at once, so there is nothing to wait for.
class SimulatedBulkRig : public ChannelContractSupport::USBRig {
public:
    SimulatedBulkRig() { device_->interfaces[0].endpoints.pop_back(); } // no replies to read

    std::unique_ptr<PrinterTransport> open(std::chrono::milliseconds stallLimit) {
        return USBBulkTransport::open(bus_, record_, stallLimit);
    }
    Bytes received(std::size_t) { return device_->bytesWritten(0x01); }
    bool receivedNothing() { return device_->bytesWritten(0x01).empty(); }
    void stopTaking() { device_->stopTakingAfter(0); }
    void resumeTaking() { device_->resumeTaking(); }
    void goAway() { device_->unplug(); }

private:
    SimulatedUSBBus bus_;
    std::shared_ptr<SimulatedUSBDevice> device_ =
        bus_.add(SimulatedUSBDevice::printer(0x0485, 0x5741, 0x01200000));
    USBDeviceInfo record_{0x0485, 0x5741, "Thermal Printer", 0x01200000, USBDeviceKind::bulk};
};

class SimulatedHIDRig : public ChannelContractSupport::USBRig {
public:
    std::unique_ptr<PrinterTransport> open(std::chrono::milliseconds stallLimit) {
        return USBHIDTransport::open(bus_, record_, stallLimit);
    }
    /// The reports joined; the last one is filled up with zero bytes.
    Bytes received(std::size_t) {
        Bytes joined;
        for (const Bytes& report : device_->reports()) {
            joined.insert(joined.end(), report.begin(), report.end());
        }
        return joined;
    }
    bool receivedNothing() { return device_->reports().empty(); }
    void stopTaking() { device_->stopTakingReports(); }
    void resumeTaking() { device_->resumeTakingReports(); }
    void goAway() { device_->unplug(); }

private:
    SimulatedUSBBus bus_;
    std::shared_ptr<SimulatedHIDDevice> device_ =
        bus_.add(SimulatedHIDDevice::printer(0x0485, 0x5741, 0x01200000));
    USBDeviceInfo record_{0x0485, 0x5741, "Thermal Printer", 0x01200000, USBDeviceKind::hid};
};

using SimulatedRigs = testing::Types<SimulatedBulkRig, SimulatedHIDRig>;
INSTANTIATE_TYPED_TEST_SUITE_P(SimulatedUSB, ChannelContract, SimulatedRigs);

} // namespace
