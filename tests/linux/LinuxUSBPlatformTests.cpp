// The libusb and hidapi implementation under umockdev: real libusb and hidapi code runs against
// a mock sysfs tree, and the device nodes are answered by the fake printers below (usbdevfs
// ioctls for the USB device, hidraw reads, writes and ioctls for the HID device). Run with
// libumockdev-preload.so.0 preloaded (tests/usb/CMakeLists.txt sets it up).

#include "ChannelContract.h"
#include "CommandLineInterface.h"
#include "DataUtils.h"
#include "ErrorOf.h"
#include "LinuxUSBPlatform.h"
#include "PrinterError.h"
#include "USBBulkTransport.h"
#include "USBDevices.h"
#include "USBHIDTransport.h"
#include "WaitUntil.h"

#include <umockdev.h>

#include <gtest/gtest.h>

#include <linux/hidraw.h>
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <glib/gstdio.h>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

/// The mock device tree only exists for code that sees it through libumockdev-preload.so.0, which
/// must be loaded at start (under AddressSanitizer after the ASan runtime). When this program was
/// started without it, it runs itself again with it.
const bool preloaded = [] {
    // Runs once during static initialisation, before any test starts. A preload that already names
    // libumockdev-preload means this is the restarted process, so the value is true and nothing
    // else happens.
    const char* current = std::getenv("LD_PRELOAD");
    if (current != nullptr && std::strstr(current, "libumockdev-preload") != nullptr) {
        return true;
    }
    // /proc/self/cmdline holds the arguments, each ended by a NUL. Splitting on '\0' rebuilds them
    // unchanged, so the restarted process gets the same test filters and flags.
    std::ifstream commandLine("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(commandLine, argument, '\0');) {
        arguments.push_back(argument);
    }
    // execv needs char pointers to NUL-terminated text and a closing null pointer. These point
    // into the strings in arguments, which stay alive until execv replaces the process.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    ::setenv("LD_PRELOAD", QZ_UMOCKDEV_PRELOAD, 1);
    ::execv("/proc/self/exe", argv.data());
    // Reached only when execv failed. preloaded is then false, so PrinterTestbed throws and the
    // SetUp of LinuxHIDOnlyPrinterTest fails, instead of either running against the real system.
    return false;
}();

// Same as idVendor=0485 and idProduct=5741 in the mock tree, so a record built from them names the
// first printer.
constexpr std::uint16_t vendor = 0x0485;
constexpr std::uint16_t product = 0x5741;
// Bus 1 goes in the top byte and port 2 in the next nibble, the form LinuxUSB::locationID
// produces. It agrees with busnum=1 and devpath=2 in the mock tree.
constexpr std::int64_t location = 0x01200000; // bus 1, port 2
// The same text the fake answers for string descriptor index 2. It differs from the sysfs product
// attribute, so a listing that shows it has read the device itself.
const char* const productName = "热敏打印机 TP-80";

/// Interface 0: vendor-specific, bulk OUT 0x02 and IN 0x83. Interface 1: printer class, bulk
/// OUT 0x01 and IN 0x81, bound to usblp. Interface 2: HID, interrupt IN 0x84.
const char* const printerDescriptors = "12010002000000408504415700010102"
                                       "0001"
                                       "09024700030100c032"
                                       "0904000002ff000000"
                                       "07050202400000"
                                       "07058302400000"
                                       "090401000207010200"
                                       "07050102400000"
                                       "07058102400000"
                                       "090402000103000000"
                                       "0705840340000a";

/// A report descriptor with input reports of 8 bytes and output reports of `outputSize` bytes,
/// no report IDs.
Bytes reportDescriptor(std::uint8_t outputSize) {
    return {0x06, 0x00,       0xFF,                         // usage page: vendor
            0x09, 0x01,       0xA1, 0x01,                   // application collection
            0x15, 0x00,       0x26, 0xFF, 0x00, 0x75, 0x08, // bytes of 0 to 255
            0x95, 0x08,       0x09, 0x02, 0x81, 0x02,       // 8 of them in
            0x95, outputSize, 0x09, 0x03, 0x91, 0x02,       // outputSize of them out
            0xC0};
}
/// The sysfs copy has 32-byte output reports; the node answers HIDIOCGRDESC with 48-byte ones,
/// so a test can tell which of the two was read.
const Bytes sysfsReportDescriptor = reportDescriptor(32);
// Also the size HIDIOCGRDESCSIZE reports, so the size query and the descriptor read agree.
const Bytes nodeReportDescriptor = reportDescriptor(48);

