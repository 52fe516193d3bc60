#include "CommandLineInterface.h"
#include "CupsRig.h"
#include "ProgramRun.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

/// Packing and linting take seconds alone and much longer on a busy machine.
constexpr std::chrono::minutes slowTool{5};

/// Runs a tool, failing the test with its output when it is missing or fails.
ProgramRun tool(const std::string& path, const Args& arguments, const EnvironmentChanges& env = {},
                std::chrono::milliseconds timeout = std::chrono::minutes(1)) {
    if (path.empty() || !fs::exists(path)) {
        ADD_FAILURE() << "tool not installed (scripts/install-deps.sh lists it): " << path;
        return {};
    }
    ProgramRun run = runProgram(path, arguments, env, std::nullopt, timeout);
    EXPECT_EQ(run.status, 0) << path << " failed:\n" << run.out << run.err;
    return run;
}

/// The command words and options the usage text shows, each command with its own options.
std::vector<std::pair<std::string, std::set<std::string>>> usageLines() {
    std::vector<std::pair<std::string, std::set<std::string>>> result;
    static const std::regex option("--[a-z]+(-[a-z]+)*");
    for (const std::string& line : splitLines(CommandLineInterface::usageText)) {
        const std::string prefix = "  qz-printer ";
        if (!line.starts_with(prefix)) {
            continue;
        }
        const std::string rest = line.substr(prefix.size());
        std::set<std::string> options;
        for (std::sregex_iterator it(rest.begin(), rest.end(), option), end; it != end; ++it) {
            options.insert(it->str());
        }
        result.emplace_back(rest.substr(0, rest.find(' ')), options);
    }
    return result;
}

/// `word` stands alone in `text`: not inside a longer command or option name.
bool mentions(const std::string& text, const std::string& word) {
    const std::regex alone("(^|[^-a-z])" + std::regex_replace(word, std::regex("-"), "\\-") +
                           "([^-a-z]|$)");
    return std::regex_search(text, alone);
}

std::string renderedManPage(const std::string& page) {
    const ProgramRun run = tool(QZ_TOOL_man, {"--warnings", "-l", page},
                                {{"MANWIDTH", "200"}, {"LC_ALL", "C.UTF-8"}, {"MANPAGER", "cat"}});
    EXPECT_EQ(run.err, "") << "groff warnings while rendering " << page;
    return run.out;
}

/// What bash completion offers for the words typed so far (the last one being completed).
std::vector<std::string> completions(const Args& words) {
    Args arguments = {"-c",
                      "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
                      "_qz_printer; printf '%s\\n' \"${COMPREPLY[@]}\"",
                      "bash", QZ_COMPLETION};
    arguments.insert(arguments.end(), words.begin(), words.end());
    return splitLines(tool(QZ_TOOL_bash, arguments).out);
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

/// Every command word and option the program knows, with the ones only the manual shows.
std::vector<std::string> everyWord() {
    std::vector<std::string> words = CommandLineInterface::commandWords;
    for (const std::string& name : CommandLineInterface::optionNames) {
        words.push_back("--" + name);
    }
    for (const char* word : {"help", "--help", "-h", "version", "--version"}) {
        words.emplace_back(word);
    }
    return words;
}

} // namespace

TEST(Packaging, UsageTextAndTheProgramsWordListsAgree) {
    // The man page and completion tests below check against these lists; a word added to one
    // and forgotten in the other would slip past them.
    std::set<std::string> usageCommands;
    std::set<std::string> usageOptions;
    for (const auto& [command, options] : usageLines()) {
        usageCommands.insert(command);
        usageOptions.insert(options.begin(), options.end());
    }
    std::set<std::string> known(CommandLineInterface::commandWords.begin(),
                                CommandLineInterface::commandWords.end());
    known.erase("doctor"); // a synonym of "list" the usage text does not show
    EXPECT_EQ(usageCommands, known);
    std::set<std::string> options;
    for (const std::string& name : CommandLineInterface::optionNames) {
        options.insert("--" + name);
    }
    EXPECT_EQ(usageOptions, options);
    // Completion offers no command word the program has dropped.
    std::set<std::string> offered;
    for (const std::string& word : completions({"qz-printer", ""})) {
        offered.insert(word);
    }
    std::set<std::string> expected(CommandLineInterface::commandWords.begin(),
                                   CommandLineInterface::commandWords.end());
    expected.insert({"help", "version", "--help", "-h", "--version"});
    EXPECT_EQ(offered, expected);
}

TEST(Packaging, ManPageNamesEveryCommandAndOptionOfTheProgram) {
    const std::string page = renderedManPage(QZ_MAN_PAGE);
    ASSERT_FALSE(usageLines().empty());
    for (const auto& [command, options] : usageLines()) {
        EXPECT_TRUE(mentions(page, command)) << command;
        for (const std::string& option : options) {
            EXPECT_TRUE(mentions(page, option)) << option;
        }
    }
    for (const std::string& word : everyWord()) {
        EXPECT_TRUE(mentions(page, word)) << word;
    }
    for (const char* section : {"EXIT STATUS", "FILES", "EXAMPLES", "OPTIONS"}) {
        EXPECT_TRUE(mentions(page, section)) << section;
    }
}

