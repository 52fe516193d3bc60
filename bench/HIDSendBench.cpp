// A 1000-report job through USBHIDTransport against a bare hidapi writer, both on the same
// emulated HID printer (umockdev under the real hidapi and hidraw calls). The emulation needs
// libumockdev-preload.so.0 from the start, so the benchmark runs a worker copy of this program
// with it preloaded; the worker prints one line per round and the benchmark reports medians.

#include "LinuxUSBPlatform.h"
#include "Median.h"
#include "USBHIDTransport.h"

#include <benchmark/benchmark.h>
#include <hidapi/hidapi.h>
#include <linux/ioctl.h> // before hidraw.h, which uses its macros

#include <linux/hidraw.h>
#include <umockdev.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Copied into the worker's environment, minus any LD_PRELOAD entry.
extern char** environ;

namespace {

// The job is 1000 × 64 = 64000 bytes, sent as 1000 reports of 64 bytes each.
constexpr int reports = 1000;
constexpr int reportSize = 64;
// Each worker run prints 7 lines, one per round, and the medians are taken over them.
constexpr int rounds = 7;
// Present only in the worker's environment; its presence alone makes a process act as the worker.
const char* const workerVariable = "QZ_BENCH_HID_WORKER";

/// 8-byte input and 64-byte output reports, no report IDs.
const unsigned char reportDescriptor[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00,
                                          0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x08, 0x09, 0x02,
                                          0x81, 0x02, 0x95, 0x40, 0x09, 0x03, 0x91, 0x02, 0xC0};

// Answers the two hidraw queries for the report descriptor, first its size and then its contents,
// from reportDescriptor. Any other request gets FALSE and is left unanswered here. On both
// answered branches the resolved buffer is released and the call is completed with result 0.
gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* data = nullptr;
    if (request == HIDIOCGRDESCSIZE) {
        data = umockdev_ioctl_data_resolve(arg, 0, sizeof(int), nullptr);
        const int size = sizeof reportDescriptor;
        std::memcpy(data->data, &size, sizeof size);
    } else if (request == HIDIOCGRDESC) {
        data = umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), nullptr);
        auto* descriptor = reinterpret_cast<hidraw_report_descriptor*>(data->data);
        descriptor->size = sizeof reportDescriptor;
        std::memcpy(descriptor->value, reportDescriptor, sizeof reportDescriptor);
    } else {
        return FALSE;
    }
    g_object_unref(data);
    umockdev_ioctl_client_complete(client, 0, 0);
    return TRUE;
}

// Accepts every write in full by completing it with the byte count asked for, so neither writer
// ever sees a short or failed write.
gboolean onWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    umockdev_ioctl_client_complete(client, static_cast<glong>(arg->data_len), 0);
    return TRUE;
}

// No input report is ever ready: each read ends with EAGAIN, so a reader polling the node never
// gets data.
gboolean onRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
    umockdev_ioctl_client_complete(client, -1, EAGAIN);
    return TRUE;
}

double seconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

