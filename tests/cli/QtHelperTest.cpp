// Where the program finds its Qt helper: only where the build put it relative to the program's
// real path, never the working directory or a folder above a build tree; and nowhere at all when
// it cannot tell its own path.

#include "QtHelper.h"
#include "PrinterError.h"
#include "ProgramRun.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

/// A program that leaves `marker` behind when anything runs it.
void plant(const fs::path& where, const fs::path& marker) {
    fs::create_directories(where.parent_path());
    std::ofstream(where) << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
    fs::permissions(where, fs::perms::all);
}

TEST(QtHelperPath, IsFixedRelativeToTheProgramsRealPath) {
    EXPECT_EQ(QtHelper::path(fs::path("/usr/bin/qz-printer")),
              fs::path("/usr/libexec/qz-printer/qz-printer-qt"));
    EXPECT_EQ(QtHelper::path(fs::path("/work/build/bin/qz-printer")),
              fs::path("/work/build/libexec/qz-printer/qz-printer-qt"));
    try {
        QtHelper::path(std::nullopt);
        ADD_FAILURE() << "a program that cannot read its own path found a helper";
    } catch (const PrinterError& error) {
        EXPECT_EQ(error.message(),
                  "无法确定本程序所在的位置（/proc/self/exe 不可读），不能启动 qz-printer-qt");
    }
}

// A build tree copied under a folder everyone may write to: whatever another user puts beside
// it, above it or in the working directory never runs; the copy's own helper does.
TEST(QtHelperPath, HelpersPlantedOutsideTheProgramsOwnTreeNeverRun) {
    TemporaryDirectory shared;
    fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
    const fs::path tree = shared.path() / "build";
    const fs::path program = tree / "bin" / "qz-printer";
    fs::create_directories(program.parent_path());
    fs::copy_file(QZ_PRINTER_EXE, program);
    const fs::path marker = shared.path() / "planted-code-ran";
    for (const fs::path& place :
         {shared.path() / "libexec/qz-printer/qz-printer-qt",
          shared.path() / "lib/qz-printer/qz-printer-qt", shared.path() / "qz-printer-qt",
          shared.path() / "bin/qz-printer-qt"}) {
        plant(place, marker);
    }
    // What the program looked for before: modules above a build tree and in the working
    // directory.
    for (const char* module : {"qz-printer-window.so", "qz-printer-preview.so",
                               "qz-printer-picture.so", "qz-printer-system-print.so"}) {
        plant(shared.path() / "lib/qz-printer" / module, marker);
        plant(tree / "lib/qz-printer" / module, marker);
    }
    const std::string output = (shared.path() / "preview.png").string();
    const std::vector<std::vector<std::string>> commands = {
        {}, {"preview", "--text", "abc", "--output", output}, {"system-print", "--text", "abc"}};

    // Without a helper of its own the program says so and runs nothing.
    for (const auto& arguments : commands) {
        // In the shared folder, as its user would be.
        std::vector<std::string> shell = {"-c", "cd \"$0\" && exec \"$@\"", shared.path().string(),
                                          program.string()};
        shell.insert(shell.end(), arguments.begin(), arguments.end());
        const ProgramRun run = runProgram("/bin/sh", shell);
        EXPECT_EQ(run.status, 1);
        EXPECT_FALSE(fs::exists(marker)) << run.err;
        EXPECT_NE(run.err.find((tree / "libexec/qz-printer/qz-printer-qt").string()),
                  std::string::npos)
            << run.err;
    }
    // With its own helper beside it, that one runs.
    fs::create_directories(tree / "libexec/qz-printer");
    fs::copy_file(QZ_HELPER_EXE, tree / "libexec/qz-printer/qz-printer-qt");
    const ProgramRun preview =
        runProgram(program.string(), commands[1], {{"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(preview.status, 0) << preview.err;
    EXPECT_TRUE(fs::exists(output));
    EXPECT_FALSE(fs::exists(marker));
}

// With /proc hidden the program cannot tell where it is: it refuses in one line rather than
// look anywhere else. Needs a mount namespace of its own (root in a sandbox that allows it).
TEST(QtHelperPath, WithoutItsOwnPathTheProgramRefusesInOneLine) {
    const ProgramRun probe =
        runProgram("/usr/bin/unshare", {"-m", "sh", "-c", "mount -t tmpfs none /proc"});
    if (probe.status != 0) {
        GTEST_SKIP() << "no mount namespace here: " << probe.err;
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers read their options and threads from /proc themselves";
#endif
    const ProgramRun run = runProgram(
        "/usr/bin/unshare",
        {"-m", "sh", "-c", "mount -t tmpfs none /proc && exec \"$0\" preview --output /dev/null",
         QZ_PRINTER_EXE});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "错误：无法确定本程序所在的位置（/proc/self/exe 不可读），不能启动 "
                       "qz-printer-qt\n");
}

} // namespace