TEST(Packaging, BashCompletionOffersEveryCommandOptionAndValue) {
    const std::vector<std::string> commands = completions({"qz-printer", ""});
    for (const std::string& command : CommandLineInterface::commandWords) {
        EXPECT_TRUE(contains(commands, command)) << command;
    }
    // Each option is offered for at least one command.
    std::vector<std::string> offeredAnywhere;
    for (const std::string& command : CommandLineInterface::commandWords) {
        for (const std::string& option : completions({"qz-printer", command, ""})) {
            offeredAnywhere.push_back(option);
        }
    }
    for (const std::string& name : CommandLineInterface::optionNames) {
        EXPECT_TRUE(contains(offeredAnywhere, "--" + name)) << name;
    }
    for (const auto& [command, options] : usageLines()) {
        EXPECT_TRUE(contains(commands, command)) << command;
        const std::vector<std::string> offered = completions({"qz-printer", command, ""});
        for (const std::string& option : options) {
            EXPECT_TRUE(contains(offered, option)) << command << " " << option;
        }
    }
    struct Case {
        Args words;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"qz-printer", "send-text", "--transport", ""}, {"serial", "usb", "cups", "network"}},
        {{"qz-printer", "read-serial", "--baud", ""},
         {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200", "230400"}},
        {{"qz-printer", "send-image", "--dither", ""},
         {"threshold", "floyd-steinberg", "atkinson"}},
        {{"qz-printer", "send-text", "--transport", "se"}, {"serial"}},
        {{"qz-printer", "emit-text", "--receipt", ""}, {"false"}},
        // The print service takes printers by address, never a CUPS queue.
        {{"qz-printer", "serve", "--printer", ""}, {"serial:", "usb:", "hid:", "tcp:"}},
        {{"qz-printer", "serve", "--paper-width", ""}, {"384", "576"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(completions(c.words), c.expected) << c.words[2];
    }
}

// Queue names come from the scheduler (a remote one too) and are offered as they are: neither
// run nor expanded, and quoted so that the completed line runs nothing either. "a$(id)" was
// offered as "auid=0(root)", and Tab on "b$(touch X)" created X.
TEST(Packaging, BashCompletionOffersQueueNamesWithoutRunningThem) {
    CupsRig cups;
    cups.addQueue("a$(id)");
    cups.addQueue("b$(touch${IFS}ran)");
    cups.addQueue("plain");
    TemporaryDirectory folder;
    const auto offered = [&](const std::string& typed) {
        const ProgramRun run =
            tool(QZ_TOOL_bash,
                 {"-c",
                  "cd \"$2\" && source \"$1\" && COMP_WORDS=(qz-printer send-text --printer "
                  "\"$3\") && COMP_CWORD=3 && _qz_printer && printf '%s\\n' \"${COMPREPLY[@]}\"",
                  "bash", QZ_COMPLETION, folder.path().string(), typed});
        return splitLines(run.out);
    };
    std::vector<std::string> all = offered("");
    std::sort(all.begin(), all.end());
    EXPECT_EQ(
        all, (std::vector<std::string>{"a\\$\\(id\\)", "b\\$\\(touch\\$\\{IFS\\}ran\\)", "plain"}));
    EXPECT_EQ(offered("p"), std::vector<std::string>{"plain"});
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "ran"));
    // The quoted name, typed back to the shell, is the queue's name.
    const ProgramRun echoed = tool(QZ_TOOL_bash, {"-c", "printf '%s' " + all[1]});
    EXPECT_EQ(echoed.out, "b$(touch${IFS}ran)");
}

TEST(Packaging, StagedInstallPutsEveryFileInPlaceAndTheyCheckOut) {
    TemporaryDirectory stage;
    tool(QZ_CMAKE, {"--install", QZ_BUILD_DIR, "--prefix", "/usr"},
         {{"DESTDIR", stage.path().string()}});
    const fs::path usr = stage.path() / "usr";
    for (const char* file :
         {"bin/qz-printer", "libexec/qz-printer/qz-printer-serve",
          "lib/systemd/system/qz-printer-serve.service", "lib/udev/rules.d/70-qz-printer.rules",
          "share/applications/qz-printer.desktop",
          "share/icons/hicolor/scalable/apps/qz-printer.svg", "share/man/man1/qz-printer.1.gz",
          "share/bash-completion/completions/qz-printer", "share/doc/qz-printer/copyright"}) {
        EXPECT_TRUE(fs::is_regular_file(usr / file)) << file;
    }
    const std::string page = renderedManPage((usr / "share/man/man1/qz-printer.1.gz").string());
    EXPECT_TRUE(mentions(page, "qz-printer " QZ_VERSION)) << page.substr(0, 200);
    const ProgramRun validation = tool(QZ_TOOL_desktop_file_validate,
                                       {(usr / "share/applications/qz-printer.desktop").string()});
    EXPECT_EQ(validation.out + validation.err, "");
}

