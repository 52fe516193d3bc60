#include "CommandLineInterface.h"

#include "DataUtils.h"
#include "DeviceCatalogue.h"
#include "NormalPrint.h"
#include "PreviewCommand.h"
#include "PrintJobs.h"
#include "PrinterError.h"
#include "SerialPortTransport.h"
#include "SystemDocumentPrinter.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

const char* const CommandLineInterface::usageText =
    "QZ Printer macOS\n"
    "\n"
    "无参数启动图形界面。命令行用法：\n"
    "  qz-printer list\n"
    "  qz-printer emit-text [--text 文本] [--label true] [--cpcl true] [--receipt false] "
    "[--output 文件]\n"
    "  qz-printer emit-image --file 图片 [--width 384] [--output 文件]\n"
    "  qz-printer send-text --transport serial --port /dev/cu.usbserial --baud 115200 [--text "
    "文本]\n"
    "  qz-printer send-text --transport usb --vid 0485 --pid 5741 [--text 文本]\n"
    "  qz-printer send-text --transport cups --printer 打印机名 [--text 文本]\n"
    "  qz-printer send-image --file 图片 --transport cups --printer 打印机名\n"
    "  qz-printer send-hex --hex \"12 54\" --transport cups --printer 打印机名\n"
    "  qz-printer self-test --transport cups --printer 打印机名\n"
    "  qz-printer read-serial --port /dev/cu.usbserial [--baud 115200]\n"
    "  qz-printer system-print --printer 打印机名 [--text 文本]\n"
    "  qz-printer preview [--text 文本 ... | --file 图片 [--width 384] | --hex 十六进制 | --input "
    "文件] [--paper-width 384] --output 图片.png";

const char* const CommandLineInterface::defaultText =
    "QZ Printer macOS\n串口 / USB HID / CUPS\n系统打印测试";