// Removes every space, so the hex text placed after H: in the tree string contains none.
std::string withoutSpaces(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

// Builds a USB string descriptor: a length byte of 2 plus two per code unit, type 3, then each
// UTF-16 unit low byte first. u"AB" gives {6, 3, 0x41, 0, 0x42, 0}.
Bytes stringDescriptor(const std::u16string& text) {
    Bytes descriptor{static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
    for (char16_t unit : text) {
        descriptor.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        descriptor.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return descriptor;
}

// Looks up a T-sized block inside an ioctl argument at offset, following the caller's pointer. It
// gives nullptr when umockdev cannot resolve the block. The pointer stays valid as long as the
// parent data does.
template <typename T> T* resolved(UMockdevIoctlData* data, std::size_t offset = 0) {
    UMockdevIoctlData* child = umockdev_ioctl_data_resolve(data, offset, sizeof(T), nullptr);
    if (child == nullptr) {
        return nullptr;
    }
    T* value = reinterpret_cast<T*>(child->data);
    g_object_unref(child); // the parent keeps it
    return value;
}

/// The USB printer behind /dev/bus/usb/001/002, answering usbdevfs ioctls the way the kernel
/// does. Runs on umockdev's handler thread; tests read its record under the lock.
class FakeUSBPrinter {
public:
    // The handler's callback gets this as its user data, so the object must stay where it is while
    // the handler lives. That is why copying is deleted below.
    FakeUSBPrinter() {
        handler_ = umockdev_ioctl_base_new();
        g_signal_connect(handler_, "handle-ioctl", reinterpret_cast<GCallback>(&onIoctl), this);
    }
    // Each URB still in one of the three queues holds the reference taken when submit resolved it.
    // Requests that were never reaped are released here.
    ~FakeUSBPrinter() {
        for (UMockdevIoctlData* urb : flying_) {
            g_object_unref(urb);
        }
        for (const Paced& paced : paced_) {
            g_object_unref(paced.urb);
        }
        for (UMockdevIoctlData* urb : reapable_) {
            g_object_unref(urb);
        }
        g_object_unref(handler_);
    }
    FakeUSBPrinter(const FakeUSBPrinter&) = delete;
    FakeUSBPrinter& operator=(const FakeUSBPrinter&) = delete;

    UMockdevIoctlBase* handler() const { return handler_; }

    // Guards every public field and the private queues, because umockdev's handler thread and the
    // test thread both touch them.
    std::mutex mutex;
    // Interface 1 starts bound, as usblp is, so opening it must detach the driver first.
    // Interfaces 0 and 2 start free.
    bool driverBound[3] = {false, true, false};
    bool claimed[3] = {false, false, false};
    int claims[3] = {0, 0, 0};
    int releases[3] = {0, 0, 0};
    int detaches = 0;
    int attaches = 0;
    int refusedClaims = 0;
    int discards = 0;
    std::map<std::uint8_t, Bytes> received;              // OUT bytes per endpoint
    std::map<std::uint8_t, std::vector<int>> outLengths; // OUT URB lengths per endpoint
    std::map<std::uint8_t, int> inSubmits;
    bool takesData = true;
    /// Takes one OUT request per this time, as a slow printer does.
    std::optional<std::chrono::milliseconds> pace;
    /// Takes OUT requests only up to this many bytes in all; later ones stay pending.
    std::optional<std::size_t> takesOnly;
    // Bytes taken so far over all OUT endpoints. submit compares this with takesOnly before it
    // takes another request.
    std::size_t taken = 0;
    bool stallsData = false; // OUT requests end with a stall
    int busyInterface = -1;  // claimed by someone else even without a driver
    bool unplugged = false;

    // Appends a chunk and hands it at once to any pending IN request. With none pending, the chunk
    // waits in input_ until the next IN submit calls serveInput.
    void queueInput(Bytes chunk) {
        std::lock_guard lock(mutex);
        input_.push_back(std::move(chunk));
        serveInput();
    }

    /// Completes every pending request with `error` and fails all later ones, as the kernel
    /// does. A host controller often ends the requests cut off by an unplug with EPROTO.
    void unplug(int error = ENODEV) {
        std::lock_guard lock(mutex);
        unplugged = true;
        for (UMockdevIoctlData* urb : flying_) {
            reinterpret_cast<usbdevfs_urb*>(urb->data)->status = -error;
            reapable_.push_back(urb);
        }
        flying_.clear();
    }

    /// Whether an OUT request is pending (submitted, not yet taken).
    bool outPending() {
        std::lock_guard lock(mutex);
        return std::any_of(flying_.begin(), flying_.end(), [](UMockdevIoctlData* urb) {
            return (reinterpret_cast<usbdevfs_urb*>(urb->data)->endpoint & 0x80) == 0;
        });
    }

private:
    struct Paced {
        UMockdevIoctlData* urb;
        std::chrono::steady_clock::time_point due;
    };

    // Static trampoline for the GObject signal; self is the printer passed at connect time.
    static gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        auto* printer = static_cast<FakeUSBPrinter*>(self);
        // libusb asks again at once while a request is pending (the node never blocks): slow
        // its loop down a little instead of letting it spin.
        if (umockdev_ioctl_client_get_request(client) == USBDEVFS_REAPURBNDELAY &&
            printer->idle()) {
            std::this_thread::sleep_for(1ms);
        }
        return printer->handle(client);
    }

    // Takes any due paced requests first. A request that has just come due then counts as
    // reapable, and the caller is not slowed for nothing.
    bool idle() {
        std::lock_guard lock(mutex);
        servePaced();
        return reapable_.empty();
    }

    /// Takes an OUT request's bytes and completes it.
    void take(UMockdevIoctlData* urbData) {
        auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
        if (urb->buffer_length > 0) {
            UMockdevIoctlData* bufferData =
                umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                            static_cast<gsize>(urb->buffer_length), nullptr);
            Bytes& bytes = received[urb->endpoint];
            bytes.insert(bytes.end(), bufferData->data, bufferData->data + urb->buffer_length);
            g_object_unref(bufferData);
        }
        outLengths[urb->endpoint].push_back(urb->buffer_length);
        taken += static_cast<std::size_t>(urb->buffer_length);
        urb->actual_length = urb->buffer_length;
        reapable_.push_back(urbData);
    }

    /// Takes the paced OUT requests whose time has come.
    void servePaced() {
        const auto now = std::chrono::steady_clock::now();
        while (!paced_.empty() && paced_.front().due <= now) {
            take(paced_.front().urb);
            paced_.pop_front();
        }
    }

    // Every ioctl on the node comes through here under the lock. Due paced requests are taken
    // first, so this call already sees them completed. Requests not listed return FALSE and are
    // not completed here.
    gboolean handle(UMockdevIoctlClient* client) {
        std::lock_guard lock(mutex);
        servePaced();
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        const unsigned long request = umockdev_ioctl_client_get_request(client);
        // Completes the ioctl with a result and an errno, and returns TRUE so that each case can
        // end with return done(...).
        auto done = [&](long result, int error) {
            umockdev_ioctl_client_complete(client, result, error);
            return TRUE;
        };
        switch (request) {
        // Writes a fixed set of capability flags into the caller's 32-bit word.
        case USBDEVFS_GET_CAPABILITIES:
            *resolved<std::uint32_t>(arg) =
                USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_BULK_CONTINUATION |
                USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT |
                USBDEVFS_CAP_ZERO_PACKET;
            return done(0, 0);
        // Names usblp for any bound interface below 3. An unbound or out-of-range interface
        // answers ENODATA.
        case USBDEVFS_GETDRIVER: {
            auto* query = resolved<usbdevfs_getdriver>(arg);
            if (query->interface >= 3 || !driverBound[query->interface]) {
                return done(-1, ENODATA);
            }
            std::strcpy(query->driver, "usblp");
            return done(0, 0);
        }
        // Driver detach and reattach arrive as USBDEVFS_IOCTL, with the interface in ifno. After
        // an unplug each one fails with ENODEV before the interface is even checked.
        case USBDEVFS_IOCTL: {
            auto* command = resolved<usbdevfs_ioctl>(arg);
            const int number = command->ifno;
            if (unplugged) {
                return done(-1, ENODEV);
            }
            if (number < 0 || number >= 3) {
                return done(-1, EINVAL);
            }
            // Detaching an interface with no driver answers ENODATA. A successful detach unbinds
            // the driver and counts in detaches.
            if (command->ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT)) {
                if (!driverBound[number]) {
                    return done(-1, ENODATA);
                }
                driverBound[number] = false;
                ++detaches;
                return done(0, 0);
            }
            // Reattaching is refused with EBUSY while the interface is claimed, so a driver comes
            // back only after the release. Every success counts in attaches, even on an interface
            // that is left without a driver.
            if (command->ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) {
                if (claimed[number]) {
                    return done(-1, EBUSY);
                }
                driverBound[number] = number == 1; // only interface 1 has a driver to rebind
                ++attaches;
                return done(0, 0);
            }
            return done(-1, ENOTTY);
        }
        // Refused, so a detach can only arrive as the USBDEVFS_IOCTL disconnect above, where
        // detaches counts it.
        case USBDEVFS_DISCONNECT_CLAIM:
            return done(-1, ENOTTY);
        // A claim fails with EBUSY, and counts in refusedClaims, while a driver is bound, while
        // the interface is already claimed, or when it is busyInterface. With busyInterface at 1,
        // opening still detaches usblp and only then has its claim refused.
        case USBDEVFS_CLAIMINTERFACE: {
            const unsigned number = *resolved<unsigned>(arg);
            if (unplugged) {
                return done(-1, ENODEV);
            }
            if (number >= 3 || driverBound[number] || claimed[number] ||
                static_cast<int>(number) == busyInterface) {
                ++refusedClaims;
                return done(-1, EBUSY);
            }
            claimed[number] = true;
            ++claims[number];
            return done(0, 0);
        }
        // Releasing an unclaimed interface answers EINVAL. After an unplug the claim is still
        // dropped and counted, but the call reports ENODEV. Claims and releases therefore stay
        // equal however the device went away.
        case USBDEVFS_RELEASEINTERFACE: {
            const unsigned number = *resolved<unsigned>(arg);
            if (number >= 3 || !claimed[number]) {
                return done(-1, EINVAL);
            }
            claimed[number] = false;
            ++releases[number];
            return unplugged ? done(-1, ENODEV) : done(0, 0);
        }
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESETEP:
            return unplugged ? done(-1, ENODEV) : done(0, 0);
        case USBDEVFS_SUBMITURB:
            return submit(arg, done);
        // Both reap calls behave the same and never block. An empty queue answers EAGAIN, or
        // ENODEV after an unplug. Otherwise the oldest completed URB's client address is written
        // into the caller's pointer, and the reference submit took is dropped.
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: {
            if (reapable_.empty()) {
                return done(-1, unplugged ? ENODEV : EAGAIN);
            }
            UMockdevIoctlData* urb = reapable_.front();
            reapable_.pop_front();
            UMockdevIoctlData* pointer =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
            umockdev_ioctl_data_set_ptr(pointer, 0, urb);
            g_object_unref(pointer);
            g_object_unref(urb);
            return done(0, 0);
        }
        // The argument is the URB's address in the caller. Paced requests are searched first, then
        // pending ones. A match ends with -ENOENT, becomes reapable and counts in discards. A
        // request already taken or reaped is not found and answers EINVAL.
        case USBDEVFS_DISCARDURB: {
            const gulong address = *reinterpret_cast<gulong*>(arg->data);
            for (auto it = paced_.begin(); it != paced_.end(); ++it) {
                if (it->urb->client_addr == address) {
                    reinterpret_cast<usbdevfs_urb*>(it->urb->data)->status = -ENOENT;
                    reapable_.push_back(it->urb);
                    paced_.erase(it);
                    ++discards;
                    return done(0, 0);
                }
            }
            for (auto it = flying_.begin(); it != flying_.end(); ++it) {
                if ((*it)->client_addr == address) {
                    reinterpret_cast<usbdevfs_urb*>((*it)->data)->status = -ENOENT;
                    reapable_.push_back(*it);
                    flying_.erase(it);
                    ++discards;
                    return done(0, 0);
                }
            }
            return done(-1, EINVAL);
        }
        default:
            return FALSE;
        }
    }

    // The URB resolved here keeps its reference in whichever queue it joins, until it is reaped or
    // the fake is destroyed. Control requests are answered at once. OUT requests are checked in
    // this order: stall, stay pending, wait their pace, or be taken. IN requests wait for queued
    // input.
    template <typename Done> gboolean submit(UMockdevIoctlData* arg, Done& done) {
        UMockdevIoctlData* urbData =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
        if (unplugged) {
            g_object_unref(urbData);
            return done(-1, ENODEV);
        }
        urb->status = 0;
        urb->actual_length = 0;
        if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
            UMockdevIoctlData* bufferData =
                umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                            static_cast<gsize>(urb->buffer_length), nullptr);
            answerControl(*urb, bufferData->data);
            g_object_unref(bufferData);
            reapable_.push_back(urbData);
        } else if ((urb->endpoint & 0x80) == 0) {
            // With takesOnly at 16384 and 16384 bytes already taken, a further 16384-byte request
            // would make 32768, which is over the limit, so it stays pending. The earlier requests
            // were taken whole.
            const bool overLimit =
                takesOnly && taken + static_cast<std::size_t>(urb->buffer_length) > *takesOnly;
            if (stallsData) {
                urb->status = -EPIPE;
                reapable_.push_back(urbData);
            } else if (!takesData || overLimit) {
                flying_.push_back(urbData); // stays pending until cancelled or unplugged
            } else if (pace) {
                // Each request is due one pace after the one before it, or one pace from now when
                // none waits. A slow printer therefore takes one request per interval however fast
                // they are submitted.
                const auto start =
                    paced_.empty() ? std::chrono::steady_clock::now() : paced_.back().due;
                paced_.push_back({urbData, start + *pace});
            } else {
                take(urbData);
            }
        } else {
            ++inSubmits[urb->endpoint];
            flying_.push_back(urbData);
            serveInput();
        }
        return done(0, 0);
    }

    /// Answers GET_DESCRIPTOR requests for strings; everything else stalls.
    void answerControl(usbdevfs_urb& urb, std::uint8_t* buffer) {
        const std::uint8_t* setup = buffer;
        // wLength, low byte first: the most the caller will take.
        const int requested = setup[6] | (setup[7] << 8);
        Bytes reply;
        if (setup[0] == 0x80 && setup[1] == 6 && setup[3] == 3) {
            if (setup[2] == 0) {
                reply = {4, 3, 0x09, 0x04};
            } else if (setup[2] == 2) {
                reply = stringDescriptor(u"热敏打印机 TP-80");
            }
        }
        if (reply.empty()) {
            urb.status = -EPIPE;
            return;
        }
        // A reply longer than the request is cut: asking for 2 bytes of the 4-byte index-0 reply
        // returns 2.
        const int length = std::min<int>(requested, static_cast<int>(reply.size()));
        std::memcpy(buffer + 8, reply.data(), static_cast<std::size_t>(length));
        urb.actual_length = length;
    }

    /// Moves queued input into pending IN requests.
    void serveInput() {
        for (auto it = flying_.begin(); it != flying_.end() && !input_.empty();) {
            auto* urb = reinterpret_cast<usbdevfs_urb*>((*it)->data);
            if ((urb->endpoint & 0x80) == 0) {
                ++it;
                continue;
            }
            UMockdevIoctlData* bufferData =
                umockdev_ioctl_data_resolve(*it, offsetof(usbdevfs_urb, buffer),
                                            static_cast<gsize>(urb->buffer_length), nullptr);
            Bytes chunk = std::move(input_.front());
            input_.pop_front();
            const std::size_t length =
                std::min(chunk.size(), static_cast<std::size_t>(urb->buffer_length));
            std::memcpy(bufferData->data, chunk.data(), length);
            g_object_unref(bufferData);
            urb->actual_length = static_cast<int>(length);
            reapable_.push_back(*it);
            it = flying_.erase(it);
        }
    }

    // flying_ holds pending requests: OUT ones not yet taken and IN ones waiting for input.
    UMockdevIoctlBase* handler_;
    std::vector<UMockdevIoctlData*> flying_;
    std::deque<Paced> paced_;
    // Completed requests, in the order a reap hands them out.
    std::deque<UMockdevIoctlData*> reapable_;
    std::deque<Bytes> input_;
};

