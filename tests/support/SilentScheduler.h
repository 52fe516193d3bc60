#pragma once

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

/// A CUPS scheduler that takes connections and never answers them.
class SilentScheduler {
public:
    SilentScheduler() {
        socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        ::unlink(path_.c_str());
        EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(socket_, 16), 0);
    }
    ~SilentScheduler() {
        ::close(socket_); // lpstat then sees the connection end and gives up
        ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_ =
        (std::filesystem::temp_directory_path() / ("silent-cups-" + std::to_string(::getpid())))
            .string();
    int socket_ = -1;
};

/// Points the CUPS tools of this process at a scheduler for the object's life.
class SchedulerAddress {
public:
    explicit SchedulerAddress(const std::string& socket) {
        const char* old = std::getenv("CUPS_SERVER");
        if (old != nullptr) {
            before_ = old;
        }
        ::setenv("CUPS_SERVER", socket.c_str(), 1);
    }
    ~SchedulerAddress() {
        before_.empty() ? ::unsetenv("CUPS_SERVER") : ::setenv("CUPS_SERVER", before_.c_str(), 1);
    }

private:
    std::string before_;
};

/// The work queues' threads of this process ("qz-work"): a listing blocked on a silent
/// scheduler outlives its model, and a test waits for it to end (after stopping the scheduler)
/// before the process does.
inline long workThreadCount() {
    long count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name == "qz-work" ? 1 : 0;
    }
    return count;
}
