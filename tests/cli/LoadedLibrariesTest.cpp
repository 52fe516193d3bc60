// What each kind of command maps into the process, read from the dynamic loader's own trace
// (LD_DEBUG=files) of the real program: a text job must start like a small C program, and a
// command that needs a large library must bring in that one and no other.

#include "ProgramRun.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

/// The libraries and modules the program itself (not a tool it starts) loaded: the loader
/// prefixes each line with the process ID, and the program's own lines come first.
std::set<std::string> loadedFiles(const std::string& trace) {
    std::set<std::string> files;
    std::string programID;
    for (const std::string& line : splitLines(trace)) {
        const std::size_t colon = line.find(':');
        const std::size_t file = line.find("file=");
        if (colon == std::string::npos || file == std::string::npos) {
            continue;
        }
        const std::string id = line.substr(0, colon);
        if (programID.empty()) {
            programID = id;
        }
        if (id == programID) {
            const std::size_t start = file + 5;
            std::string name = line.substr(start, line.find(' ', start) - start);
            files.insert(name.substr(name.rfind('/') + 1));
        }
    }
    return files;
}

bool startsWithAny(const std::string& file, const std::vector<std::string>& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const std::string& prefix) { return file.starts_with(prefix); });
}

/// Whether some loaded file's name starts with `prefix`.
bool loaded(const std::set<std::string>& files, const std::string& prefix) {
    return std::any_of(files.begin(), files.end(),
                       [&](const std::string& file) { return file.starts_with(prefix); });
}

// Everything that is large or reaches hardware; each row names what its command may load.
const std::vector<std::string> heavy = {"libQt6",
                                        "libicu",
                                        "libcups",
                                        "libusb-1.0",
                                        "libhidapi",
                                        "libzint",
                                        "libspng",
                                        "libjpeg",
                                        "libgif",
                                        "libgnutls",
                                        "libX11",
                                        "libGL",
                                        "libxkbcommon",
                                        "libfontconfig",
                                        "libfreetype",
                                        "qz-printer-window.so",
                                        "qz-printer-usb.so",
                                        "qz-printer-picture.so",
                                        "qz-printer-preview.so",
                                        "qz-printer-system-print.so",
                                        "qz-printer-unicode.so"};

struct Case {
    const char* what;
    std::vector<std::string> arguments;
    /// Prefixes of files that must be loaded.
    std::vector<std::string> loads;
    /// Prefixes from `heavy` this command may load besides.
    std::vector<std::string> mayLoad;
    /// Whether the command succeeds; the others fail on purpose (no such device or command).
    bool succeeds = true;
};