/// The HID interface behind /dev/hidraw0: report descriptor ioctls, output reports written,
/// input reports read. The node is a pty; a byte written to its other side makes poll() see
/// input, after which every read comes here.
class FakeHIDPrinter {
public:
    // Ioctls, reads and writes on /dev/hidraw0 all go to this object through one handler, with
    // this as user data.
    FakeHIDPrinter() {
        handler_ = umockdev_ioctl_base_new();
        g_signal_connect(handler_, "handle-ioctl", reinterpret_cast<GCallback>(&onIoctl), this);
        g_signal_connect(handler_, "handle-write", reinterpret_cast<GCallback>(&onWrite), this);
        g_signal_connect(handler_, "handle-read", reinterpret_cast<GCallback>(&onRead), this);
    }
    ~FakeHIDPrinter() { g_object_unref(handler_); }
    FakeHIDPrinter(const FakeHIDPrinter&) = delete;
    FakeHIDPrinter& operator=(const FakeHIDPrinter&) = delete;

    UMockdevIoctlBase* handler() const { return handler_; }

    // Guards the fields below, which both the handler thread and the tests use.
    std::mutex mutex;
    int descriptorRequests = 0; // HIDIOCGRDESC calls: each one opened the node
    Bytes written;
    int writes = 0;
    std::deque<Bytes> input;
    bool unplugged = false;
    bool takesReports = true; // false: every report times out, as the kernel ends it

private:
    // The size query answers without the lock and without counting, so descriptorRequests counts
    // only reads of the descriptor itself.
    static gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
        auto* self = static_cast<FakeHIDPrinter*>(data);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        const unsigned long request = umockdev_ioctl_client_get_request(client);
        if (request == HIDIOCGRDESCSIZE) {
            *resolved<int>(arg) = static_cast<int>(nodeReportDescriptor.size());
        } else if (request == HIDIOCGRDESC) {
            std::lock_guard lock(self->mutex);
            ++self->descriptorRequests;
            auto* descriptor = resolved<hidraw_report_descriptor>(arg);
            descriptor->size = static_cast<std::uint32_t>(nodeReportDescriptor.size());
            std::memcpy(descriptor->value, nodeReportDescriptor.data(),
                        nodeReportDescriptor.size());
        } else {
            return FALSE;
        }
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }

    // After an unplug a write fails with ENODEV. With takesReports off, a write waits 20 ms, fails
    // with ETIMEDOUT and records nothing. Otherwise the whole write, report ID byte included, is
    // appended to written and reported as taken.
    static gboolean onWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
        auto* self = static_cast<FakeHIDPrinter*>(data);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        std::lock_guard lock(self->mutex);
        if (self->unplugged) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
        if (!self->takesReports) {
            std::this_thread::sleep_for(20ms); // the kernel's wait, shortened
            umockdev_ioctl_client_complete(client, -1, ETIMEDOUT);
            return TRUE;
        }
        self->written.insert(self->written.end(), arg->data, arg->data + arg->data_len);
        ++self->writes;
        umockdev_ioctl_client_complete(client, arg->data_len, 0);
        return TRUE;
    }

    // Gives one queued report per read, cut to the caller's buffer. With nothing queued, the lock
    // is released before the 2 ms sleep so that a test can queue input meanwhile, and the read
    // answers EAGAIN.
    static gboolean onRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
        auto* self = static_cast<FakeHIDPrinter*>(data);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        std::unique_lock lock(self->mutex);
        if (self->unplugged) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
        if (self->input.empty()) {
            lock.unlock();
            std::this_thread::sleep_for(2ms); // nothing yet: keep the caller's loop slow
            umockdev_ioctl_client_complete(client, -1, EAGAIN);
            return TRUE;
        }
        const Bytes report = std::move(self->input.front());
        self->input.pop_front();
        const std::size_t length = std::min(report.size(), static_cast<std::size_t>(arg->data_len));
        std::memcpy(arg->data, report.data(), length);
        umockdev_ioctl_client_complete(client, static_cast<long>(length), 0);
        return TRUE;
    }

    UMockdevIoctlBase* handler_;
};

