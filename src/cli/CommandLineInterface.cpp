/*
 * Runs the command-line program. run handles help and version itself. For any other command it
 * parses the remaining words as "--name value" pairs, warns about option names no command reads
 * and may replace "--text -" with standard input. runCommand then dispatches on the command word.
 * The send commands share sendJob: it opens the channel from --to or --transport, builds the job,
 * appends any drawer kick, sends it and marks the environment as delivered. A PrinterError or
 * other std::exception from any step becomes one "错误：" line on standard error and exit status 1.
 * Standard output is always flushed last, and a failed flush is reported only when the command
 * itself did not fail.
 */
#include "CommandLineInterface.h"

#include "ChannelAddress.h"
#include "DataUtils.h"
#include "DeviceCatalogue.h"
#include "FileWriting.h"
#include "InputReading.h"
#include "NormalPrint.h"
#include "PictureJob.h"
#include "PreviewCommand.h"
#include "PrintJobs.h"
#include "PrinterError.h"
#include "PrinterSettingsCommands.h"
#include "ReceiptDocument.h"
#include "SerialPortTransport.h"
#include "StatusQuery.h"
#include "Utf8.h"
#include "VirtualCommand.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

// Printed for "help", "--help" and "-h", and for an empty argument list, which run treats as
// "help".
const char* const CommandLineInterface::usageText =
    "QZ Printer macOS\n"
    "\n"
    "无参数启动图形界面。命令行用法：\n"
    "  qz-printer list\n"
    "  qz-printer emit-text [--text 文本] [--label true] [--cpcl true] [--receipt false] "
    "[--output 文件]\n"
    "  qz-printer emit-image --file 图片 [--width 384] [--output 文件]\n"
    "  qz-printer emit-image --file - [--dither threshold|floyd-steinberg|atkinson] [--output -]\n"
    "  qz-printer send-text --transport serial --port /dev/cu.usbserial --baud 115200 [--text "
    "文本]\n"
    "  qz-printer send-text --transport usb --vid 0485 --pid 5741 [--text 文本]\n"
    "  qz-printer send-text --transport cups --printer 打印机名 [--text 文本]\n"
    "  qz-printer send-text --transport network --host 192.168.1.50[:9100] [--text 文本]\n"
    "  qz-printer send-text --to usb:0485:5741@01200000 [--text 文本]   （地址见 qz-printer "
    "list）\n"
    "  qz-printer send-image --file 图片 --transport cups --printer 打印机名\n"
    "  qz-printer send-hex --hex \"12 54\" --transport cups --printer 打印机名\n"
    "  qz-printer self-test --transport cups --printer 打印机名\n"
    "  qz-printer read-serial --port /dev/cu.usbserial [--baud 115200]\n"
    "  qz-printer emit-doc --doc 小票.receipt [--paper-width 384|576] [--output 文件]\n"
    "  qz-printer send-doc --doc 小票.receipt --to tcp:192.168.1.50 [--paper-width 576] "
    "[--drawer 2|5]\n"
    "  qz-printer status --transport network --host 192.168.1.50 [--json true]\n"
    "  qz-printer system-print --printer 打印机名 [--text 文本]\n"
    "  qz-printer preview [--text 文本 ... | --file 图片 [--width 384] | --hex 十六进制 | --input "
    "文件 | --doc 小票.receipt] [--paper-width 384] --output 图片.png\n"
    "  qz-printer virtual [--listen 127.0.0.1:9100|pty] --output 文件夹 [--status "
    "ready|paper-near-end|paper-out|cover-open|offline] [--paper-width 384|576] [--idle-limit "
    "10]\n"
    "  qz-printer serve [--listen localhost:8631] [--state 目录] [--printer 通道地址 --name 名称 "
    "[--paper-width 384|576]] [--dns-sd false]   （IPP Everywhere 打印服务）\n"
    "  发送命令都可加 --drawer 2|5：打印后打开接在该引脚的钱箱";

// The version macro is joined to the literal at compile time by string-literal concatenation.
const char* const CommandLineInterface::versionText = "qz-printer " QZ_PRINTER_VERSION;

// Only a command word in this list gets warnings about unknown options, so a command added to
// runCommand belongs here too.
const std::vector<std::string> CommandLineInterface::commandWords = {
    "list",     "doctor",    "emit-text",   "emit-image", "send-text",    "send-image",
    "send-hex", "self-test", "read-serial", "status",     "system-print", "preview",
    "emit-doc", "send-doc",  "serve",       "virtual"};