namespace CommandLineInterface {
namespace {

/// A failed --output write: the system's own error, not a PrinterError.
class FileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string option(const Options& options, const std::string& name, const std::string& fallback) {
    auto found = options.find(name);
    return found == options.end() ? fallback : found->second;
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool ok = file != nullptr;
    if (ok && !bytes.empty()) {
        ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    int savedErrno = errno;
    if (file != nullptr && std::fclose(file) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        throw FileWriteError("无法写入文件 " + path + "：" + std::strerror(savedErrno));
    }
}

void emit(const Bytes& bytes, const Options& options, std::ostream& out) {
    auto output = options.find("output");
    if (output == options.end()) {
        out << DataUtils::hexString(bytes) << '\n';
        return;
    }
    writeFile(output->second, bytes);
    const std::size_t shown = std::min<std::size_t>(bytes.size(), 256);
    out << "已写入 " << bytes.size() << " 字节：" << output->second << '\n'
        << DataUtils::hexString(bytes.data(), shown) << (bytes.size() > 256 ? " ..." : "") << '\n';
}

std::string selectedPrinter(const Options& options, const CommandLineEnvironment& environment) {
    auto printer = options.find("printer");
    if (printer != options.end()) {
        return printer->second;
    }
    if (auto name = DeviceCatalogue::defaultPrinterName(environment)) {
        return *name;
    }
    if (!CUPSClient::isSchedulerRunning(environment.lpstatPath)) {
        throw PrinterError::commandFailed("无法连接 CUPS 调度程序，请确认打印服务正在运行");
    }
    throw PrinterError::invalidArgument("没有默认打印机，请指定 --printer");
}

SerialChannel serialChannel(const Options& options) {
    std::string port = required(options, "port");
    return {std::move(port), integer(option(options, "baud", "115200"), "baud")};
}

/// The channel the options name, read in the order the messages promise: kind, then its own
/// options (for usb the vendor ID before the product ID).
ChannelDescription channelDescription(const Options& options,
                                      const CommandLineEnvironment& environment) {
    const std::string kind = option(options, "transport", "cups");
    if (kind == "serial") {
        return serialChannel(options);
    }
    if (kind == "usb") {
        const std::int64_t vendor = hexInteger(required(options, "vid"), "vid");
        const std::int64_t product = hexInteger(required(options, "pid"), "pid");
        if (auto device = DeviceCatalogue::findUSBDevice(environment, vendor, product)) {
            return USBChannel{std::move(*device)};
        }
        throw PrinterError::deviceNotFound("找不到指定 USB 设备");
    }
    if (kind == "cups") {
        return CUPSChannel{selectedPrinter(options, environment)};
    }
    throw PrinterError::invalidArgument("--transport 仅支持 serial、usb 或 cups");
}

/// Opens the channel first, so a wrong channel option is reported before a wrong job option.
void sendJob(const Options& options, CommandLineEnvironment& environment,
             const std::function<Bytes()>& buildJob, const char* successLine) {
    std::unique_ptr<PrinterTransport> channel =
        openChannel(channelDescription(options, environment), environment);
    channel->send(buildJob());
    channel->close();
    environment.out << successLine << '\n';
}

bool isExecutableFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

void listDevices(CommandLineEnvironment& environment) {
    std::ostream& out = environment.out;
    out << "本机工具：\n";
    for (const std::string& tool : environment.tools) {
        out << "  " << (isExecutableFile(tool) ? "可用" : "缺失") << "  " << tool << '\n';
    }

    out << "\n串口：\n";
    const std::vector<std::string> ports = DeviceCatalogue::serialPorts(environment);
    for (const std::string& port : ports) {
        out << "  " << port << '\n';
    }
    if (ports.empty()) {
        out << "  无\n";
    }

    out << "\nUSB 设备：\n";
    const std::vector<USBDeviceInfo> devices = DeviceCatalogue::usbDevices(environment);
    for (const USBDeviceInfo& device : devices) {
        out << "  " << device.displayName() << " [" << device.id() << "]\n";
    }
    if (devices.empty()) {
        out << "  无\n";
    }

    out << "\nCUPS 打印机：\n";
    out.flush();
    const std::vector<SystemPrinter> printers = DeviceCatalogue::printers(environment);
    for (const SystemPrinter& printer : printers) {
        out << "  " << printer.name << (printer.isDefault ? "（默认）" : "")
            << (printer.isEnabled ? "" : "（已停用）") << '\n';
    }
    if (printers.empty()) {
        out << "  无\n";
    }
}

void runCommand(const std::string& command, const Options& options,
                CommandLineEnvironment& environment) {
    std::ostream& out = environment.out;
    if (command == "list" || command == "doctor") {
        listDevices(environment);
    } else if (command == "emit-text") {
        emit(text(options), options, out);
    } else if (command == "emit-image") {
        emit(image(options), options, out);
    } else if (command == "send-text") {
        sendJob(
            options, environment, [&] { return text(options); }, "打印数据已提交");
    } else if (command == "send-image") {
        sendJob(
            options, environment, [&] { return image(options); }, "图片数据已提交");
    } else if (command == "send-hex") {
        auto hex = options.find("hex");
        if (hex == options.end()) {
            throw PrinterError::invalidArgument("send-hex 需要 --hex");
        }
        sendJob(
            options, environment, [&] { return DataUtils::hex(hex->second); },
            "十六进制数据已提交");
    } else if (command == "self-test") {
        sendJob(
            options, environment, [] { return NormalPrint::selfTest; }, "自测页指令已提交");
    } else if (command == "read-serial") {
        const std::unique_ptr<SerialPortTransport> channel =
            openSerialChannel(serialChannel(options));
        const Bytes received = channel->readAvailable();
        channel->close();
        out << DataUtils::hexString(received) << '\n';
    } else if (command == "preview") {
        PreviewCommand::run(options, environment);
    } else if (command == "system-print") {
        const std::string printer = selectedPrinter(options, environment);
        SystemDocumentPrinter::print(option(options, "text", defaultText), printer);
        out << "系统打印任务已提交\n";
    } else {
        throw PrinterError::invalidArgument("未知命令：" + command);
    }
}

} // namespace

int run(const std::vector<std::string>& arguments, CommandLineEnvironment& environment) {
    if (arguments.empty() || arguments.front() == "help" || arguments.front() == "--help") {
        environment.out << usageText << '\n';
        environment.out.flush();
        return 0;
    }
    try {
        const Options options =
            parseOptions(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
        runCommand(arguments.front(), options, environment);
        environment.out.flush();
        return 0;
    } catch (const PrinterError& error) {
        environment.out.flush();
        environment.err << "错误：" << error.errorDescription() << '\n';
    } catch (const std::exception& error) {
        environment.out.flush();
        environment.err << "错误：" << error.what() << '\n';
    }
    environment.err.flush();
    return 1;
}

Options parseOptions(const std::vector<std::string>& arguments) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string& name = arguments[i];
        if (!name.starts_with("--")) {
            throw PrinterError::invalidArgument("无法识别参数：" + name);
        }
        if (i + 1 >= arguments.size()) {
            throw PrinterError::invalidArgument("参数缺少值：" + name);
        }
        options[name.substr(2)] = arguments[i + 1];
    }
    return options;
}

std::string required(const Options& options, const std::string& name) {
    auto found = options.find(name);
    if (found == options.end() || found->second.empty()) {
        throw PrinterError::invalidArgument("缺少参数 --" + name);
    }
    return found->second;
}

std::int64_t integer(const std::string& value, const std::string& name) {
    std::string_view digits(value);
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
        if (digits.starts_with('-')) {
            digits = {};
        }
    }
    std::int64_t result = 0;
    const char* end = digits.data() + digits.size();
    auto [stop, error] = std::from_chars(digits.data(), end, result);
    if (digits.empty() || error != std::errc() || stop != end) {
        throw PrinterError::invalidArgument("--" + name + " 必须是整数");
    }
    return result;
}

std::int64_t hexInteger(const std::string& value, const std::string& name) {
    std::string_view digits(value);
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        digits.remove_prefix(2);
    }
    bool negative = false;
    if (digits.starts_with('+') || digits.starts_with('-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    std::uint64_t result = 0;
    const char* end = digits.data() + digits.size();
    auto [stop, error] = std::from_chars(digits.data(), end, result, 16);
    // from_chars would take a sign of its own; only plain digits may follow ours.
    const bool plainDigits =
        !digits.empty() && std::isxdigit(static_cast<unsigned char>(digits.front()));
    if (!plainDigits || error != std::errc() || stop != end || result > 0xFFFF ||
        (negative && result != 0)) {
        throw PrinterError::invalidArgument("--" + name + " 必须是 16 位十六进制数");
    }
    return static_cast<std::int64_t>(result);
}

Bytes text(const Options& options) {
    using PrintJobs::TextJobKind;
    TextJobKind kind = TextJobKind::receipt;
    if (option(options, "cpcl", "") == "true") {
        kind = TextJobKind::cpcl;
    } else if (option(options, "label", "") == "true") {
        kind = TextJobKind::label;
    } else if (option(options, "receipt", "") == "false") {
        kind = TextJobKind::plainText;
    }
    return PrintJobs::textJob(kind, option(options, "text", defaultText));
}

Bytes image(const Options& options) {
    const std::string path = required(options, "file");
    const QImage picture = PrintJobs::loadImage(path);
    // The width is read only once the picture loaded: a missing file is the first complaint.
    const std::int64_t width = integer(option(options, "width", "384"), "width");
    return PrintJobs::imageJob(picture, width);
}

} // namespace CommandLineInterface
