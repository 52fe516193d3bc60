#pragma once

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class InstanceSocket;

/// One window per user: the first start listens on a socket only the user can reach; a later
/// start without arguments asks it to raise its window and then ends. The request is answered
/// off the window's thread (the raise itself runs on it), so a busy window never makes a second
/// one open.
class SingleInstance {
public:
    /// The socket at `path` (InstanceSocket::pathFor by default); without one, every start opens
    /// its own window.
    explicit SingleInstance(std::optional<std::filesystem::path> path = defaultPath());
    ~SingleInstance();

    /// True when a running instance answered the request to raise its window.
    bool askRunningInstanceToRaise();
    /// Answers later starts from now on; `raise` runs on the calling (window's) thread for each.
    /// False (with the reason in errorString()) when it cannot.
    bool listen(std::function<void()> raise);
    QString errorString() const { return error_; }

    static std::optional<std::filesystem::path> defaultPath();

private:
    std::optional<std::filesystem::path> path_;
    std::unique_ptr<InstanceSocket> socket_;
    QString error_;
};
