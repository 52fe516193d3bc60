// What `serve` makes of its options, and the one line it says about each wrong one.

#include "ServeSettings.h"
#include "PrinterError.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {

using Options = std::map<std::string, std::string>;

// One row of the wrong-options table: `what` names the row in the failure trace, and `error` is
// matched only against the start of the message, so a row may leave off whatever the message adds
// after it.
struct Case {
    const char* what;
    Options options;
    /// The error's start, or nothing when the options are right.
    std::optional<std::string> error;
};

// Supplies a state folder only when the options name none (try_emplace leaves an existing "state"
// alone), so these tests do not depend on STATE_DIRECTORY, XDG_STATE_HOME or HOME in the
// environment they run in.
ServeSettings read(const Options& options) {
    Options withState = options;
    withState.try_emplace("state", "/var/lib/qz-printer");
    return ServeSettings::fromOptions(withState);
}

// With no options: listening on localhost:8631, announcing on, and no printer. The second set
// shows that paper-width 576 is read as the 80 mm roll.
TEST(ServeSettings, ReadsWhereToListenThePrinterAndWhetherToAnnounce) {
    const ServeSettings defaults = read({});
    EXPECT_EQ(defaults.listenHost, "localhost");
    EXPECT_EQ(defaults.listenPort, 8631);
    EXPECT_TRUE(defaults.announce);
    EXPECT_FALSE(defaults.printer);
    EXPECT_EQ(defaults.stateDirectory, "/var/lib/qz-printer");

    const ServeSettings shop = read({{"listen", "*:9631"},
                                     {"printer", "usb:0485:5741@01200000"},
                                     {"name", "Front Counter"},
                                     {"paper-width", "576"},
                                     {"dns-sd", "false"}});
    EXPECT_EQ(shop.listenHost, "*");
    EXPECT_EQ(shop.listenPort, 9631);
    EXPECT_FALSE(shop.announce);
    ASSERT_TRUE(shop.printer);
    EXPECT_EQ(shop.printer->name, "Front Counter");
    EXPECT_EQ(shop.printer->address.text(), "usb:0485:5741@01200000");
    EXPECT_EQ(shop.printer->roll, ReceiptRoll::mm80);

    // A bracketed IPv6 host keeps its brackets in listenHost, and port 0 is accepted.
    EXPECT_EQ(read({{"listen", "[::1]:0"}}).listenHost, "[::1]");
    EXPECT_EQ(read({{"listen", "[::1]:0"}}).listenPort, 0);
    EXPECT_EQ(read({{"listen", "192.168.1.20:631"}}).listenHost, "192.168.1.20");
}

// Each message must be a single line. Row 1 shows that an IPv6 host without brackets is refused
// rather than split at its last colon. Row 2 shows that 65536, one past the largest port, is
// refused.
TEST(ServeSettings, SaysWhatIsWrongInOneLine) {
    const std::string listen = "--listen 应为 主机:端口";
    const Case cases[] = {
        /* 0*/ {"no port", {{"listen", "localhost"}}, listen},
        /* 1*/ {"a bare IPv6 address", {{"listen", "::1:8631"}}, listen},
        /* 2*/ {"a port too large", {{"listen", "localhost:65536"}}, listen},
        /* 3*/ {"no host", {{"listen", ":8631"}}, listen},
        /* 4*/ {"a port that is no number", {{"listen", "localhost:ipp"}}, listen},
        /* 5*/ {"a printer without a name", {{"printer", "tcp:192.168.1.50"}}, "缺少参数 --name"},
        /* 6*/
        {"a CUPS queue",
         {{"printer", "cups:Receipt"}, {"name", "R"}},
         "打印服务只连接打印机本身，不接受 CUPS 队列：cups:Receipt"},
        /* 7*/ {"no address at all", {{"printer", "Receipt"}, {"name", "R"}}, "通道地址无效"},
        /* 8*/
        {"a name with a slash",
         {{"printer", "tcp:192.168.1.50"}, {"name", "a/b"}},
         "--name 必须是 1 到 127 字节的名称"},
        /* 9*/
        {"another paper width",
         {{"printer", "tcp:192.168.1.50"}, {"name", "R"}, {"paper-width", "500"}},
         "--paper-width 仅支持 384（58 毫米纸）或 576（80 毫米纸）"},
        /*10*/ {"dns-sd not a boolean", {{"dns-sd", "no"}}, "--dns-sd 只能是 true 或 false"},
        /*11*/ {"all right", {{"listen", "0.0.0.0:8631"}}, std::nullopt},
    };
    // A row that expects an error but reads fine fails the EXPECT. A row that should read fine but
    // throws fails the ASSERT, which ends the whole test at that row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            read(c.options);
            EXPECT_FALSE(c.error) << "no error";
        } catch (const PrinterError& error) {
            ASSERT_TRUE(c.error) << error.message();
            EXPECT_EQ(error.kind(), PrinterError::Kind::invalidArgument);
            EXPECT_TRUE(error.message().starts_with(*c.error)) << error.message();
            EXPECT_EQ(error.message().find('\n'), std::string::npos);
        }
    }
}

// Calls fromOptions directly rather than read(), which would supply a state folder. The order is
// STATE_DIRECTORY, then XDG_STATE_HOME/qz-printer, then HOME/.local/state/qz-printer, and each
// step sets the next variable up. Only EXPECTs run before the restore loop, so the environment is
// put back even when a check fails.
TEST(ServeSettings, KeepsItsStateWhereTheSystemOrTheUserSays) {
    // A nullopt value records that the variable was unset, so the restore unsets it rather than
    // setting it empty.
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"STATE_DIRECTORY", "XDG_STATE_HOME", "HOME"}) {
        const char* value = std::getenv(name);
        saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    ::setenv("HOME", "/home/shop", 1);
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("STATE_DIRECTORY");
    EXPECT_EQ(ServeSettings::fromOptions({}).stateDirectory, "/home/shop/.local/state/qz-printer");
    ::setenv("XDG_STATE_HOME", "/home/shop/state", 1);
    EXPECT_EQ(ServeSettings::fromOptions({}).stateDirectory, "/home/shop/state/qz-printer");
    // systemd's StateDirectory= names the service's own folder.
    ::setenv("STATE_DIRECTORY", "/var/lib/qz-printer", 1);
    EXPECT_EQ(ServeSettings::fromOptions({}).stateDirectory, "/var/lib/qz-printer");
    for (const Saved& variable : saved) {
        if (variable.value) {
            ::setenv(variable.name, variable.value->c_str(), 1);
        } else {
            ::unsetenv(variable.name);
        }
    }
}

} // namespace
