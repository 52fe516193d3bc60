// CommandLineInterface::run on any argument list, with the hardware behind test doubles: USB
// printers on the simulated bus, a serial port list of its own, lp and lpstat paths that do not
// exist, and every path an option names kept inside a private folder. Whatever the arguments,
// a run ends with status 0 (or 2 from status; a preview lists its findings), or with status 1
// and exactly one error line in valid UTF-8, after at most a warning line per unread option.
// Network printers are always a closed port on loopback; the virtual printer listens on a free
// loopback port (or a pseudo-terminal) and is stopped as soon as it would serve.

#include "CommandLineInterface.h"
#include "PreviewFile.h"
#include "QtPictures.h"
#include "RawPrinterServer.h"
#include "SimulatedUSB.h"
#include "Utf8.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct PrivateFolder {
    PrivateFolder() {
        if (::mkdtemp(path.data()) == nullptr) {
            std::abort();
        }
        // No scheduler answers here: system printing finds no queue.
        ::setenv("CUPS_SERVER", (path + "/no-cups.sock").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    ~PrivateFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path = "/tmp/qz-cli-fuzz-XXXXXX";
};

const std::string& folder() {
    static const PrivateFolder privateFolder;
    return privateFolder.path;
}

/// A file name inside the private folder made of the value's bytes (a "/" becomes "_"; "." and
/// ".." get a "_" in front).
std::string insideFolder(std::string value) {
    for (char& c : value) {
        c = c == '/' ? '_' : c;
    }
    if (value == "." || value == "..") {
        value = "_" + value; // the folder itself or the one above: a folder virtual would use
    }
    return folder() + "/" + value;
}

/// Arguments split at zero bytes; values of options that name machine paths are redirected.
std::vector<std::string> argumentsOf(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(std::move(current));
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    arguments.push_back(std::move(current));
    for (std::size_t i = 1; i + 1 < arguments.size(); i += 2) {
        const std::string& name = arguments[i];
        std::string& value = arguments[i + 1];
        if (name == "--port") {
            value = folder() + "/no-such-port"; // never a real serial device
        } else if (name == "--host") {
            value = "127.0.0.1:1"; // never a name to resolve nor a host off this machine
        } else if (name == "--output" || name == "--file") {
            value = insideFolder(value);
        } else if (name == "--listen" && value != "pty") {
            value = "127.0.0.1:0"; // never a port another program uses
        }
    }
    if (arguments.front() == "virtual") {
        arguments.insert(arguments.begin() + 1, {"--listen", "127.0.0.1:0"});
    }
    return arguments;
}

void expect(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> arguments = argumentsOf(data, size);

    // Both printers answer status requests at once, as ready printers.
    const auto ready = [](const Bytes& written) {
        return written.size() == 3 && written[0] == 0x10 && written[1] == 0x04 ? Bytes{0x12}
                                                                               : Bytes{};
    };
    SimulatedUSBBus bus;
    bus.add(SimulatedUSBDevice::printer(0x0485, 0x5741, 0x01100000))->answer = ready;
    bus.add(SimulatedHIDDevice::printer(0x0485, 0x5742, 0x01200000))->answer = ready;
    std::ostringstream out;
    std::ostringstream err;
    CommandLineEnvironment environment(out, err);
    environment.channels.usbPlatform = &bus;
    environment.channels.lpPath = folder() + "/no-lp";
    environment.channels.lpstatPath = folder() + "/no-lpstat";
    environment.channels.listSerialPorts = [] { return std::vector<std::string>{"/dev/ttyFUZZ0"}; };
    // What the Qt helper gives the command line, in this process (system printing stays out:
    // it would reach the machine's print service).
    static QtPictureFormats qtPictures;
    environment.otherPictures = &qtPictures;
    environment.drawPreview = &PreviewFile::write;
    environment.virtualPrinterServing = [](RawPrinterServer& server) { server.requestStop(); };

    const int status = CommandLineInterface::run(arguments, environment);
    // Warnings about options no command reads come first, one valid line each.
    std::string errors = err.str();
    while (errors.starts_with("警告：")) {
        const std::size_t end = errors.find('\n');
        expect(end != std::string::npos);
        expect(Utf8::isValid(errors.substr(0, end)));
        errors.erase(0, end + 1);
    }
    if (status == 0 || status == 2) { // 2: status found the printer unable to print
        // Only a preview says more: one valid line for each finding, then how many more there are.
        while (!errors.empty() && arguments.front() == "preview") {
            const std::size_t end = errors.find('\n');
            expect(end != std::string::npos);
            const std::string line = errors.substr(0, end);
            expect(line.starts_with("?") || line.starts_with("另有 "));
            expect(Utf8::isValid(line));
            errors.erase(0, end + 1);
        }
        expect(errors.empty());
    } else {
        expect(status == 1);
        expect(errors.starts_with("错误：") && errors.ends_with('\n'));
        expect(errors.find('\n') == errors.size() - 1);
        expect(Utf8::isValid(errors));
    }
    return 0;
}
