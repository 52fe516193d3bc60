/*
 * Lets a later start of the program ask a running one of the same user to show itself, over a Unix
 * stream socket. pathFor picks a folder only this user can reach. listen binds there and starts a
 * thread running serve. askToShow connects, sends the request line and waits for the answer line.
 * Each side checks the peer's user through SO_PEERCRED, and each exchange is one short line each
 * way. The destructor wakes the thread through the pipe and joins it, and only then closes and
 * unlinks the socket.
 */
#include "InstanceSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Both texts end in a newline, which readLine stops at; the comparisons are exact, so a change to
// either text must be made on both sides.
const std::string showRequest = "show\n";
const std::string shownAnswer = "shown\n";

/// A folder this user owns that no one else can write to (and that is no link).
bool isPrivateFolder(const std::filesystem::path& folder, bool groupMayRead) {
    struct stat status {};
    // lstat, not stat, so a symbolic link to a folder is refused rather than followed.
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::getuid()) {
        return false;
    }
    // With groupMayRead, group and others may read or search but never write; otherwise they get
    // no access at all. For example, mode 0755 passes for the runtime folder but fails for the
    // temporary one.
    const mode_t others = groupMayRead ? (S_IWGRP | S_IWOTH) : (S_IRWXG | S_IRWXO);
    return (status.st_mode & others) == 0;
}

bool addressOf(const std::filesystem::path& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // sun_path must hold the text and its terminating null, so a text exactly as long as sun_path
    // is refused.
    if (text.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

/// Whether the peer of a connected socket runs as this user.
bool peerIsThisUser(int socket) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           credentials.uid == ::getuid();
}

/// Reads one line of at most a few bytes, waiting no longer than `timeout` in all.
std::string readLine(int socket, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    // Stops at a newline or after 16 bytes, so a peer that never sends a newline cannot grow the
    // line; a cut-short line simply fails to match.
    while (line.size() < 16 && (line.empty() || line.back() != '\n')) {
        // The time left is recomputed before each byte, so `timeout` bounds the whole line rather
        // than each read.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd waiting{socket, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char c = 0;
        if (::read(socket, &c, 1) != 1) {
            break;
        }
        line += c;
    }
    return line;
}

bool writeAll(int socket, const std::string& text) {
    // MSG_NOSIGNAL keeps a peer that has hung up from raising SIGPIPE; a partial send counts as
    // failure.
    return ::send(socket, text.data(), text.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(text.size());
}

/// A stream socket connected to `path`, or -1 with errno set.
int connectTo(const std::filesystem::path& path) {
    sockaddr_un address{};
    if (!addressOf(path, address)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return -1;
    }
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // errno is kept across close so that callers, such as listen's ECONNREFUSED check, see
        // connect's own error.
        const int error = errno;
        ::close(socket);
        errno = error;
        return -1;
    }
    return socket;
}

} // namespace

std::optional<std::filesystem::path> InstanceSocket::pathFor(const std::string& name) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && *runtime != '\0' && isPrivateFolder(runtime, true)) {
        return std::filesystem::path(runtime) / (name + ".socket");
    }
    // No runtime folder: one of our own in the shared temporary folder, which must be ours
    // alone. Someone else's folder of that name is never used.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getuid()));
    // EEXIST is accepted because the folder may be left from an earlier run; isPrivateFolder then
    // decides whether it may be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::nullopt;
    }
    if (!isPrivateFolder(folder, false)) {
        return std::nullopt;
    }
    return folder / (name + ".socket");
}

bool InstanceSocket::askToShow(const std::filesystem::path& path,
                               std::chrono::milliseconds timeout) {
    const int socket = connectTo(path);
    if (socket < 0) {
        return false;
    }
    const bool shown = peerIsThisUser(socket) && writeAll(socket, showRequest) &&
                       readLine(socket, timeout) == shownAnswer;
    ::close(socket);
    return shown;
}

InstanceSocket::~InstanceSocket() {
    if (thread_.joinable()) {
        // One byte on the pipe makes serve's poll return. The join comes before closing listener_,
        // so the thread never uses a closed descriptor.
        const char stop = 1;
        (void)::write(wake_[1], &stop, 1);
        thread_.join();
    }
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(path_.c_str()); // ours: we listened on it
    }
    for (int end : wake_) {
        if (end >= 0) {
            ::close(end);
        }
    }
}

bool InstanceSocket::listen(const std::filesystem::path& path, std::function<void()> onShow) {
    sockaddr_un address{};
    if (!addressOf(path, address)) {
        error_ = "socket path too long: " + path.string();
        return false;
    }
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    const auto bindSocket = [&] {
        return ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    };
    bool bound = bindSocket();
    if (!bound && errno == EADDRINUSE) {
        // Only a socket nobody listens on is taken over: a live program keeps its own.
        const int probe = connectTo(path);
        if (probe >= 0) {
            ::close(probe);
            error_ = "another window already listens at " + path.string();
        } else if (errno == ECONNREFUSED) {
            ::unlink(path.c_str());
            bound = bindSocket();
        }
    }
    if (!bound || ::listen(socket, 8) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        if (error_.empty()) {
            error_ = path.string() + ": " + std::strerror(errno);
        }
        ::close(socket);
        return false;
    }
    ::chmod(path.c_str(), 0600);
    listener_ = socket;
    path_ = path;
    onShow_ = std::move(onShow);
    // Started last, once listener_, wake_ and onShow_ are set, since serve reads all three.
    thread_ = std::thread([this] { serve(); });
    return true;
}

void InstanceSocket::serve() {
    while (true) {
        pollfd waiting[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(waiting, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // The wake pipe is checked before accept, so a stop wins even while a connection waits.
        if ((waiting[1].revents & POLLIN) != 0) {
            return;
        }
        const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) {
            continue;
        }
        // Another user's program is not answered at all.
        if (peerIsThisUser(peer) && readLine(peer, std::chrono::seconds(1)) == showRequest) {
            if (onShow_) {
                onShow_();
            }
            // The answer follows onShow_'s return, so askToShow's timeout must also cover the time
            // onShow_ takes.
            writeAll(peer, shownAnswer);
        }
        ::close(peer);
    }
}
