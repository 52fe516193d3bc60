// Failures of this machine's channels worded in both languages, each provoked on a real rig: a
// pseudo-terminal for the serial line, loopback printers and ports, a private CUPS scheduler and
// real programs. The Chinese is what the command line has always printed; the English is what
// the window shows, and holds no Chinese beyond the values a row chose itself.

#include "CUPSClient.h"
#include "CUPSTransport.h"
#include "CupsRig.h"
#include "ErrorOf.h"
#include "NetworkTransport.h"
#include "PrinterError.h"
#include "ProcessRunner.h"
#include "PseudoTerminal.h"
#include "SerialPortTransport.h"
#include "SerialSystemCalls.h"
#include "TemporaryDirectory.h"
#include "TestPrinter.h"

#include <gtest/gtest.h>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every wait in these tests has its own limit; this one ends a run that hangs anyway.
[[maybe_unused]] const unsigned watchdog = ::alarm(240);

/// What the rows share: a folder of their own and one private scheduler with a queue.
struct Rigs {
    // Rows 13 to 16 use the "Receipt" queue made here; rows that need files make them under
    // folder, so nothing is left outside it.
    Rigs() { cups.addQueue("Receipt"); }
    // Declared before cups, so it is built first and removed only after the scheduler has been
    // torn down.
    TemporaryDirectory folder;
    CupsRig cups;
};

/// The error a row provoked and the values it chose or learnt on the way, by the names its
/// expected wordings use ("{path}").
struct Provoked {
    // Left empty when the row's action finished without an error; the test then reports "nothing
    // failed" and moves on.
    std::optional<PrinterError> error;
    // Keys are the placeholder names without braces, e.g. "path" fills "{path}" in both wordings.
    std::map<std::string, std::string> values;
};

// One failure case: number and failure only label the trace, kind is compared to the error's kind,
// and the two wordings are templates filled from the values provoke returns.
struct Row {
    int number;
    const char* failure;
    PrinterError::Kind kind;
    const char* chinese;
    const char* english;
    std::function<Provoked(Rigs&)> provoke;
};

/// The wording with each "{name}" replaced by its value.
std::string filledIn(std::string wording, const std::map<std::string, std::string>& values) {
    // Each name's placeholder is replaced at every place it occurs; a name with no placeholder in
    // the wording changes nothing.
    for (const auto& [name, value] : values) {
        const std::string place = "{" + name + "}";
        // The search resumes after the inserted value, so a value that itself contains "{name}" is
        // not replaced again and the loop ends; e.g. "{path}: {path}" with path "/dev/null"
        // becomes "/dev/null: /dev/null".
        for (std::size_t at = wording.find(place); at != std::string::npos;
             at = wording.find(place, at + value.size())) {
            wording.replace(at, place.size(), value);
        }
    }
    return wording;
}

/// Whether UTF-8 text holds a character from the CJK blocks (U+3000...U+9FFF) or the
/// full-width forms (U+FF00...U+FFEF).
bool holdsCJK(const std::string& text) {
    // Only three-byte UTF-8 sequences are decoded, which covers both ranges; the continuation
    // bytes are not checked.
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // A lead byte 1110xxxx starts a three-byte sequence; one without two following bytes is
        // skipped.
        if ((lead & 0xF0) != 0xE0 || at + 2 >= text.size()) {
            continue;
        }
        // Four bits from the lead, six from each continuation byte: 价 is E4 BB B7, giving 0x4000 +
        // 0xEC0 + 0x37 = 0x4EF7, inside the CJK range.
        const char32_t c = (char32_t(lead & 0x0F) << 12) |
                           (char32_t(static_cast<unsigned char>(text[at + 1]) & 0x3F) << 6) |
                           char32_t(static_cast<unsigned char>(text[at + 2]) & 0x3F);
        // The full-width range catches the Chinese colon and parentheses, e.g. "：" (EF BC 9A)
        // decodes to 0xFF1A.
        if ((c >= 0x3000 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF)) {
            return true;
        }
    }
    return false;
}

/// The text without any occurrence of the values.
std::string withoutValues(std::string text, const std::map<std::string, std::string>& values) {
    // Values are cut out because some are Chinese by choice (the 串口 folder, the program 没有这个程序)
    // and must not count against the English.
    for (const auto& [name, value] : values) {
        // The search restarts at the same place because the text after it has moved back; the
        // empty-value guard stops an endless loop, as an empty string is found everywhere.
        for (std::size_t at = text.find(value); !value.empty() && at != std::string::npos;
             at = text.find(value, at)) {
            text.erase(at, value.size());
        }
    }
    return text;
}