TEST(LoadedLibraries, EachCommandLoadsOnlyWhatItUses) {
    TemporaryDirectory directory;
    const std::string picture = std::string(QZ_FIXTURES_DIR) + "/raster-opaque.png";
    const std::string output = (directory.path() / "out").string();
    // PNG, JPEG and GIF need our decoders only; other formats bring in Qt Gui and what it needs.
    const std::vector<std::string> decoderParts = {"qz-printer-picture.so", "libspng", "libjpeg",
                                                   "libgif"};
    std::vector<std::string> qtImageParts = decoderParts;
    qtImageParts.insert(qtImageParts.end(), {"qz-printer-picture-qt.so", "libQt6Core", "libQt6Gui",
                                             "libQt6DBus", "libicu", "libGL", "libEGL", "libX11",
                                             "libxkbcommon", "libfontconfig", "libfreetype"});
    std::vector<std::string> previewParts = qtImageParts;
    previewParts.insert(previewParts.end(), {"qz-printer-preview.so", "libzint"});
    // A 1 x 1 BMP (24 bits, one red pixel): a format only Qt's readers know.
    const std::string bitmap = (directory.path() / "red.bmp").string();
    {
        const unsigned char
            bytes[58] = {'B',  'M',  58, 0, 0,    0,    0, 0, 0, 0, 54, 0, 0, 0, // file header
                         40,   0,    0,  0, 1,    0,    0, 0, 1, 0, 0,  0, 1, 0,
                         24,   0,    0,  0, 0,    0,    4, 0, 0, 0, // info
                         0x13, 0x0B, 0,  0, 0x13, 0x0B, 0, 0, 0, 0, 0,  0, 0, 0,
                         0,    0,    0,  0, 255,  0}; // blue, green, red, padding
        std::ofstream(bitmap, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    const std::vector<Case> cases = {
        {"help", {"help"}, {}, {}},
        {"receipt", {"emit-text", "--text", "你好"}, {}, {}},
        {"label", {"emit-text", "--label", "true"}, {}, {}},
        {"CPCL label to a file",
         {"emit-text", "--cpcl", "true", "--text", "abc", "--output", output},
         {},
         {}},
        {"plain text, raw", {"emit-text", "--receipt", "false", "--output", "-"}, {}, {}},
        {"unknown command", {"emit-nothing"}, {}, {}, false},
        {"serial channel",
         {"send-text", "--transport", "serial", "--port", "/nonexistent"},
         {},
         {},
         false},
        {"network channel",
         {"send-hex", "--hex", "1B 40", "--transport", "network", "--host", "127.0.0.1:1"},
         {},
         {},
         false},
        {"network status",
         {"status", "--transport", "network", "--host", "127.0.0.1:1"},
         {},
         {},
         false},
        {"PNG picture",
         {"emit-image", "--file", picture},
         {"qz-printer-picture.so", "libspng"},
         decoderParts},
        {"BMP picture",
         {"emit-image", "--file", bitmap},
         {"qz-printer-picture-qt.so", "libQt6Gui"},
         qtImageParts},
        // 0xFFFF is no vendor: nothing is printed on a machine with a real printer.
        {"USB channel",
         {"send-text", "--transport", "usb", "--vid", "FFFF", "--pid", "FFFE"},
         {"qz-printer-usb.so", "libusb-1.0", "libhidapi"},
         {"qz-printer-usb.so", "libusb-1.0", "libhidapi"},
         false},
        {"preview",
         {"preview", "--text", "abc", "--output", output + ".png"},
         {"qz-printer-preview.so", "libzint", "libQt6Gui"},
         previewParts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = runProgram(
            QZ_PRINTER_EXE, c.arguments, {{"LD_DEBUG", "files"}, {"QT_QPA_PLATFORM", "offscreen"}});
        const std::set<std::string> files = loadedFiles(run.err);
        ASSERT_TRUE(loaded(files, "libc.so")) << run.err; // the trace works
        EXPECT_EQ(run.status == 0, c.succeeds) << run.out;
        for (const std::string& part : c.loads) {
            EXPECT_TRUE(loaded(files, part)) << part;
        }
        for (const std::string& file : files) {
            EXPECT_TRUE(!startsWithAny(file, heavy) || startsWithAny(file, c.mayLoad))
                << file << " was loaded";
        }
    }
}

TEST(LoadedLibraries, AProgramWithoutItsModulesStillBuildsTextJobsAndNamesAMissingModule) {
    TemporaryDirectory directory;
    const std::filesystem::path copy = directory.path() / "qz-printer";
    std::filesystem::copy_file(QZ_PRINTER_EXE, copy);

    const ProgramRun text =
        runProgram(copy.string(), {"emit-text", "--receipt", "false", "--text", "abc"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, "1B 40 1B 61 00 1D 21 00 1B 33 1E 61 62 63 0A\n");

    const ProgramRun picture =
        runProgram(copy.string(),
                   {"emit-image", "--file", std::string(QZ_FIXTURES_DIR) + "/raster-opaque.png"});
    EXPECT_EQ(picture.status, 1);
    EXPECT_EQ(picture.out, "");
    EXPECT_TRUE(picture.err.starts_with("错误：无法加载程序模块 / Cannot load the program module "))
        << picture.err;
    EXPECT_NE(picture.err.find("qz-printer-picture.so"), std::string::npos) << picture.err;
    EXPECT_EQ(std::count(picture.err.begin(), picture.err.end(), '\n'), 1) << picture.err;
}

TEST(LoadedLibraries, TheProgramNeedsOnlyTheCAndCxxLibraries) {
    const ProgramRun run = runProgram("/usr/bin/readelf", {"-d", QZ_PRINTER_EXE});
    ASSERT_EQ(run.status, 0) << run.err;
    std::set<std::string> needed;
    for (const std::string& line : splitLines(run.out)) {
        const std::size_t open = line.find("Shared library: [");
        if (open != std::string::npos) {
            const std::size_t start = open + 17;
            needed.insert(line.substr(start, line.find(']', start) - start));
        }
    }
    // The sanitizer builds add their runtimes.
    const std::vector<std::string> allowed = {"libstdc++.so.", "libgcc_s.so.", "libc.so.",
                                              "libm.so.",      "libasan.so.",  "libubsan.so."};
    for (const std::string& library : needed) {
        bool known = false;
        for (const std::string& prefix : allowed) {
            known = known || library.starts_with(prefix);
        }
        EXPECT_TRUE(known) << library;
    }
    EXPECT_TRUE(needed.contains("libc.so.6"));
}

} // namespace