/// The mock device tree: a USB printer (bulk interfaces and a HID one) behind the fakes above,
/// and a second printer whose node cannot be opened. libusb and hidapi see it through
/// libumockdev-preload.so.0.
class PrinterTestbed {
public:
    // Builds the mock in order: handlers, then the sysfs tree, then a directory in place of the
    // second printer's node, and only then the platform, so the platform sees both printers from
    // the start. Any failure throws and fails the test that builds the testbed.
    PrinterTestbed() {
        if (!preloaded) {
            throw std::runtime_error("could not load libumockdev-preload.so.0");
        }
        testbed = umockdev_testbed_new();
        // Handlers first, so the nodes exist as emulated devices when libusb and hidapi look.
        if (!umockdev_testbed_attach_ioctl(testbed, "/dev/bus/usb/001/002", usb.handler(),
                                           nullptr) ||
            !umockdev_testbed_attach_ioctl(testbed, "/dev/hidraw0", hid.handler(), nullptr)) {
            throw std::runtime_error("umockdev cannot emulate the device nodes");
        }
        const std::string tree =
            "P: /devices/pci0000:00/0000:00:14.0/usb1/1-2\n"
            "N: bus/usb/001/002\n"
            "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n"
            "E: BUSNUM=001\nE: DEVNUM=002\nE: DEVNAME=/dev/bus/usb/001/002\n"
            "A: busnum=1\\n\nA: devnum=2\\n\nA: devpath=2\\n\nA: bConfigurationValue=1\\n\n"
            "A: speed=480\\n\nA: idVendor=0485\\n\nA: idProduct=5741\\n\n"
            "A: product=Thermal Printer (sysfs)\\n\n"
            "H: descriptors=" +
            std::string(printerDescriptors) +
            "\n\n"
            "P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.2\n"
            "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: DRIVER=usbhid\n"
            "A: bInterfaceNumber=02\\n\nA: bInterfaceClass=03\\n\n\n"
            "P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.2/0003:0485:5741.0001\n"
            "E: SUBSYSTEM=hid\nE: DRIVER=hid-generic\nE: HID_ID=0003:00000485:00005741\n"
            "E: HID_NAME=Thermal Printer\nE: HID_PHYS=usb-0000:00:14.0-2/input2\nE: HID_UNIQ=\n"
            "H: report_descriptor=" +
            withoutSpaces(DataUtils::hexString(sysfsReportDescriptor)) +
            "\n\n"
            "P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.2/0003:0485:5741.0001/hidraw/"
            "hidraw0\n"
            "N: hidraw0\nE: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/hidraw0\n\n"
            // A second printer without a device node we could open: named from sysfs.
            "P: /devices/pci0000:00/0000:00:14.0/usb1/1-3\n"
            "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n"
            "E: BUSNUM=001\nE: DEVNUM=003\nE: DEVNAME=/dev/bus/usb/001/003\n"
            "A: busnum=1\\n\nA: devnum=3\\n\nA: devpath=3\\n\nA: bConfigurationValue=1\\n\n"
            "A: speed=12\\n\nA: product=Backup Printer\\n\n"
            "H: "
            "descriptors="
            "12010002000000408504425700010102000109021200010100c032090400000007010000\n";
        if (!umockdev_testbed_add_from_string(testbed, tree.c_str(), nullptr)) {
            throw std::runtime_error("umockdev cannot build the device tree");
        }
        // The second printer's node exists but cannot be opened (as if owned by another user;
        // the tests run as root, so a directory stands in for it).
        gchar* root = umockdev_testbed_get_root_dir(testbed);
        const std::string node = std::string(root) + "/dev/bus/usb/001/003";
        g_free(root);
        g_mkdir_with_parents(node.c_str(), 0755);
        platform = makeLinuxUSBPlatform();
    }
    // The platform goes before the testbed it was built on. The fakes' handlers are released
    // afterwards, when the members are destroyed.
    ~PrinterTestbed() {
        platform.reset();
        g_clear_object(&testbed);
    }
    PrinterTestbed(const PrinterTestbed&) = delete;
    PrinterTestbed& operator=(const PrinterTestbed&) = delete;

    UMockdevTestbed* testbed = nullptr;
    FakeUSBPrinter usb;
    FakeHIDPrinter hid;
    std::unique_ptr<USBPlatform> platform;
};

// Each test gets a fresh PrinterTestbed. The reference members below are bound to its parts, so
// bed_ must be declared before them.
class LinuxUSBPlatformTest : public testing::Test {
protected:
    /// Lets poll() on the hidraw node see input from now on.
    void wakeHIDReader() {
        // umockdev's end of the pty behind /dev/hidraw0.
        const int master = umockdev_testbed_get_dev_fd(testbed_, "/dev/hidraw0");
        ASSERT_GE(master, 0);
        ASSERT_EQ(::write(master, "x", 1), 1);
    }

