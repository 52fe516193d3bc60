#include "PreviewFile.h"

#include "GuiApplicationScope.h"
#include "PrinterError.h"
#include "QuietQtMessages.h"
#include "VirtualPrinter.h"

#include <QFile>

#include <stdexcept>

namespace PreviewFile {
namespace {

constexpr Phrase previewNeedsQt{"预览需要 Qt 图形库", "The preview needs the Qt graphics library"};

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
    if (!paper.image.save(QFile::decodeName(path.c_str()), "PNG")) {
        throw std::runtime_error("无法写入文件 " + path);
    }
    return {paper.image.width(), paper.image.height(), std::move(paper.findings),
            paper.findingCount};
}

} // namespace PreviewFile
