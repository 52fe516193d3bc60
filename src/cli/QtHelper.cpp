#include "QtHelper.h"

#include "HelperProgram.h"
#include "PictureJob.h"
#include "PrinterError.h"
#include "ProcessRunner.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace QtHelper {
namespace {

/// How long the helper may take for one picture: Qt reads a picture of the largest size in
/// seconds; a helper that hangs must not hang us.
constexpr std::chrono::seconds pictureTimeLimit{300};

constexpr Phrase helperGaveNoPicture{"Qt 辅助程序没有完成图片转换",
                                     "The Qt helper did not finish converting the picture"};
constexpr Phrase helperGaveNoDocument{"Qt 辅助程序没有完成小票",
                                      "The Qt helper did not finish the document"};

/// The helper's error line, "错误：" and the message: the last line that starts so.
std::optional<std::string> errorLine(std::string_view errors) {
    constexpr std::string_view prefix = "错误：";
    std::optional<std::string> found;
    while (!errors.empty()) {
        const std::string_view line = errors.substr(0, errors.find('\n'));
        if (line.starts_with(prefix)) {
            found = std::string(line.substr(prefix.size()));
        }
        errors.remove_prefix(std::min(errors.size(), line.size() + 1));
    }
    return found;
}

/// The PictureFault the helper's error line stands for; any other error is the helper's own.
[[noreturn]] void failWith(const std::string& errors) {
    const std::optional<std::string> line = errorLine(errors);
    if (!line) {
        throw PrinterError::commandFailed(Wording(helperGaveNoPicture));
    }
    const std::string& message = *line;
    using Imaging::PictureFault;
    if (message.starts_with("无法打开图片：")) {
        throw PictureFault(PictureFault::Kind::unreadable);
    }
    if (message.starts_with("图片数据已损坏：")) {
        throw PictureFault(PictureFault::Kind::corrupt);
    }
    int width = 0;
    int height = 0;
    if (std::sscanf(message.c_str(), "图片太大（%d x %d）：", &width, &height) == 2) {
        throw PictureFault(PictureFault::Kind::tooLarge, width, height);
    }
    throw PrinterError::invalidArgument(message); // the helper's own words
}

Bytes convert(std::span<const std::uint8_t> bytes, std::int64_t maxWidth, DitherMethod dither) {
    ProcessRunner::Options options;
    options.input = Bytes(bytes.begin(), bytes.end());
    options.timeLimit = pictureTimeLimit;
    const CommandResult result =
        ProcessRunner::runRaw(path().string(),
                              {"emit-image", "--file", "-", "--width", std::to_string(maxWidth),
                               "--dither", std::string(ditherMethodName(dither)), "--output", "-"},
                              options);
    if (result.status != 0) {
        failWith(result.standardError);
    }
    return Bytes(result.standardOutput.begin(), result.standardOutput.end());
}

} // namespace

std::optional<std::filesystem::path> ownPath() {
    return HelperProgram::ownPath();
}

std::filesystem::path path(const std::optional<std::filesystem::path>& program) {
    return HelperProgram::besideProgram(program, QZ_HELPER_FROM_PROGRAM, "qz-printer-qt");
}

int exec(char** argv) {
    // The window's users may read either language; the command line's read Chinese.
    return HelperProgram::execBesideProgram(QZ_HELPER_FROM_PROGRAM, "qz-printer-qt", argv, true);
}

Bytes buildDocument(std::string_view document, int paperWidth) {
    ProcessRunner::Options options;
    options.input = Bytes(document.begin(), document.end());
    options.timeLimit = pictureTimeLimit;
    const CommandResult result = ProcessRunner::runRaw(
        path().string(),
        {"emit-doc", "--doc", "-", "--paper-width", std::to_string(paperWidth), "--output", "-"},
        options);
    if (result.status != 0) {
        const std::optional<std::string> line = errorLine(result.standardError);
        if (!line) {
            throw PrinterError::commandFailed(Wording(helperGaveNoDocument));
        }
        throw PrinterError::invalidArgument(*line); // the helper's own words
    }
    return Bytes(result.standardOutput.begin(), result.standardOutput.end());
}

void Pictures::check(std::span<const std::uint8_t> bytes) {
    convert(bytes, 8, DitherMethod::threshold);
}

Bytes Pictures::rasterJob(std::span<const std::uint8_t> bytes, std::int64_t maxWidth,
                          DitherMethod dither) {
    return convert(bytes, maxWidth, dither);
}

} // namespace QtHelper
