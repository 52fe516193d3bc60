#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

/// One program per user: a Unix socket in a folder only the user can reach, through which a
/// later start asks the running one to show itself. The running one answers on a thread of its
/// own, so a busy program still answers at once; either side talks only to a peer of the same
/// user (the socket's peer credentials), and a socket a live program listens on is never taken
/// away.
class InstanceSocket {
public:
    /// Where the socket named `name` lives: in $XDG_RUNTIME_DIR when that is a folder of this
    /// user's that nobody else can write, else in /tmp/<name>-<uid>/, made for this user alone
    /// (0700). Nothing when neither can be had safely (that folder is someone else's, say).
    static std::optional<std::filesystem::path> pathFor(const std::string& name);

    /// Asks the program listening at `path` to show itself; true once it said it did. False
    /// when nobody listens, the listener is another user's, or it does not answer in time.
    static bool askToShow(const std::filesystem::path& path,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5));

    InstanceSocket() = default;
    ~InstanceSocket();
    InstanceSocket(const InstanceSocket&) = delete;
    InstanceSocket& operator=(const InstanceSocket&) = delete;

    /// Listens at `path` and calls `onShow` on the listening thread for each request of this
    /// user's, answering it right after. A socket left by a program that is gone is replaced;
    /// false (with the reason in error()) when a live program listens there or the socket
    /// cannot be made.
    bool listen(const std::filesystem::path& path, std::function<void()> onShow);
    const std::string& error() const { return error_; }

private:
    void serve();

    std::filesystem::path path_;
    std::function<void()> onShow_;
    int listener_ = -1;
    int wake_[2] = {-1, -1}; ///< a pipe that ends the listening thread
    std::thread thread_;
    std::string error_;
};
