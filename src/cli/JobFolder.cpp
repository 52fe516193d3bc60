/*
 * Keeps a folder of numbered job files. The constructor makes sure the folder exists, then scans
 * its entries and sets the next number to one past the highest job-N named with bin, png or txt.
 * Names are built from those numbers, zero-padded to four digits.
 */
#include "JobFolder.h"

#include "PrinterError.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

constexpr Phrase cannotCreate{"无法创建文件夹 {0}：{1}", "Cannot create the folder {0}: {1}"};

/// N of "job-N.bin", "job-N.png" or "job-N.txt"; 0 for any other name.
std::size_t jobNumber(std::string_view name) {
    constexpr std::string_view prefix = "job-";
    // The last dot splits off the extension, so "job-12.tar.png" leaves the digits "12.tar", which
    // the full-parse check below rejects.
    const std::size_t dot = name.rfind('.');
    if (!name.starts_with(prefix) || dot == std::string_view::npos) {
        return 0;
    }
    const std::string_view extension = name.substr(dot + 1);
    if (extension != "bin" && extension != "png" && extension != "txt") {
        return 0;
    }
    const std::string_view digits = name.substr(prefix.size(), dot - prefix.size());
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The whole span must parse. "job-.png" and "job-7a.txt" give 0, which can never raise next_
    // above its starting 1.
    return error == std::errc() && end == digits.data() + digits.size() ? number : 0;
}

} // namespace

JobFolder::JobFolder(std::string path) : path_(std::move(path)) {
    std::error_code error;
    std::filesystem::create_directories(path_, error);
    if (error || !std::filesystem::is_directory(path_, error)) {
        // If the path exists as a plain file, create_directories reports no error, so ENOTDIR is
        // reported instead.
        const int code = error ? error.value() : ENOTDIR;
        throw PrinterError::writeFailed(
            Wording(cannotCreate, {path_, Wording(std::generic_category().message(code))}));
    }
    for (const auto& entry : std::filesystem::directory_iterator(path_, error)) {
        const std::size_t number = jobNumber(entry.path().filename().native());
        if (number >= next_) {
            next_ = number + 1;
        }
    }
}

std::string JobFolder::digits(std::size_t number) {
    char text[32];
    // Numbers are padded to four digits but never cut: 7 becomes "0007" and 12345 stays "12345".
    std::snprintf(text, sizeof text, "%04zu", number);
    return text;
}

std::string JobFolder::file(std::size_t number, const char* extension) const {
    return file((name(number) + "." + extension).c_str());
}

std::string JobFolder::file(const char* name) const {
    // A slash is added only when the path lacks one, so "out/" and "out" both give "out/status".
    return path_ + (path_.ends_with('/') ? "" : "/") + name;
}
