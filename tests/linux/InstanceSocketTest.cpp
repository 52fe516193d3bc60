// One window per user: the socket a later start asks through, its folder, the peer checks and
// what happens to a socket someone already listens on.

#include "InstanceSocket.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// Sets environment variables for the test's life and puts the old values back after.
class Environment {
public:
    void set(const char* name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    ~Environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            it->second ? ::setenv(it->first, it->second->c_str(), 1) : ::unsetenv(it->first);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

mode_t modeOf(const fs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(InstanceSocketPath, TheRuntimeFolderOrAFolderOfItsOwnThatOnlyTheUserCanReach) {
    TemporaryDirectory directory;
    const fs::path runtime = directory.path() / "runtime";
    const fs::path shared = directory.path() / "tmp";
    fs::create_directories(runtime);
    fs::create_directories(shared);
    ::chmod(runtime.c_str(), 0700);
    ::chmod(shared.c_str(), 01777);
    const fs::path own = shared / ("qz-test-" + std::to_string(::getuid()));
    Environment environment;
    environment.set("TMPDIR", shared.string());

    struct Case {
        const char* what;
        std::optional<std::string> runtimeFolder;
        std::function<void()> prepare;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"0 the runtime folder", runtime.string(), [] {}, runtime / "qz-test.socket"},
        {"1 no runtime folder: its own, made private", std::nullopt, [] {}, own / "qz-test.socket"},
        {"2 a runtime folder others can write to is not used", (directory.path()).string(),
         [&] { ::chmod(directory.path().c_str(), 0777); }, own / "qz-test.socket"},
        {"3 its own folder opened to others is refused", std::nullopt,
         [&] {
             fs::create_directories(own);
             ::chmod(own.c_str(), 0755);
         },
         std::nullopt},
        {"4 a link in its place is refused", std::nullopt,
         [&] { fs::create_directory_symlink(runtime, own); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove_all(own, ignored);
        c.prepare();
        environment.set("XDG_RUNTIME_DIR", c.runtimeFolder);
        EXPECT_EQ(InstanceSocket::pathFor("qz-test"), c.expected);
        if (c.expected && c.expected->parent_path() == own) {
            EXPECT_EQ(modeOf(own), 0700u);
        }
    }
    ::chmod(directory.path().c_str(), 0700);

    // Someone else's folder of that name is never used.
    if (::getuid() == 0) {
        std::error_code ignored;
        fs::remove_all(own, ignored);
        fs::create_directories(own);
        ::chmod(own.c_str(), 0700);
        ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
        environment.set("XDG_RUNTIME_DIR", std::nullopt);
        EXPECT_EQ(InstanceSocket::pathFor("qz-test"), std::nullopt);
    }
}

class InstanceSocketTest : public testing::Test {
protected:
    void SetUp() override { ::chmod(directory_.path().c_str(), 0700); }
    fs::path path() const { return directory_.path() / "window.socket"; }

    TemporaryDirectory directory_;
};

TEST_F(InstanceSocketTest, ARequestIsAnsweredOnTheListenersOwnThread) {
    std::atomic<int> shown{0};
    std::atomic<std::thread::id> shownOn;
    InstanceSocket socket;
    ASSERT_TRUE(socket.listen(path(), [&] {
        shownOn = std::this_thread::get_id();
        ++shown;
    })) << socket.error();
    EXPECT_EQ(modeOf(path()) & 0777, 0600u);
    EXPECT_TRUE(InstanceSocket::askToShow(path()));
    EXPECT_TRUE(InstanceSocket::askToShow(path()));
    EXPECT_EQ(shown, 2);
    EXPECT_NE(shownOn.load(), std::this_thread::get_id());
}

TEST_F(InstanceSocketTest, NobodyListeningIsNoAnswer) {
    EXPECT_FALSE(InstanceSocket::askToShow(path(), 200ms));
    {
        InstanceSocket socket;
        ASSERT_TRUE(socket.listen(path(), {}));
    }
    // Gone with its listener.
    EXPECT_FALSE(fs::exists(path()));
    EXPECT_FALSE(InstanceSocket::askToShow(path(), 200ms));
}

// A second listener never takes the socket from a live one: that stopped a second start from
// finding the first window. A socket nobody listens on any more is taken over.
TEST_F(InstanceSocketTest, ALiveListenersSocketIsKeptALeftOverOneIsTakenOver) {
    std::atomic<int> first{0};
    InstanceSocket live;
    ASSERT_TRUE(live.listen(path(), [&] { ++first; }));
    InstanceSocket second;
    EXPECT_FALSE(second.listen(path(), {}));
    EXPECT_NE(second.error().find("already"), std::string::npos) << second.error();
    EXPECT_TRUE(InstanceSocket::askToShow(path()));
    EXPECT_EQ(first, 1);

    // A socket file left behind by a program that ended without removing it.
    const fs::path leftOver = directory_.path() / "left.socket";
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, leftOver.c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    ASSERT_TRUE(fs::exists(leftOver));
    InstanceSocket takesOver;
    EXPECT_TRUE(takesOver.listen(leftOver, {})) << takesOver.error();
    EXPECT_TRUE(InstanceSocket::askToShow(leftOver));
}

/// Runs `body` in a child process as the user nobody; its exit status.
int asNobody(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(99);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

// Another user can neither raise the window nor pose as it.
TEST_F(InstanceSocketTest, AnotherUsersProgramIsNeitherAnsweredNorBelieved) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    // Open the folder and the socket to everyone, so that only the peer check stands between.
    ::chmod(directory_.path().c_str(), 0777);
    std::atomic<int> shown{0};
    InstanceSocket socket;
    ASSERT_TRUE(socket.listen(path(), [&] { ++shown; }));
    ::chmod(path().c_str(), 0666);
    EXPECT_EQ(asNobody([&] { return InstanceSocket::askToShow(path(), 2s) ? 1 : 0; }), 0);
    EXPECT_EQ(shown, 0);

    // Nobody's listener answers "shown" to anyone; this user does not take its word.
    const fs::path foreign = directory_.path() / "foreign.socket";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t listener = ::fork();
    if (listener == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(99);
        }
        const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, foreign.c_str());
        if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(server, 1) != 0 || ::chmod(foreign.c_str(), 0666) != 0) {
            ::_exit(97);
        }
        (void)::write(ready[1], "r", 1);
        const int peer = ::accept(server, nullptr, nullptr);
        char request[16];
        (void)::read(peer, request, sizeof request);
        (void)::write(peer, "shown\n", 6);
        ::close(peer);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_FALSE(InstanceSocket::askToShow(foreign, 2s));
    ::kill(listener, SIGTERM);
    ::waitpid(listener, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

} // namespace