    /// Sends a job of which the printer takes one piece, then unplugs it.
    /// The printer goes away in the middle of a job: the request in flight ends with `error`,
    /// and the device leaves sysfs `sysfsDelay` later (never, without one).
    void unplugMidJob(int error, std::optional<std::chrono::milliseconds> sysfsDelay) {
        // With takesOnly at 16384, the channel's first 16384-byte piece is taken and the next
        // stays pending, so the unplug cuts the job at a known count. The send runs on its own
        // thread because it blocks until its request ends.
        auto channel = USBBulkTransport::open(*platform_, printerRecord());
        {
            std::lock_guard lock(usb_.mutex);
            usb_.takesOnly = 16384;
        }
        auto sending = std::async(std::launch::async,
                                  [&] { return errorOf([&] { channel->send(Bytes(50000, 1)); }); });
        // An unplug before any request is pending would fail the next submit instead of ending a
        // request in flight.
        ASSERT_TRUE(waitUntil([&] { return usb_.outPending(); }));
        usb_.unplug(error);
        if (sysfsDelay) {
            std::this_thread::sleep_for(*sysfsDelay);
            umockdev_testbed_remove_device(testbed_,
                                           "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2");
        }
        // Both the ENODEV and the EPROTO case must end with the same message: 16384 of 50000
        // bytes, with the code the helper test maps ENODEV to.
        ASSERT_EQ(sending.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(sending.get(),
                  PrinterError::writeFailed(
                      "USB 批量写入失败（打印机已接收 16384/50000 字节），IOReturn=0xE00002C0"));
        channel->close();
        std::lock_guard lock(usb_.mutex);
        // Every claim of the printer interface was released, whether or not the device was
        // unplugged.
        EXPECT_EQ(usb_.claims[1], usb_.releases[1]);
    }

    // The record a listing gives for the first printer (see ListsDevicesWithIdsNamesAndLocations).
    USBDeviceInfo printerRecord() const {
        return {vendor, product, productName, location, USBDeviceKind::bulk};
    }

    PrinterTestbed bed_;
    UMockdevTestbed*& testbed_ = bed_.testbed;
    FakeUSBPrinter& usb_ = bed_.usb;
    FakeHIDPrinter& hid_ = bed_.hid;
    std::unique_ptr<USBPlatform>& platform_ = bed_.platform;
};

TEST_F(LinuxUSBPlatformTest, ListsDevicesWithIdsNamesAndLocations) {
    const std::vector<USBDeviceInfo> bulk = USBBulkTransport::listDevices(*platform_);
    ASSERT_EQ(bulk.size(), 2u);
    EXPECT_EQ(bulk[0], printerRecord()) << "the name comes from the device's string descriptor";
    // The id joins vendor, product and location in hex, the location as eight digits.
    EXPECT_EQ(bulk[0].id(), "0485:5741:01200000");
    // The second printer's node is a directory, so it cannot be opened and its name comes from the
    // sysfs product attribute. Location 0x01300000 is bus 1, port 3.
    EXPECT_EQ(bulk[1],
              (USBDeviceInfo{vendor, 0x5742, "Backup Printer", 0x01300000, USBDeviceKind::bulk}))
        << "a device we cannot open is named from sysfs";

    const std::vector<USBDeviceInfo> hid = USBHIDTransport::listDevices(*platform_);
    ASSERT_EQ(hid.size(), 1u);
    EXPECT_EQ(hid[0].vendorID, vendor);
    EXPECT_EQ(hid[0].productID, product);
    EXPECT_EQ(hid[0].locationID, location) << "the HID interface shares its device's location";
    EXPECT_EQ(hid[0].kind, USBDeviceKind::hid);

    const std::vector<USBDeviceInfo> all = allUSBDevices(*platform_);
    // The HID interface sits on the same device as the bulk record, so the combined list keeps
    // only the bulk record.
    ASSERT_EQ(all.size(), 2u) << "the printer is offered once, as its bulk record";
    EXPECT_EQ(all[0].kind, USBDeviceKind::bulk);
}

// Opening detaches usblp once, claims interface 1 and neither 0 nor 2, and sends a zero-length
// probe on OUT endpoint 0x01. outLengths records the probe as 0, while received stays empty.
TEST_F(LinuxUSBPlatformTest, ClaimsThePrinterInterfaceDetachingUsblpOnlyWhileOpen) {
    auto channel = USBBulkTransport::open(*platform_, printerRecord());
    {
        std::lock_guard lock(usb_.mutex);
        EXPECT_TRUE(usb_.claimed[1]);
        EXPECT_FALSE(usb_.driverBound[1]);
        EXPECT_EQ(usb_.detaches, 1);
        EXPECT_EQ(usb_.claims[0], 0) << "the vendor interface is not the one that prints";
        EXPECT_FALSE(usb_.claimed[2]) << "the HID interface stays with usbhid";
        ASSERT_EQ(usb_.outLengths[0x01].size(), 1u);
        EXPECT_EQ(usb_.outLengths[0x01][0], 0) << "the zero-length probe";
    }

    Bytes job(100000);
    for (std::size_t i = 0; i < job.size(); ++i) {
        // The bytes change with each index and also shift every 256 bytes, so a piece sent twice,
        // dropped or out of order shows up in the comparison.
        job[i] = static_cast<std::uint8_t>(i * 31 + i / 256);
    }
    channel->send(job);
    {
        std::lock_guard lock(usb_.mutex);
        // The whole job arrives on endpoint 0x01 and none of it on interface 0's endpoint 0x02.
        EXPECT_EQ(usb_.received[0x01], job);
        EXPECT_TRUE(usb_.received[0x02].empty());
    }

    // close releases the interface and reattaches usblp, so claims, releases and attaches each
    // come to 1.
    channel->close();
    std::lock_guard lock(usb_.mutex);
    EXPECT_EQ(usb_.claims[1], 1);
    EXPECT_EQ(usb_.releases[1], 1);
    EXPECT_EQ(usb_.attaches, 1);
    EXPECT_TRUE(usb_.driverBound[1]) << "usblp is given back on close";
}

TEST_F(LinuxUSBPlatformTest, ABusyPrinterInterfaceFailsWithTheBusyCodeAndSendsNothing) {
    // Someone else holds the printer interface: the job must not go to another interface.
    {
        std::lock_guard lock(usb_.mutex);
        // A claim of interface 1 is refused even after usblp has been detached.
        usb_.busyInterface = 1;
    }
    EXPECT_EQ(errorOf([&] { USBBulkTransport::open(*platform_, printerRecord()); }),
              PrinterError::openFailed("USB 打印接口正被其他程序或驱动占用，IOReturn=0xE00002C5"));
    {
        std::lock_guard lock(usb_.mutex);
        EXPECT_TRUE(usb_.received.empty()) << "nothing sent anywhere";
        EXPECT_EQ(usb_.claims[0] + usb_.claims[2], 0);
        // Opening still detaches once before its claim is refused, then reattaches the driver at
        // once.
        EXPECT_EQ(usb_.detaches, 1);
        EXPECT_EQ(usb_.attaches, 1) << "the detached driver is given back at once";
        EXPECT_TRUE(usb_.driverBound[1]);
        usb_.busyInterface = -1;
    }

    // A second job while a first one holds the interface.
    auto first = USBBulkTransport::open(*platform_, printerRecord());
    // The first channel still holds interface 1, so the second claim is refused with the same busy
    // message and its send never runs.
    EXPECT_EQ(errorOf([&] {
                  USBBulkTransport::open(*platform_, printerRecord())->send({0x1B, 0x40});
              }),
              PrinterError::openFailed("USB 打印接口正被其他程序或驱动占用，IOReturn=0xE00002C5"));
    first->send({0x0A});
    first->close();
    std::lock_guard lock(usb_.mutex);
    // Zero-length probes add nothing to received, so 0x0A is all it holds.
    EXPECT_EQ(usb_.received[0x01], Bytes{0x0A}) << "only the first job's byte (after its probe)";
    EXPECT_TRUE(usb_.received[0x02].empty());
    EXPECT_EQ(usb_.claims[0] + usb_.claims[2], 0);
}

// stallsData ends every OUT request with -EPIPE, the probe included. The expected code is the one
// the helper test maps EPIPE to. Open must release whatever it claimed and give usblp back.
TEST_F(LinuxUSBPlatformTest, AFailedProbeReleasesEverythingAndReattachesTheDriver) {
    {
        std::lock_guard lock(usb_.mutex);
        usb_.stallsData = true;
    }
    EXPECT_EQ(errorOf([&] { USBBulkTransport::open(*platform_, printerRecord()); }),
              PrinterError::openFailed("USB 接口被其他驱动占用，无法写入，IOReturn=0xE000404F"));
    std::lock_guard lock(usb_.mutex);
    for (int number = 0; number < 3; ++number) {
        EXPECT_EQ(usb_.claims[number], usb_.releases[number]) << number;
        EXPECT_FALSE(usb_.claimed[number]);
    }
    EXPECT_EQ(usb_.claims[1], 1);
    EXPECT_TRUE(usb_.driverBound[1]);
    EXPECT_EQ(usb_.attaches, 1);
}

// The channel keeps an IN request pending on 0x81, and queueInput fills it. The handler may run
// while the test is waiting, so received is kept behind a mutex.
TEST_F(LinuxUSBPlatformTest, DeliversReadData) {
    auto channel = USBBulkTransport::open(*platform_, printerRecord());
    ASSERT_TRUE(channel->isReading());
    std::mutex mutex;
    Bytes received;
    channel->setReceiveHandler([&](const Bytes& bytes) {
        std::lock_guard lock(mutex);
        received.insert(received.end(), bytes.begin(), bytes.end());
    });
    usb_.queueInput({0x10, 0x04, 0x12});
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return received.size() >= 3;
    }));
    channel->close();
    std::lock_guard lock(mutex);
    EXPECT_EQ(received, (Bytes{0x10, 0x04, 0x12}));
}