// Option names without their "--". warnAboutUnknownOptions warns about any other name, so an
// option a command reads but that is missing here would still work yet draw a warning.
const std::vector<std::string> CommandLineInterface::optionNames = {
    "text",   "label",     "cpcl",  "receipt", "output",      "file",   "width",
    "dither", "transport", "port",  "baud",    "vid",         "pid",    "printer",
    "hex",    "host",      "json",  "input",   "paper-width", "to",     "doc",
    "drawer", "listen",    "state", "name",    "dns-sd",      "status", "idle-limit"};

// The text that emit-text, send-text and system-print use when --text is absent.
const char* const CommandLineInterface::defaultText =
    "QZ Printer macOS\n串口 / USB HID / CUPS\n系统打印测试";

namespace CommandLineInterface {
namespace {

// Each Phrase holds a Chinese and an English wording; {0} is filled from the list given to Wording
// beside it.
constexpr Phrase addressOrTransport{"--to 与 --transport 只能选一个",
                                    "Give either --to or --transport, not both"};
constexpr Phrase usbDeviceNotFound{"找不到指定 USB 设备", "The given USB device cannot be found"};
constexpr Phrase statusNeedsAPrinterChannel{
    "CUPS 队列不能回传打印机状态，请用 --to 或 --transport 选择串口（serial）、USB（usb）或网络"
    "（network）打印机",
    "A CUPS queue cannot report the printer's status; choose a serial, USB or network printer "
    "with --to or --transport"};
constexpr Phrase unknownTransport{"--transport 仅支持 serial、usb、cups 或 network",
                                  "--transport takes only serial, usb, cups or network"};
constexpr Phrase readSerialNeedsPort{
    "read-serial 只读取串口：--to 应为 serial:设备路径",
    "read-serial reads only serial ports: --to must be serial:DEVICE-PATH"};
constexpr Phrase sendHexNeedsHex{"send-hex 需要 --hex", "send-hex needs --hex"};
constexpr Phrase systemPrintNeedsQt{"系统打印需要图形库，本程序不含此部分",
                                    "System printing needs the graphics library, which this "
                                    "program does not include"};
constexpr Phrase serveNeedsItsProgram{"打印服务由 qz-printer-serve 提供，本程序不含此部分",
                                      "The print service is qz-printer-serve's; this program "
                                      "does not include it"};
constexpr Phrase unknownCommand{"未知命令：{0}", "Unknown command: {0}"};
constexpr Phrase unknownArgument{"无法识别参数：{0}", "Unrecognised argument: {0}"};
constexpr Phrase valueMissing{"参数缺少值：{0}", "No value given for {0}"};
constexpr Phrase optionMissing{"缺少参数 --{0}", "Missing option --{0}"};
constexpr Phrase notWholeNumber{"--{0} 必须是整数", "--{0} must be a whole number"};
constexpr Phrase notSixteenBitHex{"--{0} 必须是 16 位十六进制数",
                                  "--{0} must be a 16-bit hexadecimal number"};
constexpr Phrase documentPaperWidth{"--paper-width 只能是 384 或 576",
                                    "--paper-width must be 384 or 576"};
constexpr Phrase drawerPin{"--drawer 只能是 2 或 5", "--drawer must be 2 or 5"};
constexpr Phrase unknownDither{"--dither 仅支持 threshold、floyd-steinberg 或 atkinson",
                               "--dither takes only threshold, floyd-steinberg or atkinson"};

/// The text as one terminal line of valid UTF-8: bytes that are not UTF-8 and control
/// characters (line breaks included; tabs stay) are shown as \xFF escapes. Arguments and file
/// names end up in messages with whatever bytes they hold.
std::string printableLine(std::string_view text) {
    // Index is a nibble: the high half of the byte picks the first digit and the low half the
    // second, so a line feed (0x0A) becomes "\x0A".
    static const char digits[] = "0123456789ABCDEF";
    auto escape = [](std::string& out, unsigned char byte) {
        out += "\\x";
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    };
    std::string out;
    // The input size is only a lower bound: each escaped byte grows to four characters.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        // Tab stays as it is. Every other byte below 0x20 and DEL are treated as control
        // characters and escaped.
        const bool control = (byte < 0x20 && byte != '\t') || byte == 0x7F;
        // A length of 0 marks a byte that starts no valid UTF-8 sequence here. Such a byte, like a
        // control character, is escaped alone, and scanning resumes at the next byte.
        const std::size_t length = control ? 0 : Utf8::sequenceLength(text, pos);
        if (length == 0) {
            escape(out, byte);
            ++pos;
        } else {
            out.append(text, pos, length);
            pos += length;
        }
    }
    return out;
}

/// Flushes standard output; what never arrived there (a full disk, a closed descriptor) is a
/// failure like any other, described here. After a delivered job it says so: the job must not
/// be sent again.
std::optional<std::string> flushFailure(std::ostream& out, bool delivered) {
    // Cleared first, so an errno left over from earlier work is not reported as the reason for
    // this flush.
    errno = 0;
    out.flush();
    // The stream's failure state is sticky, so an earlier failed write to standard output also
    // shows up here, not only a failure of this flush.
    if (out) {
        return std::nullopt;
    }
    const int error = errno;
    const std::string reason = error != 0 ? std::string("：") + std::strerror(error) : "";
    // Once the job has reached the printer, the message tells the user not to send it again, since
    // only the report of success was lost.
    if (delivered) {
        return "任务已送达，只有结果无法写入标准输出" + reason + "（请勿重发）";
    }
    return "无法写入标准输出" + reason;
}

// A present but empty value is returned as it is; required() is what treats empty as missing.
std::string option(const Options& options, const std::string& name, const std::string& fallback) {
    auto found = options.find(name);
    return found == options.end() ? fallback : found->second;
}

bool readsText(const std::string& command) {
    return command == "emit-text" || command == "send-text" || command == "system-print" ||
           command == "preview";
}

/// "--text -" takes the text from standard input, without the line breaks that end it (as the
/// shell's "$(cat)" would), so `echo abc | ... --text -` prints what `--text abc` prints.
void takeTextFromInput(const std::string& command, Options& options, std::istream* input) {
    // Only the text-reading commands look at this, and only the exact value "-" means standard
    // input; any other --text is left alone.
    auto text = options.find("text");
    if (!readsText(command) || text == options.end() || text->second != "-") {
        return;
    }
    const Bytes bytes = InputReading::standardInput(input);
    std::string data(bytes.begin(), bytes.end());
    // Strips every trailing CR and LF, so "abc\r\n\n" becomes "abc"; line breaks inside the text
    // stay.
    while (!data.empty() && (data.back() == '\n' || data.back() == '\r')) {
        data.pop_back();
    }
    text->second = std::move(data);
}

/// One line on standard error for each option no command reads: most likely a typing error,
/// which would otherwise be ignored without a word.
void warnAboutUnknownOptions(const Options& options, std::ostream& err) {
    for (const auto& [name, value] : options) {
        if (std::find(optionNames.begin(), optionNames.end(), name) == optionNames.end()) {
            err << "警告：没有命令读取选项 --" << printableLine(name) << "，已忽略\n";
        }
    }
    // Flushed so the warnings appear before whatever the command writes later.
    err.flush();
}

// Without --output the job goes to standard output as hex; with "--output -" it goes there as raw
// bytes; otherwise it is written to the named file and a short hex summary is printed.
void emit(const Bytes& bytes, const Options& options, std::ostream& out) {
    auto output = options.find("output");
    if (output == options.end()) {
        out << DataUtils::hexString(bytes) << '\n';
        return;
    }
    if (output->second == "-") {
        // The raw job and nothing else, for a pipe into lp, nc or a file.
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return;
    }
    FileWriting::writeFile(output->second, bytes);
    // At most 256 bytes are shown: a 300-byte job prints its first 256 bytes followed by " ...".
    const std::size_t shown = std::min<std::size_t>(bytes.size(), 256);
    out << "已写入 " << bytes.size() << " 字节：" << output->second << '\n'
        << DataUtils::hexString(bytes.data(), shown) << (bytes.size() > 256 ? " ..." : "") << '\n';
}

// An explicit --printer wins; otherwise the catalogue's default queue is used.
std::string selectedPrinter(const Options& options, CommandLineEnvironment& environment) {
    auto printer = options.find("printer");
    if (printer != options.end()) {
        return printer->second;
    }
    return DeviceCatalogue::defaultQueue(environment.channels);
}

/// The address of --to, which stands for all the channel options; --transport beside it would
/// say something else.
std::optional<ChannelAddress> addressOption(const Options& options) {
    auto to = options.find("to");
    if (to == options.end()) {
        return std::nullopt;
    }
    // Checked before the address is parsed, so giving both options is reported even when --to is
    // malformed.
    if (options.contains("transport")) {
        throw PrinterError::invalidArgument(Wording(addressOrTransport));
    }
    return ChannelAddress::parse(to->second);
}

SerialChannel serialChannel(const Options& options) {
    // --port must be present and non-empty and is read before --baud, which defaults to 115200 and
    // must be a whole number.
    std::string port = required(options, "port");
    return {std::move(port), integer(option(options, "baud", "115200"), "baud")};
}

/// The channel the options name, read in the order the messages promise: kind, then its own
/// options (for usb the vendor ID before the product ID).
/// The channel kind --transport names; a CUPS queue without one.
std::string transportKind(const Options& options) {
    // With no --transport the kind is "cups".
    return option(options, "transport", "cups");
}

ChannelDescription channelDescription(const Options& options, CommandLineEnvironment& environment) {
    // --to takes precedence over every other channel option; those options are then not read at
    // all.
    if (const std::optional<ChannelAddress> address = addressOption(options)) {
        return DeviceCatalogue::describe(environment.channels, *address);
    }
    const std::string kind = transportKind(options);
    if (kind == "serial") {
        return serialChannel(options);
    }
    if (kind == "usb") {
        // The vendor ID is parsed before the product ID, so when both are wrong the error names
        // --vid.
        const std::int64_t vendor = hexInteger(required(options, "vid"), "vid");
        const std::int64_t product = hexInteger(required(options, "pid"), "pid");
        // The device must already be known to the catalogue; matching IDs that are not attached
        // give deviceNotFound.
        if (auto device = DeviceCatalogue::findUSBDevice(environment.channels, vendor, product)) {
            return USBChannel{std::move(*device)};
        }
        throw PrinterError::deviceNotFound(Wording(usbDeviceNotFound));
    }
    if (kind == "cups") {
        return CUPSChannel{selectedPrinter(options, environment)};
    }
    if (kind == "network") {
        return NetworkChannel::parse(required(options, "host"));
    }
    // Any other --transport value, including an empty one, ends here.
    throw PrinterError::invalidArgument(Wording(unknownTransport));
}

/// The port read-serial reads: --port and --baud, or a serial address in --to.
SerialChannel readSerialPort(const Options& options) {
    if (const std::optional<ChannelAddress> address = addressOption(options)) {
        // A --to that names any other kind of channel is refused rather than falling back to
        // --port.
        if (const auto* port = std::get_if<SerialChannel>(&address->target)) {
            return *port;
        }
        throw PrinterError::invalidArgument(Wording(readSerialNeedsPort));
    }
    return serialChannel(options);
}

/// The drawer kick --drawer asks for after a job, or nothing.
Bytes drawerKick(const Options& options) {
    auto drawer = options.find("drawer");
    if (drawer == options.end()) {
        return {};
    }
    // Only the exact strings "2" and "5" pass, so "05" or " 2" is refused.
    if (drawer->second != "2" && drawer->second != "5") {
        throw PrinterError::invalidArgument(Wording(drawerPin));
    }
    // The digit character minus '0' gives the pin number, e.g. '5' − '0' = 5.
    return ReceiptDocument::drawerKick(drawer->second[0] - '0');
}

/// Opens the channel first, so a wrong channel option is reported before a wrong job option.
void sendJob(const Options& options, CommandLineEnvironment& environment,
             const std::function<Bytes()>& buildJob, const char* successLine) {
    // Validated before the channel is opened, so a bad --drawer value is reported without touching
    // the device.
    const Bytes kick = drawerKick(options);
    std::unique_ptr<PrinterTransport> channel =
        environment.channels.open(channelDescription(options, environment));
    // The job is built only after the channel opened; a job-option error therefore comes after any
    // channel error.
    Bytes job = buildJob();
    // The drawer kick travels in the same send as the job, right after it.
    job.insert(job.end(), kick.begin(), kick.end());
    channel->send(job);
    channel->close();
    // Set only after send and close both returned; if either throws it stays false, and a later
    // flush failure is then not reported as a delivered job.
    environment.delivered = true;
    environment.out << successLine << '\n';
}

bool isExecutableFile(const std::string& path) {
    struct stat status {};
    // Counts as available only when the path is a regular file the process may execute; a
    // directory or a non-executable file shows as missing.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

void listDevices(CommandLineEnvironment& environment) {
    std::ostream& out = environment.out;
    out << "本机工具：\n";
    for (const std::string& tool : environment.tools) {
        out << "  " << (isExecutableFile(tool) ? "可用" : "缺失") << "  " << tool << '\n';
    }

    // Each device with its address, as --to takes it.
    out << "\n串口：\n";
    const std::vector<std::string> ports = environment.channels.serialPorts();
    for (const std::string& port : ports) {
        // Each line ends with the address text that --to accepts for that device.
        out << "  " << port << "  " << ChannelAddress::of(SerialChannel{port}).text() << '\n';
    }
    if (ports.empty()) {
        out << "  无\n";
    }

    out << "\nUSB 设备：\n";
    const std::vector<USBDeviceInfo> devices = DeviceCatalogue::usbDevices(environment.channels);
    for (const USBDeviceInfo& device : devices) {
        out << "  " << device.displayName() << " [" << device.id() << "]  "
            << ChannelAddress::of(device).text() << '\n';
    }
    if (devices.empty()) {
        out << "  无\n";
    }

    out << "\nCUPS 打印机：\n";
    // Flushed so the lines so far appear before the print system is asked for its printers.
    out.flush();
    const std::vector<SystemPrinter> printers = environment.channels.printers();
    for (const SystemPrinter& printer : printers) {
        out << "  " << printer.name << (printer.isDefault ? "（默认）" : "")
            << (printer.isEnabled ? "" : "（已停用）") << "  "
            << ChannelAddress::ofQueue(printer.name).text() << '\n';
    }
    if (printers.empty()) {
        out << "  无\n";
    }
}

/// The printer's state over the chosen channel: 0 when it is ready, 2 when something stops it.
int printStatus(const Options& options, CommandLineEnvironment& environment) {
    // The channel the options choose when they name none is a CUPS queue, which cannot answer:
    // say so before looking for a default queue that does not matter.
    if (!addressOption(options) && transportKind(options) == "cups") {
        // A CUPS queue is rejected here before any default queue is looked up, since a queue could
        // not answer anyway.
        throw PrinterError::invalidArgument(Wording(statusNeedsAPrinterChannel));
    }
    const StatusReport report =
        askStatus(environment.channels, channelDescription(options, environment));
    // Only the exact value "true" selects JSON; any other value gives the plain description.
    if (option(options, "json", "") == "true") {
        environment.out << PrinterStatus::json(report.conditions, report.replies) << '\n';
    } else {
        environment.out << PrinterStatus::describe(report.conditions);
    }
    // The exit status is 2 when any reported condition stops printing, and 0 otherwise.
    return report.conditions.stopsPrinting() ? 2 : 0;
}

/// Returns the exit status of a command that ran to its end.
int runCommand(const std::string& command, const Options& options,
               CommandLineEnvironment& environment) {
    std::ostream& out = environment.out;
    // doctor is the same listing as list.
    if (command == "list" || command == "doctor") {
        listDevices(environment);
    } else if (command == "emit-text") {
        emit(text(options), options, out);
    } else if (command == "emit-doc") {
        emit(document(options, environment), options, out);
    } else if (command == "send-doc") {
        sendJob(
            options, environment, [&] { return document(options, environment); }, "小票数据已提交");
    } else if (command == "emit-image") {
        emit(image(options, environment), options, out);
    } else if (command == "send-text") {
        sendJob(
            options, environment, [&] { return text(options); }, "打印数据已提交");
    } else if (command == "send-image") {
        sendJob(
            options, environment, [&] { return image(options, environment); }, "图片数据已提交");
    } else if (command == "send-hex") {
        // --hex is checked before sendJob, so its absence is reported before any channel is
        // opened.
        auto hex = options.find("hex");
        if (hex == options.end()) {
            throw PrinterError::invalidArgument(Wording(sendHexNeedsHex));
        }
        sendJob(
            options, environment, [&] { return DataUtils::hex(hex->second); },
            "十六进制数据已提交");
    } else if (command == "self-test") {
        sendJob(
            options, environment, [] { return *ControlCommands::find("selfTest"); },
            "自测页指令已提交");
    } else if (command == "read-serial") {
        const std::unique_ptr<SerialPortTransport> channel =
            environment.channels.openSerial(readSerialPort(options));
        // A single read of whatever the port has ready, printed as hex; the command does not wait
        // for more.
        const Bytes received = channel->readAvailable();
        channel->close();
        out << DataUtils::hexString(received) << '\n';
    } else if (command == "status") {
        // status, serve and virtual return their own exit status; every other branch falls through
        // to 0.
        return printStatus(options, environment);
    } else if (command == "preview") {
        PreviewCommand::run(options, environment);
    } else if (command == "serve") {
        // An environment without a serve function cannot run the print service and fails with this
        // message instead.
        if (!environment.serve) {
            throw PrinterError::commandFailed(Wording(serveNeedsItsProgram));
        }
        return environment.serve(options, out);
    } else if (command == "virtual") {
        return VirtualCommand::run(options, environment);
    } else if (command == "system-print") {
        // The printer is chosen before checking for printDocument, so a missing default queue is
        // reported first.
        const std::string printer = selectedPrinter(options, environment);
        if (!environment.printDocument) {
            throw PrinterError::commandFailed(Wording(systemPrintNeedsQt));
        }
        environment.printDocument(option(options, "text", defaultText), printer);
        // Marked as delivered only once printDocument returned without throwing.
        environment.delivered = true;
        out << "系统打印任务已提交\n";
    } else {
        throw PrinterError::invalidArgument(Wording(unknownCommand, {command}));
    }
    return 0;
}

} // namespace

// An empty argument list counts as well: without arguments the program starts its window.
bool needsQtProgram(const std::vector<std::string>& arguments) {
    return arguments.empty() || arguments.front() == "preview" ||
           arguments.front() == "system-print" || arguments.front() == "virtual";
}

bool needsServeProgram(const std::vector<std::string>& arguments) {
    return !arguments.empty() && arguments.front() == "serve";
}

int run(const std::vector<std::string>& arguments, CommandLineEnvironment& environment) {
    std::optional<std::string> failure;
    int status = 0;
    // No arguments at all means "help".
    const std::string command = arguments.empty() ? "help" : arguments.front();
    if (command == "help" || command == "--help" || command == "-h") {
        environment.out << usageText << '\n';
    } else if (command == "version" || command == "--version") {
        environment.out << versionText << '\n';
    } else {
        try {
            // The command word itself is skipped; only the words after it are parsed as options.
            Options options =
                parseOptions(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
            // A command word that is itself wrong gets its one error line and nothing else.
            if (std::find(commandWords.begin(), commandWords.end(), command) !=
                commandWords.end()) {
                // An unknown command word gets no option warnings; runCommand then rejects it with
                // its one error line.
                warnAboutUnknownOptions(options, environment.err);
            }
            // Runs after parsing and before the command, so "--text -" is replaced before any
            // command reads it.
            takeTextFromInput(command, options, environment.in);
            status = runCommand(command, options, environment);
        } catch (const PrinterError& error) {
            failure = error.errorDescription();
        } catch (const std::exception& error) {
            failure = error.what();
        }
    }
    // Lines printed before a failure stay printed; a failure of the output itself comes second.
    std::optional<std::string> outputFailure = flushFailure(environment.out, environment.delivered);
    // The command's own failure takes precedence; an output failure is reported only when the
    // command succeeded.
    if (!failure) {
        failure = std::move(outputFailure);
    }
    if (!failure) {
        return status;
    }
    // Passed through printableLine, because messages carry arguments and file names with whatever
    // bytes they hold.
    environment.err << "错误：" << printableLine(*failure) << '\n';
    environment.err.flush();
    return 1;
}

Options parseOptions(const std::vector<std::string>& arguments) {
    Options options;
    // Words are taken in pairs. A later duplicate overwrites an earlier one ("--text a --text b"
    // gives "b"), and a value may itself start with "--" ("--text --x" gives "--x").
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string& name = arguments[i];
        if (!name.starts_with("--")) {
            throw PrinterError::invalidArgument(Wording(unknownArgument, {name}));
        }
        // An odd number of words leaves the last name without a value.
        if (i + 1 >= arguments.size()) {
            throw PrinterError::invalidArgument(Wording(valueMissing, {name}));
        }
        options[name.substr(2)] = arguments[i + 1];
    }
    return options;
}

std::string required(const Options& options, const std::string& name) {
    auto found = options.find(name);
    // An empty value counts as missing, so "--port ''" fails just like an absent --port.
    if (found == options.end() || found->second.empty()) {
        throw PrinterError::invalidArgument(Wording(optionMissing, {name}));
    }
    return found->second;
}

std::int64_t integer(const std::string& value, const std::string& name) {
    if (const std::optional<std::int64_t> number = DataUtils::wholeNumber(value)) {
        return *number;
    }
    throw PrinterError::invalidArgument(Wording(notWholeNumber, {name}));
}

// Accepts an optional 0x or 0X prefix, then an optional sign, then hex digits. For example,
// "0x0485" gives 1157; "-0" gives 0; "0x-5" is refused because its value is negative and not zero;
// "-0x5" is refused because parsing stops at the 'x'.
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
    // Values above 0xFFFF are refused, so "10000" (65536) fails; digits too long for 64 bits fail
    // through from_chars' error.
    if (!plainDigits || error != std::errc() || stop != end || result > 0xFFFF ||
        (negative && result != 0)) {
        throw PrinterError::invalidArgument(Wording(notSixteenBitHex, {name}));
    }
    return static_cast<std::int64_t>(result);
}

