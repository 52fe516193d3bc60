#pragma once

#include "OtherPictureFormats.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

/// The program's Qt helper (qz-printer-qt): the same command line with everything that needs Qt
/// in its own process, and the desktop window. The program itself never loads Qt; it starts the
/// helper for the window, for `preview` and `system-print`, and for picture formats only Qt
/// reads. The helper is looked for only where the build put it beside this program, relative to
/// the program's real path; never the working directory, the environment or a folder above.
namespace QtHelper {

/// The real path of the running program (/proc/self/exe), when it can be read.
std::optional<std::filesystem::path> ownPath();

/// Where the helper is for a program at `program`; throws PrinterError (commandFailed) when the
/// program's own path is unknown.
std::filesystem::path path(const std::optional<std::filesystem::path>& program = ownPath());

/// Replaces this process with the helper, with the same arguments. Returns only when that
/// fails, after writing one line saying why to standard error: the exit status then (1).
int exec(char** argv);

/// A document whose text needs drawing, built by the helper (`emit-doc --doc - --output -`).
/// Throws PrinterError with the helper's own message.
Bytes buildDocument(std::string_view document, int paperWidth);

/// Picture formats without a decoder of ours, read by the helper: it gets the bytes on its
/// standard input and answers with the raster job, as `emit-image --file - --output -`.
class Pictures final : public Imaging::OtherPictureFormats {
public:
    void check(std::span<const std::uint8_t> bytes) override;
    Bytes rasterJob(std::span<const std::uint8_t> bytes, std::int64_t maxWidth,
                    DitherMethod dither) override;
};

} // namespace QtHelper
