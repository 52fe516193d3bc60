/*
 * Reads picture bytes either from a span in memory or from a file, both through read and rewind,
 * and readAll rewinds first, then gathers whatever read yields until it returns zero. A path
 * naming a folder leaves the file handle null, so every later read returns 0 and rewind does
 * nothing.
 */
#include "ByteSource.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace Imaging {

std::size_t MemorySource::read(std::uint8_t* buffer, std::size_t size) {
    // position_ only grows by count, which never exceeds the bytes left, so the subtraction cannot
    // wrap; at the end count is 0.
    const std::size_t count = std::min(size, bytes_.size() - position_);
    if (count > 0) {
        std::memcpy(buffer, bytes_.data() + position_, count);
    }
    position_ += count;
    return count;
}

FileSource::FileSource(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {
    // A folder opens on Linux but cannot be read; treat it as a file that cannot be opened.
    struct stat status {};
    if (file_ != nullptr && (fstat(fileno(file_), &status) != 0 || S_ISDIR(status.st_mode))) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

FileSource::~FileSource() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

std::size_t FileSource::read(std::uint8_t* buffer, std::size_t size) {
    return file_ == nullptr ? 0 : std::fread(buffer, 1, size, file_);
}

void FileSource::rewind() {
    if (file_ != nullptr) {
        std::rewind(file_);
    }
}

std::vector<std::uint8_t> readAll(ByteSource& source) {
    source.rewind();
    std::vector<std::uint8_t> bytes;
    std::uint8_t piece[64 * 1024];
    // A zero count ends the loop, so a read error ends the result early with the bytes read so
    // far.
    for (std::size_t count; (count = source.read(piece, sizeof piece)) > 0;) {
        bytes.insert(bytes.end(), piece, piece + count);
    }
    return bytes;
}

} // namespace Imaging