/// Runs in the worker: sets up the printer, then times both writers `rounds` times.
int runWorker() {
    UMockdevTestbed* testbed = umockdev_testbed_new();
    UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", reinterpret_cast<GCallback>(&onIoctl), nullptr);
    g_signal_connect(handler, "handle-write", reinterpret_cast<GCallback>(&onWrite), nullptr);
    g_signal_connect(handler, "handle-read", reinterpret_cast<GCallback>(&onRead), nullptr);
    if (!umockdev_testbed_attach_ioctl(testbed, "/dev/hidraw0", handler, nullptr)) {
        return 1;
    }
    std::string descriptorHex;
    // Each byte becomes two lowercase hex digits; for example, 0x0A gives "0a". text holds the two
    // digits plus snprintf's terminating zero.
    for (unsigned char byte : reportDescriptor) {
        char text[3];
        std::snprintf(text, sizeof text, "%02x", byte);
        descriptorHex += text;
    }
    // The tree holds one USB device, its HID-class interface (class 03) bound to usbhid, the HID
    // node with the descriptor as hex, and its hidraw0 node. In umockdev's record format, P: is
    // the sysfs path, E: a property, A: an attribute, H: a binary attribute in hex, and N: the
    // device node.
    const std::string tree =
        "P: /devices/pci0000:00/0000:00:14.0/usb1/1-2\n"
        "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n"
        "E: BUSNUM=001\nE: DEVNUM=002\n"
        "A: busnum=1\\n\nA: devnum=2\\n\nA: devpath=2\\n\nA: idVendor=0416\\n\n"
        "A: idProduct=5011\\n\nA: product=HID Printer\\n\n\n"
        "P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0\n"
        "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: DRIVER=usbhid\n"
        "A: bInterfaceNumber=00\\n\nA: bInterfaceClass=03\\n\n\n"
        "P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:0416:5011.0001\n"
        "E: SUBSYSTEM=hid\nE: DRIVER=hid-generic\nE: HID_ID=0003:00000416:00005011\n"
        "E: HID_NAME=HID Printer\nE: HID_PHYS=usb-0000:00:14.0-2/input0\nE: HID_UNIQ=\n"
        "H: report_descriptor=" +
        descriptorHex +
        "\n\n"
        "P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:0416:5011.0001/hidraw/hidraw0\n"
        "N: hidraw0\nE: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/hidraw0\n";
    if (!umockdev_testbed_add_from_string(testbed, tree.c_str(), nullptr)) {
        return 1;
    }

    // Enumeration uses the Linux platform over the emulated tree and must find exactly this one
    // device; hid_init is called only after that check passes.
    std::unique_ptr<USBPlatform> platform = makeLinuxUSBPlatform();
    const std::vector<USBDeviceInfo> devices = USBHIDTransport::listDevices(*platform);
    if (devices.size() != 1 || hid_init() != 0) {
        return 1;
    }
    const Bytes job(static_cast<std::size_t>(reports) * reportSize, 0x5A);
    // 65 bytes: hidapi takes the report number as the first byte, 0 for a device without report
    // IDs, followed by the 64 report bytes. A full write returns 65.
    unsigned char report[reportSize + 1] = {0}; // report ID 0, then the report
    std::memset(report + 1, 0x5A, reportSize);
    for (int round = 0; round < rounds; ++round) {
        // Each round opens a fresh bare handle and closes it before the channel opens, so only one
        // writer has the node open while it is timed.
        hid_device* bare = hid_open_path("/dev/hidraw0");
        if (bare == nullptr) {
            return 1;
        }
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < reports; ++i) {
            if (hid_write(bare, report, sizeof report) != static_cast<int>(sizeof report)) {
                return 1;
            }
        }
        const double bareSeconds = seconds(std::chrono::steady_clock::now() - start);
        hid_close(bare);

        // The channel with its reader running, as a holder has it.
        auto channel = USBHIDTransport::open(*platform, devices[0]);
        // Opening the channel is left outside the timed span; only sending the whole job is
        // measured.
        start = std::chrono::steady_clock::now();
        channel->send(job);
        const double channelSeconds = seconds(std::chrono::steady_clock::now() - start);
        // The channel is destroyed after its time is taken, so teardown is not counted.
        channel.reset();
        // Channel time comes first, then bare time; hidSend1000Reports reads the two numbers in
        // this order.
        std::printf("%.6f %.6f\n", channelSeconds, bareSeconds);
    }
    // hidapi and the GLib objects are released only after all rounds are done.
    hid_exit();
    g_object_unref(handler);
    g_object_unref(testbed);
    return 0;
}

/// The worker is this program started again with the variable set.
const bool isWorker = [] {
    // In the parent the variable is absent and this yields false, so only a process started with
    // it set runs the worker.
    if (std::getenv(workerVariable) == nullptr) {
        return false;
    }
    int status = 1;
    try {
        status = runWorker();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    std::fflush(stdout);
    // _Exit ends the worker without static destructors or exit handlers, so stdout is flushed by
    // hand first; otherwise the printed lines could stay in the buffer.
    std::_Exit(status);
}();

void hidSend1000Reports(benchmark::State& state) {
    std::vector<double> channel;
    std::vector<double> bare;
    for (auto _ : state) {
        int output[2];
        // The worker's stdout feeds this pipe: output[0] is the parent's read end and output[1]
        // the write end.
        if (::pipe(output) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        std::vector<std::string> variables;
        // Any LD_PRELOAD already set is dropped, so the worker gets exactly one, naming the
        // umockdev preload library.
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::strncmp(*entry, "LD_PRELOAD=", 11) != 0) {
                variables.emplace_back(*entry);
            }
        }
        variables.emplace_back("LD_PRELOAD=libumockdev-preload.so.0");
        variables.emplace_back(std::string(workerVariable) + "=1");
        std::vector<char*> envp;
        for (std::string& variable : variables) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        // /proc/self/exe is this program's own binary, so the worker is the same benchmark
        // executable.
        char program[] = "/proc/self/exe";
        char* argv[] = {program, nullptr};
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        std::string text;
        char buffer[4096];
        // The parent closed its write end above, so reading stops at end of file once the worker
        // exits. If the spawn failed, the read ends at once and the check below reports it.
        for (ssize_t count; (count = ::read(output[0], buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(output[0]);
        int status = 1;
        // The output is used only if the spawn succeeded and the worker exited normally with
        // status 0.
        if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("the HID worker failed");
            return;
        }
        double channelSeconds = 0;
        double bareSeconds = 0;
        const char* line = text.c_str();
        // Each pass reads one line from its start. Parsing stops at the first line without two
        // numbers, such as the empty text after the last newline.
        while (std::sscanf(line, "%lf %lf", &channelSeconds, &bareSeconds) == 2) {
            channel.push_back(channelSeconds);
            bare.push_back(bareSeconds);
            line = std::strchr(line, '\n');
            if (line == nullptr) {
                break;
            }
            ++line;
        }
    }
    if (channel.empty()) {
        state.SkipWithError("no rounds");
        return;
    }
    state.counters["channel_s"] = median(channel);
    state.counters["bare_hidapi_s"] = median(bare);
    // A value above 1 means USBHIDTransport took longer than bare hidapi; for example, 0.30 s
    // against 0.25 s gives 1.2.
    state.counters["ratio"] = median(channel) / median(bare);
}

// One iteration, because the worker already runs 7 rounds; real time is used because the work
// happens in another process.
BENCHMARK(hidSend1000Reports)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
