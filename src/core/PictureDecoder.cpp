/*
 * Picks a decoder from the file's signature and gives every decoder a shared full-decode check.
 */
#include "PictureDecoder.h"

#include <algorithm>
#include <array>
#include <vector>

namespace Imaging {

void PictureDecoder::checkData() {
    // One scratch row is reused for every row, and finish then checks what follows the pixels.
    std::vector<std::uint32_t> row(static_cast<std::size_t>(width()));
    for (int y = 0; y < height(); ++y) {
        readRow(row.data());
    }
    finish();
}

std::unique_ptr<PictureDecoder> openDecoder(ByteSource& source) {
    std::array<std::uint8_t, 8> start{};
    const std::size_t count = source.read(start.data(), start.size());
    // Rewound so the chosen decoder reads from byte 0. A file shorter than a signature matches
    // nothing and yields nullptr.
    source.rewind();
    const auto startsWith = [&](std::initializer_list<std::uint8_t> signature) {
        return count >= signature.size() &&
               std::equal(signature.begin(), signature.end(), start.begin());
    };
    if (startsWith({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) {
        return openPng(source);
    }
    // Start of image alone, as libjpeg and Qt's reader both accept.
    if (startsWith({0xFF, 0xD8})) {
        return openJpeg(source);
    }
    if (startsWith({'G', 'I', 'F', '8', '7', 'a'}) || startsWith({'G', 'I', 'F', '8', '9', 'a'})) {
        return openGif(source);
    }
    return nullptr;
}

} // namespace Imaging