// Goes below the channel to the platform's own device, interface and write calls. It checks the
// interfaces read from the descriptors before writing.
TEST_F(LinuxUSBPlatformTest, AWriteThePrinterDoesNotTakeTimesOut) {
    IOReturn status = IOReturnCode::error;
    std::vector<std::unique_ptr<USBDeviceObject>> devices = platform_->usbDevices();
    auto printer = std::find_if(devices.begin(), devices.end(),
                                [](const auto& device) { return device->productID() == product; });
    ASSERT_NE(printer, devices.end());
    std::unique_ptr<USBDeviceHandle> device = (*printer)->open(status);
    ASSERT_TRUE(device) << std::hex << status;
    std::vector<USBInterfaceDescription> interfaces;
    ASSERT_EQ(device->interfaces(interfaces), IOReturnCode::success);
    ASSERT_EQ(interfaces.size(), 3u);
    EXPECT_EQ(interfaces[1].interfaceClass, 7);
    ASSERT_EQ(interfaces[1].endpoints.size(), 2u);
    EXPECT_EQ(interfaces[1].endpoints[0],
              (USBEndpoint{0x01, USBDirection::out, USBTransferType::bulk, 64}));
    EXPECT_EQ(interfaces[2].endpoints[0].transferType, USBTransferType::interrupt);

    std::unique_ptr<USBInterfaceHandle> interface = device->claimInterface(interfaces[1], status);
    ASSERT_TRUE(interface);
    {
        std::lock_guard lock(usb_.mutex);
        usb_.takesData = false;
    }
    const Bytes job(1000, 0x55);
    // A short limit keeps the test short; the channel passes 10 s.
    std::size_t transferred = 1;
    // transferred starts at 1, so the check below shows that the write set it to 0. With takesData
    // off, the only end for the write is the 200 ms limit.
    EXPECT_EQ(
        interface->write(interfaces[1].endpoints[0], job.data(), job.size(), 200, transferred),
        IOReturnCode::timeout);
    EXPECT_EQ(transferred, 0u);
    std::lock_guard lock(usb_.mutex);
    // The timed-out request was cancelled through USBDEVFS_DISCARDURB and not left pending.
    EXPECT_GE(usb_.discards, 1) << "libusb cancelled the pending request";
}

TEST_F(LinuxUSBPlatformTest, UnplugDuringASendGivesTheDeviceGoneCode) {
    // The kernel ends the cut-off request with ENODEV.
    unplugMidJob(ENODEV, std::nullopt);
}

TEST_F(LinuxUSBPlatformTest, UnplugSeenAsAProtocolErrorGivesTheDeviceGoneCodeToo) {
    // A host controller often ends it with a protocol error first, which libusb reports as a
    // plain I/O error, and the device leaves sysfs some 20 ms later: the channel looks again
    // after a short grace.
    unplugMidJob(EPROTO, 40ms);
}

// 1 MiB is 64 pieces of 16384 bytes. At one piece per 200 ms the printer needs about 12.8 s, more
// than one 10 s wait, so the send must keep waiting as long as pieces keep arriving.
TEST_F(LinuxUSBPlatformTest, ASlowPrinterReceivesAWholeMegabyteJob) {
    // One 16 KiB piece every 200 ms: the job takes longer than the 10 s limit of one wait.
    {
        std::lock_guard lock(usb_.mutex);
        usb_.pace = 200ms;
    }
    auto channel = USBBulkTransport::open(*platform_, printerRecord());
    Bytes job(1 << 20);
    for (std::size_t i = 0; i < job.size(); ++i) {
        job[i] = static_cast<std::uint8_t>(i * 131 + i / 4096);
    }
    std::size_t reported = 0;
    // The last count the progress callback reports must be the whole job.
    channel->send(job, [&](std::size_t written, std::size_t) { reported = written; });
    EXPECT_EQ(reported, job.size());
    channel->close();
    std::lock_guard lock(usb_.mutex);
    EXPECT_EQ(usb_.received[0x01], job);
}

// takesOnly at 32768 lets two 16384-byte pieces through and leaves the third pending. With a 500
// ms stall limit the send fails, and the message gives 32768 of 100000 bytes and 0.5 seconds.
TEST_F(LinuxUSBPlatformTest, APrinterThatStopsTakingDataFailsWithTheCount) {
    {
        std::lock_guard lock(usb_.mutex);
        usb_.takesOnly = 2 * 16384;
    }
    auto channel = USBBulkTransport::open(*platform_, printerRecord(), 500ms);
    const Bytes job(100000, 0x33);
    EXPECT_EQ(
        errorOf([&] { channel->send(job); }),
        PrinterError::writeFailed("USB 批量写入失败（打印机已接收 32768/100000 字节）：打印机 "
                                  "0.5 秒内没有接收任何数据，IOReturn=0xE00002D6"));
    channel->close();
    std::lock_guard lock(usb_.mutex);
    // The cancelled third piece was never taken, and no piece was sent twice.
    EXPECT_EQ(usb_.received[0x01], Bytes(32768, 0x33)) << "nothing sent twice";
    EXPECT_GE(usb_.discards, 1);
}

