/*
 * Writes bytes as a whole file, turning a failed open, write or close into a PrinterError with the
 * path and the system's reason.
 */
#include "FileWriting.h"

#include "PrinterError.h"
#include "Wording.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace FileWriting {
namespace {

constexpr Phrase cannotWrite{"无法写入文件 {0}：{1}", "Cannot write the file {0}: {1}"};

} // namespace

void writeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool ok = file != nullptr;
    if (ok && !bytes.empty()) {
        ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    // errno is saved before fclose can change it; a close failure is reported only if nothing
    // failed before.
    int error = errno;
    if (file != nullptr && std::fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        throw PrinterError::writeFailed(
            Wording(cannotWrite, {path, Wording(std::strerror(error))}));
    }
}

} // namespace FileWriting