/// What getaddrinfo says about a name, the way the network channel asks.
std::string resolverText(const std::string& host) {
    // The same family, socket type and numeric-service flag as the network channel, so the cause
    // text matches what its failure reports.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo(host.c_str(), "9100", &hints, &found);
    // If the name does resolve, the expected cause becomes "resolved" and row 9's comparison
    // fails.
    if (result == 0) {
        ::freeaddrinfo(found);
        return "resolved";
    }
    // EAI_SYSTEM means the resolver left the reason in errno rather than in its own code.
    return result == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(result);
}

std::string executableScript(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    // Sets the permissions to read, write and run for the owner only, so the script can be started
    // as a program.
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
}

// Shared by rows 10 and 11; the behaviour decides how the loopback printer ends the connection.
Provoked networkSendTo(const TcpPrinterBehaviour& behaviour) {
    TcpTestPrinter printer("127.0.0.1", behaviour);
    NetworkTransport channel(NetworkAddress::parse(printer.hostOption()));
    // The printer has ended the connection before the job starts: nothing of it was taken.
    if (!printer.waitForJob()) {
        return {};
    }
    // Its length, 300, fills "{size}" in the expected wording.
    const Bytes job(300, 0x41);
    return {errorOf([&] { channel.send(job); }),
            {{"host", printer.hostOption()}, {"size", std::to_string(job.size())}}};
}

Provoked networkConnectWithin(std::chrono::milliseconds limit) {
    UnansweringPort port;
    const std::string host = "127.0.0.1:" + std::to_string(port.port());
    NetworkTransport::Limits limits;
    limits.connect = limit;
    // Connecting happens in the constructor, so building the channel is the step that fails; it is
    // never sent to.
    return {errorOf([&] { NetworkTransport channel(NetworkAddress::parse(host), limits); }),
            {{"host", host}}};
}

using Kind = PrinterError::Kind;