TEST(Packaging, DebianPackageHoldsTheFilesDependsOnItsLibrariesAndPassesLintian) {
    TemporaryDirectory work;
    tool(QZ_CPACK,
         {"-G", "DEB", "-B", work.path().string(), "--config",
          std::string(QZ_BUILD_DIR) + "/CPackConfig.cmake"},
         {}, slowTool);
    const std::string architecture =
        splitLines(tool(QZ_TOOL_dpkg, {"--print-architecture"}).out).at(0);
    const fs::path deb = work.path() / ("qz-printer_" QZ_VERSION "_" + architecture + ".deb");
    ASSERT_TRUE(fs::is_regular_file(deb)) << deb;

    std::set<std::string> files;
    for (const std::string& line : splitLines(tool(QZ_TOOL_dpkg_deb, {"-c", deb.string()}).out)) {
        if (!line.starts_with("d")) {
            files.insert(line.substr(line.find("./")));
        }
    }
    const std::set<std::string> expected = {
        "./usr/bin/qz-printer",
        "./usr/libexec/qz-printer/qz-printer-qt",
        "./usr/libexec/qz-printer/qz-printer-serve",
        "./usr/lib/systemd/system/qz-printer-serve.service",
        "./usr/lib/udev/rules.d/70-qz-printer.rules",
        "./usr/share/applications/qz-printer.desktop",
        "./usr/share/icons/hicolor/scalable/apps/qz-printer.svg",
        "./usr/share/man/man1/qz-printer.1.gz",
        "./usr/share/bash-completion/completions/qz-printer",
        "./usr/share/doc/qz-printer/copyright",
        "./usr/share/doc/qz-printer/changelog.gz",
    };
    for (const std::string& file : expected) {
        EXPECT_TRUE(files.contains(file)) << file;
    }

    // Computed from the shared libraries of the program and its Qt helper, each with a lowest
    // version, plus what the window loads at run time.
    const std::string depends = tool(QZ_TOOL_dpkg_deb, {"-f", deb.string(), "Depends"}).out;
    for (const char* package :
         {"libc6 (>=", "libstdc++6 (>=", "libqt6core6 (>=", "libqt6gui6 (>=", "libusb-1.0-0 (>=",
          "libhidapi-hidraw0 (>=", "libcups2 (>=", "libspng0 (>=", "libgif7 (>=",
          "libunistring2 (>=", "libqt6quick6 (>=", "libqt6qml6 (>=", "qml6-module-qtquick-controls",
          "qt6-qpa-plugins", "libpappl1 (>="}) {
        EXPECT_NE(depends.find(package), std::string::npos) << package << " in " << depends;
    }
    const std::string postinst = tool(QZ_TOOL_dpkg_deb, {"-I", deb.string(), "postinst"}).out;
    EXPECT_NE(postinst.find("udevadm control --reload-rules"), std::string::npos) << postinst;
    // The print service is installed, not enabled: sharing printers is the administrator's call.
    EXPECT_EQ(postinst.find("systemctl"), std::string::npos) << postinst;
    EXPECT_EQ(postinst.find("deb-systemd-helper"), std::string::npos) << postinst;

    // The stripped program from the package still builds a job.
    const fs::path unpacked = work.path() / "root";
    tool(QZ_TOOL_dpkg_deb, {"-x", deb.string(), unpacked.string()});
    const ProgramRun job = tool((unpacked / "usr/bin/qz-printer").string(),
                                {"emit-text", "--receipt", "false", "--text", "abc"});
    EXPECT_EQ(job.out, "1B 40 1B 61 00 1D 21 00 1B 33 1E 61 62 63 0A\n");
    // And finds its Qt helper where the package put it.
    const std::string preview = (work.path() / "preview.png").string();
    const ProgramRun drawn = tool((unpacked / "usr/bin/qz-printer").string(),
                                  {"preview", "--text", "abc", "--output", preview});
    EXPECT_TRUE(drawn.out.starts_with("已写入预览 ")) << drawn.out << drawn.err;
    // And its print service, which reads its options before anything else.
    const ProgramRun serve =
        runProgram((unpacked / "usr/bin/qz-printer").string(), {"serve", "--listen", "nowhere"});
    EXPECT_EQ(serve.status, 1);
    EXPECT_TRUE(serve.err.starts_with("错误：--listen 应为 主机:端口")) << serve.err;

    const ProgramRun lintian =
        tool(QZ_TOOL_lintian, {"--fail-on", "error", deb.string()}, {}, slowTool);
    for (const std::string& line : splitLines(lintian.out)) {
        EXPECT_FALSE(line.starts_with("E:")) << line;
    }
}
