/*
 * Reads a whole input, from standard input or from a named file, into one byte buffer no larger
 * than maxInput, and turns every failure into a PrinterError. file() sends "-" to standardInput(),
 * which reads the caller's stream when one is given and descriptor 0 otherwise. Descriptors go
 * through readDescriptor and streams through readStream. Both use a Source, so each error names
 * either the file's path or standard input. The cap is checked before each chunk is appended, so
 * the buffer never grows past maxInput.
 */
#include "InputReading.h"

#include "PrinterError.h"
#include "Wording.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace InputReading {
namespace {

constexpr Phrase inputTooLarge{"输入超过 64 MiB：{0}", "The input is larger than 64 MiB: {0}"};
constexpr Phrase standardInputName{"标准输入", "standard input"};
constexpr Phrase cannotReadInput{"无法读取标准输入：{0}", "Cannot read standard input: {0}"};
constexpr Phrase cannotReadFile{"无法读取文件 {0}：{1}", "Cannot read the file {0}: {1}"};

[[noreturn]] void tooLarge(const Wording& name) {
    throw PrinterError::invalidArgument(Wording(inputTooLarge, {name}));
}

/// Where the bytes come from: standard input, or a file by its name.
struct Source {
    int descriptor;
    std::string path; // empty for standard input

    // An empty path means standard input, which gets its translated name instead of a path.
    Wording name() const { return path.empty() ? Wording(standardInputName) : Wording(path); }
    [[noreturn]] void unreadable(int error) const {
        const Wording reason(std::strerror(error));
        throw PrinterError::readFailed(path.empty() ? Wording(cannotReadInput, {reason})
                                                    : Wording(cannotReadFile, {path, reason}));
    }
};

/// Reads the descriptor to its end; a read error (EBADF for a closed standard input, EISDIR
/// for a directory) is an error.
Bytes readDescriptor(const Source& source) {
    Bytes bytes;
    // The input is read in 64 KiB chunks on the stack, and one read may return fewer bytes than
    // that.
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t count = ::read(source.descriptor, buffer, sizeof buffer);
        if (count == 0) {
            return bytes;
        }
        if (count < 0) {
            // A read interrupted by a signal has failed only for the moment, so it is tried again.
            if (errno == EINTR) {
                continue;
            }
            source.unreadable(errno);
        }
        // Holding maxInput minus 100 bytes, a full 65536-byte chunk throws. An input of exactly
        // maxInput bytes is accepted.
        if (bytes.size() + static_cast<std::size_t>(count) > maxInput) {
            tooLarge(source.name());
        }
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
}

Bytes readStream(std::istream& input) {
    const Source source{-1, {}};
    Bytes bytes;
    char buffer[65536];
    // The last, partial chunk makes read() fail, but gcount() is still above zero, so that tail is
    // kept. The loop ends only when nothing more arrives.
    while (input.read(buffer, sizeof buffer) || input.gcount() > 0) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(buffer);
        if (bytes.size() + static_cast<std::size_t>(input.gcount()) > maxInput) {
            tooLarge(source.name());
        }
        bytes.insert(bytes.end(), data, data + input.gcount());
    }
    // End of input alone is not an error. bad() marks a real read failure, and it is reported as
    // EIO because a stream gives no errno.
    if (input.bad()) {
        source.unreadable(EIO);
    }
    return bytes;
}

} // namespace

Bytes standardInput(std::istream* given) {
    return given != nullptr ? readStream(*given) : readDescriptor({STDIN_FILENO, {}});
}

Bytes file(const std::string& path, std::istream* given) {
    if (path == "-") {
        return standardInput(given);
    }
    // O_CLOEXEC keeps the descriptor out of any program this process later executes.
    const Source source{::open(path.c_str(), O_RDONLY | O_CLOEXEC), path};
    if (source.descriptor < 0) {
        source.unreadable(errno);
    }
    // The descriptor is closed on both the return and the throw out of readDescriptor. The Closer
    // exists only after open succeeded.
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{source.descriptor};
    return readDescriptor(source);
}

} // namespace InputReading