// In order: the last CUPS row stops the scheduler.
const Row rows[] = {
    {1, "serial: no such port", Kind::openFailed, "无法打开串口 {path}：{cause}",
     "Cannot open the serial port {path}: {cause}",
     [](Rigs& rigs) -> Provoked {
         // The folder exists but holds no ttyUSB0, so opening fails with ENOENT, and the path
         // carries Chinese into the English message.
         const fs::path folder = rigs.folder.path() / "串口";
         fs::create_directory(folder);
         const std::string path = (folder / "ttyUSB0").string();
         return {errorOf([&] { SerialPortTransport channel(path, 115200); }),
                 {{"path", path}, {"cause", std::strerror(ENOENT)}}};
     }},
    {2, "serial: a device that is no terminal", Kind::openFailed,
     "无法读取串口配置：{path}：{cause}", "Cannot read the serial port's settings: {path}: {cause}",
     [](Rigs&) -> Provoked {
         // /dev/null opens but is no terminal, so reading its line settings fails with ENOTTY.
         return {errorOf([] { SerialPortTransport channel("/dev/null", 115200); }),
                 {{"path", "/dev/null"}, {"cause", std::strerror(ENOTTY)}}};
     }},
    {3, "serial: a rate the line cannot run at", Kind::invalidArgument,
     "macOS 串口通道不支持波特率 14400", "The serial channel does not support the baud rate 14400",
     [](Rigs&) -> Provoked {
         PseudoTerminal line;
         return {errorOf([&] { SerialPortTransport channel(line.path(), 14400); }), {}};
     }},
    {4, "serial: a port another opener holds", Kind::openFailed,
     "串口 {path} 正忙：另一个程序（进程 {process}）正在使用它",
     "Serial port {path} is busy: another program (process {process}) is using it",
     [](Rigs& rigs) -> Provoked {
         // Both channels live in this one process, so the holder reported is this test's own
         // process id.
         PseudoTerminal line;
         const SerialSystemCalls calls;
         // Without a UUCP folder only the device lock holds the port.
         const std::string noLockFiles = (rigs.folder.path() / "no-lock-folder").string();
         // The first channel keeps the port open until the row returns, while the second tries to
         // open it.
         SerialPortTransport first(line.path(), 115200, calls, PrinterTransport::defaultStallLimit,
                                   noLockFiles);
         return {errorOf([&] {
                     SerialPortTransport second(line.path(), 115200, calls,
                                                PrinterTransport::defaultStallLimit, noLockFiles);
                 }),
                 {{"path", line.path()}, {"process", std::to_string(::getpid())}}};
     }},
    {5, "serial: the line hangs up mid-job", Kind::writeFailed,
     "串口写入失败（打印机已接收 {taken}/1048576 字节）：{cause}",
     "Writing to the serial port failed (the printer took {taken} of 1048576 bytes): {cause}",
     [](Rigs&) -> Provoked {
         PseudoTerminal line;
         SerialPortTransport channel(line.path(), 115200);
         // The far end reads up to 1000 bytes and then hangs up, so the 1 MiB send fails part way
         // with EIO.
         std::thread printer([&] {
             char buffer[1000];
             for (std::size_t got = 0; got < sizeof buffer;) {
                 const ssize_t n = ::read(line.master(), buffer, sizeof buffer - got);
                 if (n <= 0) {
                     break;
                 }
                 got += static_cast<std::size_t>(n);
             }
             line.closeMaster();
         });
         Provoked provoked{errorOf([&] { channel.send(Bytes(1 << 20, 0x41)); }),
                           {{"cause", std::strerror(EIO)}}};
         // Joined after the send so the reader is done before the pseudo-terminal is destroyed.
         printer.join();
         // How much went out before the hang-up is the line's business; the count is read back.
         std::smatch count;
         const std::string chinese = provoked.error ? provoked.error->message() : "";
         // The count is taken from the Chinese message; if it is absent, "{taken}" stays unfilled
         // and both comparisons fail.
         if (std::regex_search(chinese, count, std::regex("已接收 ([0-9]+)/"))) {
             provoked.values["taken"] = count[1];
         }
         return provoked;
     }},
    {6, "network: the printer refuses the connection", Kind::openFailed,
     "无法连接网络打印机 {host}：连接被拒绝",
     "Cannot connect to the network printer {host}: the connection was refused",
     [](Rigs&) -> Provoked {
         // Nothing listens on the port, so the connection attempt is refused at once.
         RefusingPort port;
         const std::string host = "127.0.0.1:" + std::to_string(port.port());
         return {errorOf([&] { NetworkTransport channel(NetworkAddress::parse(host)); }),
                 {{"host", host}}};
     }},
    {7, "network: no answer within the connect limit", Kind::openFailed,
     "无法连接网络打印机 {host}：300 毫秒内没有应答",
     "Cannot connect to the network printer {host}: no answer within 300 milliseconds",
     [](Rigs&) { return networkConnectWithin(300ms); }},
    {8, "network: no answer within one second", Kind::openFailed,
     "无法连接网络打印机 {host}：1 秒内没有应答",
     "Cannot connect to the network printer {host}: no answer within 1 second",
     [](Rigs&) { return networkConnectWithin(1s); }},
    {9, "network: a name that cannot be resolved", Kind::openFailed,
     "无法解析网络打印机地址 no-such-printer.invalid：{cause}",
     "Cannot resolve the network printer's address no-such-printer.invalid: {cause}",
     [](Rigs&) -> Provoked {
         return {errorOf([] {
                     // The .invalid name should not resolve, and resolverText asks the resolver
                     // the same question to learn the expected cause.
                     NetworkTransport channel(NetworkAddress{"no-such-printer.invalid", 9100});
                 }),
                 {{"cause", resolverText("no-such-printer.invalid")}}};
     }},
    {10, "network: the printer resets the connection", Kind::writeFailed,
     "网络打印机 {host} 写入失败（打印机已接收 0/{size} 字节）：打印机重置了连接",
     "Writing to the network printer {host} failed (the printer took 0 of {size} bytes): the "
     "printer reset the connection",
     [](Rigs&) {
         TcpPrinterBehaviour resets;
         // The printer resets the connection before taking any byte, which is why the wording says
         // 0 of {size}.
         resets.resetAfter = 0;
         return networkSendTo(resets);
     }},
    {11, "network: the printer closes the connection", Kind::writeFailed,
     "网络打印机 {host} 写入失败（打印机已接收 0/{size} 字节）：打印机关闭了连接",
     "Writing to the network printer {host} failed (the printer took 0 of {size} bytes): the "
     "printer closed the connection",
     [](Rigs&) {
         TcpPrinterBehaviour closes;
         // Closes instead of resetting, so the wording names a closed connection.
         closes.closesAtOnce = true;
         return networkSendTo(closes);
     }},
    {12, "CUPS: a queue the scheduler does not know (lp's own words)", Kind::commandFailed,
     "lp: Error - The printer or class does not exist.",
     "lp: Error - The printer or class does not exist.",
     [](Rigs&) -> Provoked {
         // "Nope" was never added to the scheduler, so lp's own error text is passed through
         // unchanged.
         return {errorOf([] { CUPSTransport("Nope").send({0x12, 0x54}); }), {}};
     }},
    {13, "CUPS: lp fails without a word", Kind::commandFailed, "CUPS 打印失败",
     "CUPS printing failed",
     [](Rigs&) -> Provoked {
         // /bin/false stands in for lp: it fails but prints nothing, so the generic wording is
         // used.
         return {errorOf([] { CUPSTransport("Receipt", "/bin/false").send({0x12, 0x54}); }), {}};
     }},
    {14, "CUPS: lp overruns its time limit", Kind::commandFailed,
     "{lp} 在 0.2 秒内没有结束，已被终止", "{lp} did not finish within 0.2 seconds and was killed",
     [](Rigs& rigs) -> Provoked {
         // The script replaces itself with sleep 30, far beyond the 200 ms limit, so the runner
         // kills it; its path fills "{lp}".
         const std::string lp = executableScript(rigs.folder.path() / "slow-lp", "exec sleep 30");
         return {errorOf([&] {
                     CUPSTransport("Receipt", lp, 200ms).send({0x12, 0x54});
                 }),
                 {{"lp", lp}}};
     }},
    {15, "CUPS: a queue asked for the printer's replies", Kind::invalidArgument,
     "CUPS 队列不能回传打印机状态，请改用 serial、usb 或 network",
     "A CUPS queue cannot bring the printer's status back; use serial, usb or network instead",
     [](Rigs&) -> Provoked {
         // Asking a CUPS queue for replies fails before any job is sent.
         return {errorOf([] { CUPSTransport("Receipt").collectReplies(); }), {}};
     }},
    {16, "CUPS: no scheduler (lpstat's own words)", Kind::commandFailed,
     "lpstat: Scheduler is not running.", "lpstat: Scheduler is not running.",
     [](Rigs& rigs) -> Provoked {
         // Stopping the scheduler is final for the shared Rigs, which is why this must be the last
         // CUPS row.
         rigs.cups.stop();
         return {errorOf([] { CUPSClient::listPrinters(); }), {}};
     }},
    {17, "process runner: a program that is not there", Kind::commandFailed,
     "无法执行 {program}：{cause}", "Cannot run {program}: {cause}",
     [](Rigs& rigs) -> Provoked {
         // The program is inside the test's own folder and never created, so starting it fails
         // with ENOENT.
         const std::string program = (rigs.folder.path() / "没有这个程序").string();
         return {errorOf([&] { ProcessRunner::run(program, {}); }),
                 {{"program", program}, {"cause", std::strerror(ENOENT)}}};
     }},
    {18, "process runner: a program that overruns one second", Kind::commandFailed,
     "/bin/sleep 在 1 秒内没有结束，已被终止",
     "/bin/sleep did not finish within 1 second and was killed",
     [](Rigs&) -> Provoked {
         // Sleeps 30 seconds against a one-second limit, so the runner ends it.
         return {errorOf([] { ProcessRunner::run("/bin/sleep", {"30"}, std::nullopt, 1s); }), {}};
     }},
};

// Rows run in array order against one shared Rigs; each row is checked for its kind, the default
// wording in Chinese, the English wording, and CJK-free English once the chosen values are
// removed.
TEST(ErrorWording, EachFailureSaysTheSameInChineseAndInEnglish) {
    Rigs rigs;
    for (const Row& row : rows) {
        // Tags every failure inside the loop with the row it came from.
        SCOPED_TRACE("row " + std::to_string(row.number) + ", " + row.failure);
        const Provoked provoked = row.provoke(rigs);
        if (!provoked.error) {
            ADD_FAILURE() << "nothing failed";
            continue;
        }
        const PrinterError& error = *provoked.error;
        EXPECT_EQ(error.kind(), row.kind);
        EXPECT_EQ(error.message(), filledIn(row.chinese, provoked.values));
        const std::string english = error.message(ResolvedLanguage::english);
        EXPECT_EQ(english, filledIn(row.english, provoked.values));
        EXPECT_FALSE(holdsCJK(withoutValues(english, provoked.values)))
            << "Chinese in the English beside the values: " << english;
    }
}

} // namespace