// Waits for a pending IN request on 0x81, so that the unplug ends a read in flight.
TEST_F(LinuxUSBPlatformTest, UnplugEndsTheReadLoop) {
    auto channel = USBBulkTransport::open(*platform_, printerRecord());
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(usb_.mutex);
        return usb_.inSubmits[0x81] >= 1;
    }));
    usb_.unplug();
    EXPECT_TRUE(waitUntil([&] { return !channel->isReading(); }))
        << "no more reads after the device went away";
    // After the unplug every submit answers ENODEV, so a send fails as writeFailed.
    const auto error = errorOf([&] { channel->send({1}); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), PrinterError::Kind::writeFailed);
    channel->close();
}

// The 32-byte report size comes from the sysfs descriptor. The 40 bytes become two reports, bytes
// 1 to 32 and then bytes 33 to 40 followed by 24 zero bytes. Each is written with a 0 report ID in
// front, which makes 66 bytes in two writes.
TEST_F(LinuxUSBPlatformTest, HIDPrinterTakesReportsAndDeliversInput) {
    const std::vector<USBDeviceInfo> hid = USBHIDTransport::listDevices(*platform_);
    ASSERT_EQ(hid.size(), 1u);
    auto channel = USBHIDTransport::open(*platform_, hid[0]);
    EXPECT_EQ(channel->reportSize(), 32u) << "the largest output report of the sysfs descriptor";
    EXPECT_EQ(channel->displayName(), hid[0].displayName());

    Bytes job(40);
    for (std::size_t i = 0; i < job.size(); ++i) {
        job[i] = static_cast<std::uint8_t>(i + 1);
    }
    channel->send(job);
    {
        // hidraw takes each report with its ID in front, 0 for an unnumbered one; without it the
        // kernel would take the job's first byte for the ID.
        Bytes expected{0};
        expected.insert(expected.end(), job.begin(), job.begin() + 32);
        expected.push_back(0);
        expected.insert(expected.end(), job.begin() + 32, job.end());
        // Before the resize the expected bytes are 1 + 32 + 1 + 8 = 42; resizing to 66 pads the
        // second report with zeros.
        expected.resize(2 * 33, 0);
        std::lock_guard lock(hid_.mutex);
        EXPECT_EQ(hid_.writes, 2) << "two zero-padded 32-byte reports";
        EXPECT_EQ(hid_.written, expected);
    }

    std::mutex mutex;
    Bytes received;
    channel->setReceiveHandler([&](const Bytes& bytes) {
        std::lock_guard lock(mutex);
        received.insert(received.end(), bytes.begin(), bytes.end());
    });
    {
        std::lock_guard lock(hid_.mutex);
        hid_.input.push_back({0xA1, 0xB2, 0xC3});
    }
    // The queued report is read only once poll() sees input on the pty.
    wakeHIDReader();
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return received.size() >= 3;
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(received, (Bytes{0xA1, 0xB2, 0xC3}));
    }

    {
        std::lock_guard lock(hid_.mutex);
        hid_.unplugged = true;
    }
    // With the HID node unplugged, the first write fails with ENODEV, and the message counts 0 of
    // 1 byte.
    EXPECT_EQ(errorOf([&] { channel->send({1}); }),
              PrinterError::writeFailed(
                  "USB HID 写入失败（打印机已接收 0/1 字节），IOReturn=0xE00002C0"));
    channel->close();
}

// The sysfs descriptor is swapped for one whose input report would be 1 GiB. Listing still works,
// but open refuses the descriptor against the 16384-byte limit.
TEST_F(LinuxUSBPlatformTest, AHIDDescriptorWithAHugeReportIsRefused) {
    // 8-bit fields, 0x40000000 of them in one input report: 1 GiB.
    Bytes huge{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x97,
               0x00, 0x00, 0x00, 0x40, 0x09, 0x02, 0x81, 0x02, 0xC0};
    umockdev_testbed_set_attribute_binary(
        testbed_, "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.2/0003:0485:5741.0001",
        "report_descriptor", huge.data(), static_cast<gssize>(huge.size()));
    const std::vector<USBDeviceInfo> hid = USBHIDTransport::listDevices(*platform_);
    ASSERT_EQ(hid.size(), 1u);
    EXPECT_EQ(errorOf([&] { USBHIDTransport::open(*platform_, hid[0]); }),
              PrinterError::openFailed(
                  "USB HID 设备的输入报告过大：1073741824 字节，超过 16384 字节的上限"));
}

// An empty sysfs descriptor leaves the sizes to open. Open reads the node once and gets its
// 48-byte output reports.
TEST_F(LinuxUSBPlatformTest, HIDReportSizeComesFromTheNodeWhenSysfsHasNoDescriptor) {
    umockdev_testbed_set_attribute_binary(
        testbed_, "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.2/0003:0485:5741.0001",
        "report_descriptor", nullptr, 0);
    const std::vector<USBDeviceInfo> hid = USBHIDTransport::listDevices(*platform_);
    ASSERT_EQ(hid.size(), 1u);
    {
        std::lock_guard lock(hid_.mutex);
        EXPECT_EQ(hid_.descriptorRequests, 0) << "listing needs no report sizes";
    }
    auto channel = USBHIDTransport::open(*platform_, hid[0]);
    EXPECT_EQ(channel->reportSize(), 48u) << "read with HIDIOCGRDESC";
    std::lock_guard lock(hid_.mutex);
    EXPECT_EQ(hid_.descriptorRequests, 1) << "once for both report sizes";
}

// ---- A printer that is only a HID device --------------------------------------------------

/// A root hub, and on its port 4 a printer whose one interface is HID, with an interrupt OUT
/// endpoint: only output reports reach it.
class LinuxHIDOnlyPrinterTest : public testing::Test {
protected:
    // Only /dev/hidraw0 gets a handler; the USB nodes of the root hub and of the printer have
    // none.
    void SetUp() override {
        ASSERT_TRUE(preloaded) << "could not load libumockdev-preload.so.0";
        testbed_ = umockdev_testbed_new();
        ASSERT_TRUE(
            umockdev_testbed_attach_ioctl(testbed_, "/dev/hidraw0", hid_.handler(), nullptr));
        const std::string tree =
            "P: /devices/pci0000:00/0000:00:14.0/usb1\n"
            "N: bus/usb/001/001\n"
            "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n"
            "E: BUSNUM=001\nE: DEVNUM=001\nE: DEVNAME=/dev/bus/usb/001/001\n"
            "A: busnum=1\\n\nA: devnum=1\\n\nA: devpath=0\\n\nA: bConfigurationValue=1\\n\n"
            "A: idVendor=1d6b\\n\nA: idProduct=0002\\n\nA: product=xHCI Host Controller\\n\n"
            "H: descriptors=12010002090001406b1d0200060503020101"
            "09021900010100e000090400000109000000"
            "0705810304000c\n\n"
            "P: /devices/pci0000:00/0000:00:14.0/usb1/1-4\n"
            "N: bus/usb/001/004\n"
            "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n"
            "E: BUSNUM=001\nE: DEVNUM=004\nE: DEVNAME=/dev/bus/usb/001/004\n"
            "A: busnum=1\\n\nA: devnum=4\\n\nA: devpath=4\\n\nA: bConfigurationValue=1\\n\n"
            "A: idVendor=0416\\n\nA: idProduct=5011\\n\nA: product=HID Printer\\n\n"
            "H: descriptors=120100020000004016041150000101020001"
            "09022900010100c032090400000203000000092111010001221b00"
            "0705810340000a0705020340000a\n\n"
            "P: /devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0\n"
            "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: DRIVER=usbhid\n"
            "A: bInterfaceNumber=00\\n\nA: bInterfaceClass=03\\n\n\n"
            "P: /devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/0003:0416:5011.0002\n"
            "E: SUBSYSTEM=hid\nE: DRIVER=hid-generic\nE: HID_ID=0003:00000416:00005011\n"
            "E: HID_NAME=HID Printer\nE: HID_PHYS=usb-0000:00:14.0-4/input0\nE: HID_UNIQ=\n"
            "H: report_descriptor=" +
            withoutSpaces(DataUtils::hexString(reportDescriptor(64))) +
            "\n\n"
            "P: /devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/0003:0416:5011.0002/hidraw/"
            "hidraw0\n"
            "N: hidraw0\nE: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/hidraw0\n";
        ASSERT_TRUE(umockdev_testbed_add_from_string(testbed_, tree.c_str(), nullptr));
        platform_ = makeLinuxUSBPlatform();
    }

