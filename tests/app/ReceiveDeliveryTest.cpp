// Replies a channel reads on its own thread, handed to the window's thread.

#include "ReceiveDelivery.h"
#include "ReceivedChunks.h"
#include "SimulatedUSB.h"
#include "USBHIDTransport.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A HID record with the same vendor, product and location numbers given to the simulated printer
// below.
USBDeviceInfo hidRecord(std::int64_t vendor, std::int64_t product, std::int64_t location) {
    return {vendor, product, "Thermal Printer", location, USBDeviceKind::hid};
}

TEST(ReceiveDeliveryTest, RepliesReachTheContextsThreadOnlyWhileItExists) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    // QCoreApplication keeps references to argc and argv, so both must outlive it, and
    // processEvents below only runs posted deliveries while it exists.
    QCoreApplication application(argc, argv);

    SimulatedUSBBus bus;
    auto device = bus.add(SimulatedHIDDevice::printer(1, 2, 3));
    auto channel = USBHIDTransport::open(bus, hidRecord(1, 2, 3));
    auto context = std::make_unique<QObject>();
    ReceivedChunks received;
    std::atomic<int> handed{0};
    const ReceiveHandler delivered = deliverOn(context.get(), received.handler());
    // The channel calls this on its own thread, hence the atomic counter, which counts hand-overs
    // rather than arrivals on this thread.
    channel->setReceiveHandler([&handed, delivered](const Bytes& bytes) {
        delivered(bytes);
        ++handed;
    });
    device->queueInputReport({1});
    device->queueInputReport({2});
    // Events are processed inside the wait because queued deliveries run only then; without that,
    // received would never grow.
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return received.count() >= 2;
    }));
    ASSERT_EQ(received.count(), 2u);
    EXPECT_EQ(received.threads[0], std::this_thread::get_id());
    EXPECT_EQ(received.threads[1], std::this_thread::get_id());

    // A reply posted while the context still existed is dropped once it is gone.
    device->queueInputReport({3});
    // No events are processed here, so the third reply is posted but still pending when the
    // context is destroyed.
    ASSERT_TRUE(waitUntil([&] { return handed == 3; }));
    context.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(received.count(), 2u);
    channel.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(device->allReleased());
    // An empty handler converts to false.
    EXPECT_FALSE(deliverOn(nullptr, received.handler())) << "no context, nothing to deliver to";
}

} // namespace
