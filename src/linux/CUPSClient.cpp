#include "CUPSClient.h"

#include "PrinterError.h"
#include "ProcessRunner.h"
#include "Utf8.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <uninorm.h>

namespace {

constexpr std::array<std::string_view, 3> defaultPrefixes = {
    "system default destination: ", "系统默认目的位置：", "系统默认目的位置: "};
constexpr std::string_view englishOpener = "printer ";
constexpr std::string_view chineseOpener = "打印机";
constexpr std::array<std::string_view, 4> chineseStateMarkers = {"已停用", "已启用", "空闲",
                                                                 "正在"};

/// The non-empty lines of a text split at line feeds.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (!line.empty()) {
            result.push_back(line);
        }
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return result;
}

/// The text without tabs and space separators (Unicode category Zs, full-width and
/// no-break spaces included) at either end; line breaks are not blanks here.
std::string trimBlanks(std::string_view text) {
    return Utf8::trim(text, [](char32_t c) { return c == U'\t' || Utf8::isSpaceSeparator(c); });
}

/// The queue name of one line of `lpstat -p`, if it describes a queue.
std::optional<std::string> printerName(std::string_view line) {
    if (line.starts_with(englishOpener)) {
        // The second space-separated word; the first is the opener itself.
        std::string_view rest = line.substr(englishOpener.size());
        const std::size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(start);
        return std::string(rest.substr(0, rest.find(' ')));
    }
    if (line.starts_with(chineseOpener)) {
        const std::string_view rest = line.substr(chineseOpener.size());
        std::size_t earliest = std::string_view::npos;
        for (std::string_view marker : chineseStateMarkers) {
            earliest = std::min(earliest, rest.find(marker));
        }
        // A marker right after the opener names no queue (CUPS has no unnamed queues).
        if (earliest == std::string_view::npos || earliest == 0) {
            return std::nullopt;
        }
        return std::string(rest.substr(0, earliest));
    }
    return std::nullopt;
}

bool isDisabled(std::string_view line) {
    return line.find(" disabled") != std::string_view::npos ||
           line.find("已停用") != std::string_view::npos;
}

/// The name in canonical composition, whose UTF-8 bytes sort in Unicode scalar value order. ASCII
/// is its own composition; only other names need the Unicode tables.
std::string sortKey(const std::string& name) {
    const bool ascii = std::all_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        return name;
    }
    std::size_t length = 0;
    std::unique_ptr<std::uint8_t, decltype(&std::free)> composed(
        u8_normalize(UNINORM_NFC, reinterpret_cast<const std::uint8_t*>(name.data()), name.size(),
                     nullptr, &length),
        &std::free);
    // ProcessRunner hands on valid UTF-8 only; should the tables still refuse it, the name sorts
    // as it is.
    return composed ? std::string(reinterpret_cast<const char*>(composed.get()), length) : name;
}

} // namespace

std::optional<std::string> CUPSClient::defaultPrinterName(std::string_view lpstatOutput) {
    const std::vector<std::string_view> all = lines(lpstatOutput);
    for (std::string_view prefix : defaultPrefixes) {
        for (std::string_view line : all) {
            // A prefix followed only by blanks names no queue.
            if (line.starts_with(prefix)) {
                std::string name = trimBlanks(line.substr(prefix.size()));
                if (!name.empty()) {
                    return name;
                }
            }
        }
    }
    return std::nullopt;
}

std::vector<SystemPrinter> CUPSClient::parsePrinters(std::string_view statusOutput,
                                                     std::string_view defaultOutput) {
    const std::optional<std::string> defaultName = defaultPrinterName(defaultOutput);
    std::vector<std::pair<std::string, SystemPrinter>> keyed;
    for (std::string_view line : lines(statusOutput)) {
        std::optional<std::string> name = printerName(line);
        if (!name) {
            continue;
        }
        SystemPrinter printer;
        printer.isEnabled = !isDisabled(line);
        printer.isDefault = defaultName && *defaultName == *name;
        printer.name = std::move(*name);
        keyed.emplace_back(sortKey(printer.name), std::move(printer));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<SystemPrinter> printers;
    printers.reserve(keyed.size());
    for (auto& entry : keyed) {
        printers.push_back(std::move(entry.second));
    }
    return printers;
}

std::vector<SystemPrinter> CUPSClient::listPrinters(const std::string& lpstatPath) {
    const CommandResult status = ProcessRunner::run(lpstatPath, {"-p"});
    // A running scheduler without queues makes lpstat -p fail with this text (it runs in the
    // C locale); that is an empty list, not an error.
    if (status.status != 0 && status.standardOutput.empty() &&
        status.standardError == "lpstat: No destinations added.\n") {
        return {};
    }
    if (status.status != 0) {
        // lpstat's text as it stands, without the final line feed: the error is shown as one line.
        std::string message = status.standardError;
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
            message.pop_back();
        }
        throw PrinterError::commandFailed(message);
    }
    // Without a default line (also when lpstat -d fails) no queue is marked default.
    const CommandResult defaults = ProcessRunner::run(lpstatPath, {"-d"});
    return parsePrinters(status.standardOutput, defaults.standardOutput);
}

bool CUPSClient::isSchedulerRunning(const std::string& lpstatPath) {
    // Its status is 0 either way; only the text tells ("scheduler is not running").
    const CommandResult result = ProcessRunner::run(lpstatPath, {"-r"});
    return result.standardOutput.starts_with("scheduler is running");
}
