// What each kind of command maps into the process, read from the dynamic loader's own trace
// (LD_DEBUG=files) of the real program: only the commands that need Qt load it, by running the
// Qt helper in the program's own process.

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

// The program links the core's C libraries; Qt and everything that comes with it (and the CUPS
// and zint libraries only the Qt side uses) belong to the Qt helper, which a command that needs
// them starts.
const std::vector<std::string> qtSide = {"libQt6",        "libicu",     "libcups", "libzint",
                                         "libgnutls",     "libX11",     "libGL",   "libxkbcommon",
                                         "libfontconfig", "libfreetype"};

// PAPPL and the libraries only it brings (PAM) belong to the print service's program, which
// only `serve` runs.
const std::vector<std::string> serveSide = {"libpappl", "libpam"};

struct Case {
    const char* what;
    std::vector<std::string> arguments;
    /// Whether the command's own process runs the Qt helper (exec) and so loads Qt.
    bool runsQt = false;
    /// Whether the command succeeds; the others fail on purpose (no such device or command).
    bool succeeds = true;
};

TEST(LoadedLibraries, OnlyTheCommandsThatNeedQtLoadIt) {
    TemporaryDirectory directory;
    const std::string picture = std::string(QZ_FIXTURES_DIR) + "/raster-opaque.png";
    const std::string output = (directory.path() / "out").string();
    // A 1 x 1 BMP (24 bits, one red pixel): a format only Qt's readers know, which the helper
    // reads in a process of its own.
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
        {"help", {"help"}},
        {"receipt", {"emit-text", "--text", "你好"}},
        {"label", {"emit-text", "--label", "true"}},
        {"CPCL label to a file",
         {"emit-text", "--cpcl", "true", "--text", "abc", "--output", output}},
        {"plain text, raw", {"emit-text", "--receipt", "false", "--output", "-"}},
        {"unknown command", {"emit-nothing"}, false, false},
        {"serial channel",
         {"send-text", "--transport", "serial", "--port", "/nonexistent"},
         false,
         false},
        {"network channel",
         {"send-hex", "--hex", "1B 40", "--transport", "network", "--host", "127.0.0.1:1"},
         false,
         false},
        {"network status",
         {"status", "--transport", "network", "--host", "127.0.0.1:1"},
         false,
         false},
        {"PNG picture", {"emit-image", "--file", picture}},
        {"BMP picture", {"emit-image", "--file", bitmap}},
        // 0xFFFF is no vendor: nothing is printed on a machine with a real printer.
        {"USB channel",
         {"send-text", "--transport", "usb", "--vid", "FFFF", "--pid", "FFFE"},
         false,
         false},
        {"preview", {"preview", "--text", "abc", "--output", output + ".png"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = runProgram(
            QZ_PRINTER_EXE, c.arguments, {{"LD_DEBUG", "files"}, {"QT_QPA_PLATFORM", "offscreen"}});
        const std::set<std::string> files = loadedFiles(run.err);
        ASSERT_TRUE(loaded(files, "libc.so")) << run.err; // the trace works
        EXPECT_EQ(run.status == 0, c.succeeds) << run.out;
        EXPECT_EQ(loaded(files, "libQt6Gui"), c.runsQt);
        if (!c.runsQt) {
            for (const std::string& file : files) {
                EXPECT_FALSE(startsWithAny(file, qtSide)) << file << " was loaded";
            }
        }
        for (const std::string& file : files) {
            EXPECT_FALSE(startsWithAny(file, serveSide)) << file << " was loaded";
        }
    }
}

TEST(LoadedLibraries, AProgramWithoutItsHelperDoesAllButWhatNeedsQtAndSaysSoInOneLine) {
    TemporaryDirectory directory;
    const std::filesystem::path copy = directory.path() / "bin" / "qz-printer";
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(QZ_PRINTER_EXE, copy);

    const ProgramRun text =
        runProgram(copy.string(), {"emit-text", "--receipt", "false", "--text", "abc"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, "1B 40 1B 61 00 1D 21 00 1B 33 1E 61 62 63 0A\n");
    const ProgramRun picture =
        runProgram(copy.string(),
                   {"emit-image", "--file", std::string(QZ_FIXTURES_DIR) + "/raster-opaque.png"});
    EXPECT_EQ(picture.status, 0) << picture.err;

    const std::string helper = (directory.path() / "libexec/qz-printer/qz-printer-qt").string();
    const ProgramRun preview =
        runProgram(copy.string(), {"preview", "--output", (directory.path() / "p.png").string()});
    EXPECT_EQ(preview.status, 1);
    EXPECT_EQ(preview.out, "");
    EXPECT_EQ(preview.err, "错误：无法启动 " + helper + "：No such file or directory / Error: " +
                               "cannot start " + helper + ": No such file or directory\n");

    const std::string service = (directory.path() / "libexec/qz-printer/qz-printer-serve").string();
    const ProgramRun serve = runProgram(copy.string(), {"serve"});
    EXPECT_EQ(serve.status, 1);
    EXPECT_EQ(serve.out, "");
    EXPECT_EQ(serve.err, "错误：无法启动 " + service + "：No such file or directory\n");
}

TEST(LoadedLibraries, TheProgramLinksNoQt) {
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
    EXPECT_TRUE(needed.contains("libc.so.6"));
    EXPECT_TRUE(needed.contains("libusb-1.0.so.0"));
    for (const std::string& library : needed) {
        EXPECT_FALSE(startsWithAny(library, qtSide)) << library;
        EXPECT_FALSE(startsWithAny(library, serveSide)) << library;
    }
}

} // namespace