    void TearDown() override {
        platform_.reset();
        g_clear_object(&testbed_);
    }

    UMockdevTestbed* testbed_ = nullptr;
    FakeHIDPrinter hid_;
    std::unique_ptr<USBPlatform> platform_;
};

TEST_F(LinuxHIDOnlyPrinterTest, IsListedOnceAsHIDWithoutTheRootHub) {
    EXPECT_TRUE(USBBulkTransport::listDevices(*platform_).empty())
        << "neither the root hub nor a printer that takes only output reports";
    const std::vector<USBDeviceInfo> all = allUSBDevices(*platform_);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].kind, USBDeviceKind::hid);
    // Port 4 of bus 1 gives location 0x01400000.
    EXPECT_EQ(all[0].id(), "0416:5011:01400000");
}

TEST_F(LinuxHIDOnlyPrinterTest, SendTextReachesItThroughOutputReports) {
    // Runs the command-line interface against this platform, returns its output and status, and
    // expects nothing on the error stream.
    auto run = [&](const std::vector<std::string>& arguments, std::string& out) {
        std::ostringstream output;
        std::ostringstream errors;
        CommandLineEnvironment environment(output, errors);
        environment.channels.usbPlatform = platform_.get();
        const int status = CommandLineInterface::run(arguments, environment);
        out = output.str();
        EXPECT_EQ(errors.str(), "");
        return status;
    };
    std::string hexJob;
    // emit-text prints the job as hex; that job is what send-text must deliver.
    ASSERT_EQ(run({"emit-text", "--text", "abc"}, hexJob), 0);
    const Bytes job = DataUtils::hex(hexJob);

    std::string out;
    ASSERT_EQ(
        run({"send-text", "--transport", "usb", "--vid", "0416", "--pid", "5011", "--text", "abc"},
            out),
        0);
    EXPECT_EQ(out, "打印数据已提交\n");
    std::lock_guard lock(hid_.mutex);
    // Each write is a 0 report ID followed by 64 bytes, so the total is a multiple of 65.
    ASSERT_EQ(hid_.written.size() % 65, 0u) << "whole 64-byte reports, each with report ID 0";
    Bytes joined;
    for (std::size_t offset = 0; offset < hid_.written.size(); offset += 65) {
        EXPECT_EQ(hid_.written[offset], 0);
        joined.insert(joined.end(), hid_.written.begin() + static_cast<std::ptrdiff_t>(offset) + 1,
                      hid_.written.begin() + static_cast<std::ptrdiff_t>(offset) + 65);
    }
    // The last report may end in padding, so only the first job.size() bytes of the joined reports
    // are compared.
    ASSERT_GE(joined.size(), job.size());
    EXPECT_EQ(Bytes(joined.begin(), joined.begin() + static_cast<std::ptrdiff_t>(job.size())), job);
}

// ---- The channel contract on the system's USB and HID layers ------------------------------

/// Unplugged: the requests in flight end, and the device leaves sysfs.
void unplugPrinter(PrinterTestbed& bed) {
    // Ends the USB requests in flight, makes later HID calls fail, and removes the device from
    // sysfs.
    bed.usb.unplug(ENODEV);
    {
        std::lock_guard lock(bed.hid.mutex);
        bed.hid.unplugged = true;
    }
    umockdev_testbed_remove_device(bed.testbed, "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2");
}

// Drives the channel contract against the bulk printer, with its own PrinterTestbed. received
// waits for at least that many bytes on OUT endpoint 0x01. Stopping makes OUT requests stay
// pending until taking resumes or they are cancelled.
class UmockdevBulkRig : public ChannelContractSupport::USBRig {
public:
    std::unique_ptr<PrinterTransport> open(std::chrono::milliseconds stallLimit) {
        return USBBulkTransport::open(*bed_.platform,
                                      {vendor, product, productName, location, USBDeviceKind::bulk},
                                      stallLimit);
    }
    Bytes received(std::size_t atLeast) {
        return ChannelContractSupport::waitForBytes(atLeast, [this] {
            std::lock_guard lock(bed_.usb.mutex);
            return bed_.usb.received[0x01];
        });
    }
    bool receivedNothing() {
        std::this_thread::sleep_for(100ms);
        return received(0).empty();
    }
    void stopTaking() { setTaking(false); }
    void resumeTaking() { setTaking(true); }
    void goAway() { unplugPrinter(bed_); }

private:
    void setTaking(bool taking) {
        std::lock_guard lock(bed_.usb.mutex);
        bed_.usb.takesData = taking;
    }
    PrinterTestbed bed_;
};

// The same contract through hidraw, with its own PrinterTestbed; stopping makes every write time
// out.
class UmockdevHIDRig : public ChannelContractSupport::USBRig {
public:
    std::unique_ptr<PrinterTransport> open(std::chrono::milliseconds stallLimit) {
        return USBHIDTransport::open(
            *bed_.platform, USBHIDTransport::listDevices(*bed_.platform).at(0), stallLimit);
    }
    /// The reports without the report ID each write starts with.
    Bytes received(std::size_t atLeast) {
        return ChannelContractSupport::waitForBytes(atLeast, [this] {
            std::lock_guard lock(bed_.hid.mutex);
            Bytes reports;
            // Every write is a report ID byte followed by reportSize bytes, and this drops the ID
            // of each. With 66 bytes written, the reports are bytes 1 to 32 and 34 to 65. min
            // keeps a short last write within range.
            for (std::size_t at = 0; at < bed_.hid.written.size(); at += reportSize + 1) {
                const auto start = bed_.hid.written.begin() + static_cast<std::ptrdiff_t>(at) + 1;
                reports.insert(reports.end(), start,
                               start + static_cast<std::ptrdiff_t>(
                                           std::min(reportSize, bed_.hid.written.size() - at - 1)));
            }
            return reports;
        });
    }
    bool receivedNothing() {
        std::this_thread::sleep_for(100ms);
        return received(0).empty();
    }
    void stopTaking() { setTaking(false); }
    void resumeTaking() { setTaking(true); }
    void goAway() { unplugPrinter(bed_); }

private:
    // Matches the 32-byte output reports of sysfsReportDescriptor, which the channel uses.
    static constexpr std::size_t reportSize = 32; // the sysfs report descriptor's
    void setTaking(bool taking) {
        std::lock_guard lock(bed_.hid.mutex);
        bed_.hid.takesReports = taking;
    }
    PrinterTestbed bed_;
};

using UmockdevRigs = testing::Types<UmockdevBulkRig, UmockdevHIDRig>;
// Runs every ChannelContract test once with each rig.
INSTANTIATE_TYPED_TEST_SUITE_P(Umockdev, ChannelContract, UmockdevRigs);

} // namespace
