#include "PreviewTestSupport.h"

#include "ProgramRun.h"
#include "TemporaryDirectory.h"

#include <QGuiApplication>
#include <QPainter>
#include <gtest/gtest.h>

// fontconfig keeps what it parses and loads without a reference the leak check can see (in the
// sanitizer build); that is the library's own, not the renderer's.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace PreviewTestSupport {

void ensureGuiApplication() {
    if (QGuiApplication::instance() != nullptr) {
        return;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "preview-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: fontconfig's caches stay reachable, so the leak check at exit is quiet.
    static QGuiApplication* const application = new QGuiApplication(argc, argv);
    (void)application;
}

VirtualPrinter::Paper render(const Bytes& job, int paperWidth, ResolvedLanguage language) {
    ensureGuiApplication();
    VirtualPrinter::Settings settings;
    settings.paperWidth = paperWidth;
    settings.language = language;
    return VirtualPrinter::render(job, settings);
}

bool isBlack(QRgb pixel) {
    return qRed(pixel) == 0 && qGreen(pixel) == 0 && qBlue(pixel) == 0;
}

bool isWhite(QRgb pixel) {
    return qRed(pixel) == 255 && qGreen(pixel) == 255 && qBlue(pixel) == 255;
}

bool isAnnotation(QRgb pixel) {
    return qRed(pixel) > qGreen(pixel) + 60 && qRed(pixel) > qBlue(pixel) + 60;
}

bool hasAnnotation(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (isAnnotation(image.pixel(x, y))) {
                return true;
            }
        }
    }
    return false;
}

bool rowHasBlack(const QImage& image, int y) {
    for (int x = 0; x < image.width(); ++x) {
        if (isBlack(image.pixel(x, y))) {
            return true;
        }
    }
    return false;
}

std::string zbarDecode(const QImage& image, const std::string& symbology) {
    constexpr int quietZone = 40;
    QImage padded(image.width() + 2 * quietZone, image.height() + 2 * quietZone,
                  QImage::Format_RGB32);
    padded.fill(Qt::white);
    {
        QPainter painter(&padded);
        painter.drawImage(quietZone, quietZone, image);
    }
    TemporaryDirectory directory;
    const std::string path = (directory.path() / "paper.png").string();
    EXPECT_TRUE(padded.save(QString::fromStdString(path), "PNG"));
    // -Sbinary keeps the symbol's bytes as they are (no guessing of their text encoding).
    std::vector<std::string> arguments = {"-q", "--raw", "-Sbinary"};
    if (!symbology.empty()) {
        arguments.insert(arguments.end(), {"-Sdisable", "-S" + symbology + ".enable"});
    }
    arguments.push_back(path);
    const ProgramRun run = runProgram("/usr/bin/zbarimg", arguments);
    std::string out = run.out;
    if (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

} // namespace PreviewTestSupport
