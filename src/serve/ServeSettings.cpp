/*
 * Turns the command-line options map into ServeSettings. --listen becomes a host and port;
 * --printer becomes a channel address, together with a required and checked --name and the roll
 * given by --paper-width. --dns-sd becomes a boolean, and --state, or a folder found from the
 * environment, becomes the state directory. Every bad value throws PrinterError::invalidArgument
 * with a message in both languages. listenText turns a host and port back into text.
 */
#include "ServeSettings.h"

#include "PrinterError.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace {

constexpr Phrase badListen{
    "--listen 应为 主机:端口，例如 localhost:8631、192.168.1.20:8631 或 *:8631（所有地址）",
    "--listen must be HOST:PORT, for example localhost:8631, 192.168.1.20:8631 or *:8631 (every "
    "address)"};
constexpr Phrase badRoll{"--paper-width 仅支持 384（58 毫米纸）或 576（80 毫米纸）",
                         "--paper-width takes only 384 (58 mm paper) or 576 (80 mm paper)"};
constexpr Phrase queueNotServed{
    "打印服务只连接打印机本身，不接受 CUPS 队列：{0}（请用 serial:、usb:、hid: 或 tcp: 地址）",
    "The print service talks to the printer itself and takes no CUPS queue: {0} (use a serial:, "
    "usb:, hid: or tcp: address)"};
constexpr Phrase optionMissing{"缺少参数 --{0}", "Missing option --{0}"};
constexpr Phrase badName{"--name 必须是 1 到 127 字节的名称，不含控制字符、“/”、“\\”、“?”或“#”",
                         "--name must be a name of 1 to 127 bytes without control characters, "
                         "\"/\", \"\\\", \"?\" or \"#\""};
constexpr Phrase notTrueOrFalse{"--{0} 只能是 true 或 false", "--{0} must be true or false"};
constexpr Phrase noStateFolder{
    "无法确定状态目录（HOME 未设置），请用 --state 指定",
    "Cannot tell where to keep the state (HOME is not set); give --state"};

// Marked noreturn, so callers need no value or return after calling it.
[[noreturn]] void failListen() {
    throw PrinterError::invalidArgument(Wording(badListen));
}

// Checks the leading character itself, so an empty text, a sign or a space is rejected before
// from_chars runs. "8631" gives 8631; "65536" fails the range test; "8631x" fails because stop
// stops short of end.
std::uint16_t portOf(std::string_view digits) {
    unsigned value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || digits.front() < '0' || digits.front() > '9' || error != std::errc() ||
        stop != end || value > 65535) {
        failListen();
    }
    return static_cast<std::uint16_t>(value);
}

/// "HOST:PORT", "[IPv6]:PORT" or "*:PORT".
void readListen(const std::string& text, ServeSettings& settings) {
    std::string_view rest(text);
    std::string_view host;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        // close == 1 means "[]", a bracket with no address in it.
        if (close == std::string_view::npos || close == 1) {
            failListen();
        }
        // "[::1]:8631" gives host "::1" and leaves ":8631" in rest.
        host = rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
        if (!rest.starts_with(':')) {
            failListen();
        }
        // PAPPL tells an IPv6 address by its bracket.
        settings.listenHost = "[" + std::string(host) + "]";
    } else {
        // Uses the last colon. In "localhost:8631" the colon is at 9; at 0, as in ":8631", there
        // is no host.
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos || colon == 0) {
            failListen();
        }
        host = rest.substr(0, colon);
        // The colon stays at the front of rest, as it does in the bracket branch, so the same
        // substr(1) reads the port in both cases.
        rest.remove_prefix(colon);
        // For example, "::1:8631" splits into host "::1", which is refused here.
        if (host.find(':') != std::string_view::npos) {
            failListen(); // an IPv6 address needs brackets to take a port
        }
        settings.listenHost = std::string(host);
    }
    // The test runs on the host without its brackets: whitespace, control bytes, a slash or a
    // stray bracket make it unusable, while "*" passes.
    const bool blank = std::any_of(host.begin(), host.end(), [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '[' || c == ']';
    });
    if (host.empty() || blank) {
        failListen();
    }
    settings.listenPort = portOf(rest.substr(1));
}

