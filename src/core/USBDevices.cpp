/*
 * Joins the bulk and HID listings into one device list with no repeated ids, and opens the channel
 * that matches a record's kind.
 */
#include "USBDevices.h"

#include "USBBulkTransport.h"
#include "USBHIDTransport.h"
#include "USBPlatform.h"

#include <set>

std::vector<USBDeviceInfo> allUSBDevices(USBPlatform& platform) {
    std::vector<USBDeviceInfo> joined = USBBulkTransport::listDevices(platform);
    const std::vector<USBDeviceInfo> hid = USBHIDTransport::listDevices(platform);
    joined.insert(joined.end(), hid.begin(), hid.end());

    std::vector<USBDeviceInfo> result;
    std::set<std::string> kept;
    for (USBDeviceInfo& record : joined) {
        // The insert fails for an id already kept. Since bulk records are listed first, a device
        // in both listings stays as its bulk record.
        if (kept.insert(record.id()).second) {
            result.push_back(std::move(record));
        }
    }
    return result;
}

std::unique_ptr<PrinterTransport> openUSBChannel(USBPlatform& platform, const USBDeviceInfo& info,
                                                 std::chrono::milliseconds stallLimit) {
    if (info.kind == USBDeviceKind::hid) {
        return USBHIDTransport::open(platform, info, stallLimit);
    }
    return USBBulkTransport::open(platform, info, stallLimit);
}