Bytes text(const Options& options) {
    using PrintJobs::TextJobKind;
    // --cpcl true takes precedence over --label true, and both over --receipt false. Only the
    // exact strings "true" and "false" count; otherwise the job is a receipt.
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

Bytes document(const Options& options, CommandLineEnvironment& environment) {
    int paperWidth = 384;
    if (auto width = options.find("paper-width"); width != options.end()) {
        // The value must parse as a whole number before the 384-or-576 check, so "abc" gets the
        // whole-number message.
        const std::int64_t dots = integer(width->second, "paper-width");
        if (dots != 384 && dots != 576) {
            throw PrinterError::invalidArgument(Wording(documentPaperWidth));
        }
        paperWidth = static_cast<int>(dots);
    }
    const Bytes source = InputReading::file(required(options, "doc"), environment.in);
    const std::string_view text(reinterpret_cast<const char*>(source.data()), source.size());
    // Only a document with text the printer's font cannot show needs the drawing libraries.
    if (environment.scriptDrawer == nullptr && environment.documentElsewhere &&
        ReceiptDocument::needsDrawing(text)) {
        return environment.documentElsewhere(text, paperWidth);
    }
    return ReceiptDocument::build(text, {paperWidth, environment.scriptDrawer});
}

Bytes image(const Options& options, CommandLineEnvironment& environment) {
    const std::string path = required(options, "file");
    // The empty fallback lives on this stack frame, which covers every use of `others` in this
    // function.
    Imaging::NoOtherPictureFormats none;
    Imaging::OtherPictureFormats& others =
        environment.otherPictures != nullptr ? *environment.otherPictures : none;
    // A picture on standard input is read whole first (up to the input cap); the picture keeps
    // a view of these bytes.
    Bytes data;
    std::optional<Imaging::Picture> picture;
    if (path == "-") {
        data = InputReading::standardInput(environment.in);
        picture = Imaging::Picture::openBytes({data.data(), data.size()}, "-", others);
    } else {
        picture = Imaging::Picture::openFile(path, others);
    }
    // The width is read only once the picture opened: a file that is no picture is the first
    // complaint (a format only the Qt helper reads is looked at only then, to start it once).
    std::int64_t width = 0;
    std::optional<DitherMethod> dither;
    try {
        // --width defaults to 384 and --dither to threshold; an unknown dither name is turned into
        // a PrinterError here.
        width = integer(option(options, "width", "384"), "width");
        dither = ditherMethodNamed(option(options, "dither", "threshold"));
        if (!dither) {
            throw PrinterError::invalidArgument(Wording(unknownDither));
        }
    } catch (const PrinterError&) {
        // A bad option value waits until the picture has been checked: if the picture is at fault,
        // check() throws its error instead; otherwise the option error is rethrown.
        picture->check();
        throw;
    }
    // The dither method is known to be set here, since an empty result threw above.
    return picture->rasterJob(width, *dither);
}

} // namespace CommandLineInterface