/// PAPPL makes the printer's path from its name; these would break the path or the page.
bool acceptableName(const std::string& name) {
    // Counts bytes, not characters, so a 127-byte limit holds fewer multibyte characters.
    return !name.empty() && name.size() <= 127 &&
           std::none_of(name.begin(), name.end(), [](char c) {
               const auto byte = static_cast<unsigned char>(c);
               return byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == '?' || c == '#';
           });
}

// An absent option gives the fallback; any text other than exactly true or false throws, so "TRUE"
// or "1" fail.
bool trueOrFalse(const std::map<std::string, std::string>& options, const std::string& name,
                 bool fallback) {
    const auto found = options.find(name);
    if (found == options.end()) {
        return fallback;
    }
    if (found->second != "true" && found->second != "false") {
        throw PrinterError::invalidArgument(Wording(notTrueOrFalse, {name}));
    }
    return found->second == "true";
}

std::filesystem::path defaultStateDirectory() {
    // Only absolute values count, so an empty or relative variable moves on to the next one.
    // STATE_DIRECTORY is used as it stands, while XDG_STATE_HOME gets qz-printer added. For
    // example, "/var/lib/a:/var/lib/b" gives "/var/lib/a".
    for (const char* name : {"STATE_DIRECTORY", "XDG_STATE_HOME"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value == '/') {
            // systemd may name several folders, separated by colons: the first is ours.
            const std::string first = std::string(value).substr(0, std::string(value).find(':'));
            return std::string(name) == "STATE_DIRECTORY"
                       ? std::filesystem::path(first)
                       : std::filesystem::path(first) / "qz-printer";
        }
    }
    // HOME=/home/u gives /home/u/.local/state/qz-printer; without an absolute HOME there is no
    // place left to choose.
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home != '/') {
        throw PrinterError::invalidArgument(Wording(noStateFolder));
    }
    return std::filesystem::path(home) / ".local/state/qz-printer";
}

// An absent width or 384 gives the 58 mm roll, 576 gives the 80 mm roll, and any other value
// throws.
ReceiptRoll rollOf(const std::map<std::string, std::string>& options) {
    const auto width = options.find("paper-width");
    if (width == options.end() || width->second == "384") {
        return ReceiptRoll::mm58;
    }
    if (width->second == "576") {
        return ReceiptRoll::mm80;
    }
    throw PrinterError::invalidArgument(Wording(badRoll));
}

} // namespace

ServeSettings ServeSettings::fromOptions(const std::map<std::string, std::string>& options) {
    ServeSettings settings;
    // Without --listen, the host and port keep ServeSettings' own defaults.
    if (const auto listen = options.find("listen"); listen != options.end()) {
        readListen(listen->second, settings);
    }
    // Without --printer, --name and --paper-width are neither read nor checked.
    if (const auto printer = options.find("printer"); printer != options.end()) {
        ChannelAddress address = ChannelAddress::parse(printer->second);
        if (std::holds_alternative<ChannelAddress::Queue>(address.target)) {
            throw PrinterError::invalidArgument(Wording(queueNotServed, {printer->second}));
        }
        const auto name = options.find("name");
        // An empty --name is reported as missing rather than as a bad name.
        if (name == options.end() || name->second.empty()) {
            throw PrinterError::invalidArgument(Wording(optionMissing, {"name"}));
        }
        if (!acceptableName(name->second)) {
            throw PrinterError::invalidArgument(Wording(badName));
        }
        settings.printer = ServedPrinter{name->second, std::move(address), rollOf(options)};
    }
    // DNS-SD announcing is on unless --dns-sd=false is given.
    settings.announce = trueOrFalse(options, "dns-sd", true);
    const auto state = options.find("state");
    // A relative --state is made absolute against the current directory; an empty one counts as
    // absent.
    settings.stateDirectory = state != options.end() && !state->second.empty()
                                  ? std::filesystem::absolute(state->second)
                                  : defaultStateDirectory();
    return settings;
}

// Brackets only a bare IPv6 host: "::1" with 8631 gives "[::1]:8631", while "[::1]" and
// "localhost" are used as they stand.
std::string listenText(const std::string& host, std::uint16_t port) {
    const bool isIPv6 = host.find(':') != std::string::npos && !host.starts_with('[');
    return (isIPv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}
