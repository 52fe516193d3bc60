#include "PreviewFile.h"

#include "FileWriting.h"
#include "GuiApplicationScope.h"
#include "PaperPng.h"
#include "PrinterError.h"
#include "QuietQtMessages.h"
#include "VirtualPrinter.h"

namespace PreviewFile {
namespace {

constexpr Phrase previewNeedsQt{"预览需要 Qt 图形库", "The preview needs the Qt graphics library"};
constexpr Phrase cannotEncode{"无法生成预览图片", "Cannot encode the preview picture"};

} // namespace

PreviewReport write(const Bytes& job, int paperWidth, const std::string& path) {
    // Qt's own start-up warnings (such as a missing XDG_RUNTIME_DIR) mean nothing to a user
    // who asked for a picture; standard error lists the job's findings only.
    const QuietQtMessages quiet;
    const GuiApplicationScope application(GuiApplicationScope::Platform::offscreen);
    if (!application.usable()) {
        throw PrinterError::commandFailed(Wording(previewNeedsQt));
    }
    VirtualPrinter::Settings settings;
    settings.paperWidth = paperWidth;
    VirtualPrinter::Paper paper = VirtualPrinter::render(job, settings);
    // Encoded here, written by name as bytes: the name need not be text in any encoding.
    const QByteArray png = PaperPng::encode(paper.image);
    if (png.isEmpty()) {
        throw PrinterError::commandFailed(Wording(cannotEncode));
    }
    FileWriting::writeFile(path, {reinterpret_cast<const std::uint8_t*>(png.constData()),
                                  static_cast<std::size_t>(png.size())});
    return {paper.image.width(), paper.image.height(), std::move(paper.findings),
            paper.findingCount};
}

std::shared_ptr<void> keepReady() {
    const QuietQtMessages quiet;
    return std::make_shared<GuiApplicationScope>(GuiApplicationScope::Platform::offscreen);
}

} // namespace PreviewFile
