#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace Imaging {

/// Where the bytes of a picture come from, read front to back. Reads never throw: decoders
/// call them from inside C libraries, so a failed read looks like the end of the data.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    /// Up to `size` bytes into `buffer`; fewer only at the end of the data or on a read error.
    virtual std::size_t read(std::uint8_t* buffer, std::size_t size) = 0;
    /// Back to the first byte, for a second pass over the picture.
    virtual void rewind() = 0;
};

/// Bytes already in memory (owned by the caller, who keeps them alive).
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t read(std::uint8_t* buffer, std::size_t size) override;
    void rewind() override { position_ = 0; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

/// A picture file, read in pieces so that memory does not grow with the file.
class FileSource : public ByteSource {
public:
    /// Opens the file; isOpen() says whether that worked.
    explicit FileSource(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    std::size_t read(std::uint8_t* buffer, std::size_t size) override;
    void rewind() override;

private:
    std::FILE* file_;
};

/// Every byte of the source, read from its start.
std::vector<std::uint8_t> readAll(ByteSource& source);

} // namespace Imaging
