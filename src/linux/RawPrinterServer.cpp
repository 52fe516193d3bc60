#include "RawPrinterServer.h"

#include "AddressLookup.h"
#include "PrinterError.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr Phrase cannotListen{"无法在 {0} 等待连接：{1}", "Cannot listen on {0}: {1}"};
constexpr Phrase cannotResolve{"无法解析地址 {0}：{1}", "Cannot resolve the address {0}: {1}"};
constexpr Phrase cannotOpenTerminal{"无法创建伪终端：{0}", "Cannot create a pseudo-terminal: {0}"};

/// How often the state is asked while nothing happens, and how often a held job or an unused
/// terminal is looked at again.
constexpr int tickMilliseconds = 100;

/// One read takes at most this much of a job.
constexpr std::size_t readSize = 65536;

Wording systemError(int error) {
    return Wording(std::strerror(error));
}

/// Milliseconds until `deadline`, rounded up: poll() must not wake before it.
int millisecondsUntilAfter(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, tickMilliseconds));
}

/// The address the socket got, as "host:port" ("[::1]:41234").
std::string boundAddress(int fd, const std::string& fallbackHost) {
    sockaddr_storage storage{};
    socklen_t size = sizeof storage;
    char host[NI_MAXHOST] = {};
    char port[NI_MAXSERV] = {};
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size) != 0 ||
        ::getnameinfo(reinterpret_cast<sockaddr*>(&storage), size, host, sizeof host, port,
                      sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return fallbackHost;
    }
    NetworkAddress address;
    address.host = host;
    address.port = static_cast<std::uint16_t>(std::stoi(port));
    return address.displayName();
}

} // namespace

RawPrinterServer::RawPrinterServer(Settings settings) : settings_(settings) {
    stopEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopEvent_ < 0) {
        throw PrinterError::openFailed(Wording(systemError(errno)));
    }
}

RawPrinterServer::~RawPrinterServer() {
    for (const int fd : {listener_, terminal_, terminalWatch_, stopEvent_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

std::unique_ptr<RawPrinterServer> RawPrinterServer::listen(const NetworkAddress& address,
                                                           Settings settings) {
    std::unique_ptr<RawPrinterServer> server(new RawPrinterServer(settings));
    const std::string shown = address.displayName();
    const AddressList found = lookUpStreamAddress(address, AI_PASSIVE, cannotResolve);
    // The first address of the name that can be had, as a printer has one.
    int lastError = EADDRNOTAVAIL;
    for (addrinfo* candidate = found.get(); candidate != nullptr && server->listener_ < 0;
         candidate = candidate->ai_next) {
        const int fd = ::socket(candidate->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                candidate->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        // A port a finished run left in TIME_WAIT can be taken again at once.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, candidate->ai_addr, candidate->ai_addrlen) != 0 || ::listen(fd, 16) != 0) {
            lastError = errno;
            ::close(fd);
            continue;
        }
        server->listener_ = fd;
    }
    if (server->listener_ < 0) {
        throw PrinterError::openFailed(Wording(cannotListen, {shown, systemError(lastError)}));
    }
    server->where_ = boundAddress(server->listener_, shown);
    return server;
}

std::unique_ptr<RawPrinterServer> RawPrinterServer::pseudoTerminal(Settings settings) {
    std::unique_ptr<RawPrinterServer> server(new RawPrinterServer(settings));
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        throw PrinterError::openFailed(Wording(cannotOpenTerminal, {systemError(errno)}));
    }
    // Raw, so that a sender that sets nothing gets its bytes through unchanged and nothing the
    // printer answers is echoed back to it.
    termios settingsOfLine{};
    if (::tcgetattr(slave, &settingsOfLine) == 0) {
        ::cfmakeraw(&settingsOfLine);
        ::tcsetattr(slave, TCSANOW, &settingsOfLine);
    }
    // Only senders hold the line open: when the last one closes it, the job has ended.
    ::close(slave);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    server->terminal_ = master;
    server->where_ = name;
    // The line's opens and closes tell where one sender's job ends and the next one's begins.
    server->terminalWatch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (server->terminalWatch_ < 0 ||
        ::inotify_add_watch(server->terminalWatch_, name, IN_OPEN | IN_CLOSE) < 0) {
        throw PrinterError::openFailed(Wording(cannotOpenTerminal, {systemError(errno)}));
    }
    return server;
}

void RawPrinterServer::requestStop() noexcept {
    stopRequests_.fetch_add(1);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopEvent_, &one, sizeof one);
}

void RawPrinterServer::serve(const Hooks& hooks) {
    if (isPseudoTerminal()) {
        serveTerminal(hooks);
    } else {
        serveConnections(hooks);
    }
}

RawPrinterServer::Woken RawPrinterServer::wait(int fd, int watch, int timeoutMs) {
    pollfd waitFor[3] = {{stopEvent_, POLLIN, 0}, {fd, POLLIN, 0}, {watch, POLLIN, 0}};
    Woken woken;
    if (::poll(waitFor, 3, timeoutMs) <= 0) {
        return woken; // the time is up, or a signal came (its stop request is counted)
    }
    if (waitFor[0].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t taken = ::read(stopEvent_, &count, sizeof count);
    }
    woken.descriptor = waitFor[1].revents != 0;
    woken.watch = waitFor[2].revents != 0;
    return woken;
}

void RawPrinterServer::serveConnections(const Hooks& hooks) {
    while (stopRequests_.load() == 0) {
        hooks.conditions(); // a change of state is seen while nobody sends
        if (!wait(listener_, -1, tickMilliseconds).descriptor) {
            continue;
        }
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
                wait(-1, -1, tickMilliseconds); // out of descriptors, say: no busy loop meanwhile
            }
            continue;
        }
        ReceivedJob job = receive(connection, hooks);
        ::close(connection);
        hooks.connectionEnded(std::move(job));
    }
}

void RawPrinterServer::serveTerminal(const Hooks& hooks) {
    while (stopRequests_.load() == 0) {
        ReceivedJob job = receive(terminal_, hooks);
        if (job.received > 0) {
            hooks.connectionEnded(std::move(job));
        }
    }
}

bool RawPrinterServer::senderClosedTerminal() {
    alignas(inotify_event) char events[4096];
    bool closed = false;
    ssize_t count = 0;
    while ((count = ::read(terminalWatch_, events, sizeof events)) > 0) {
        for (ssize_t at = 0; at < count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if ((event->mask & IN_OPEN) != 0) {
                ++terminalSenders_;
            }
            if ((event->mask & IN_CLOSE) != 0) {
                terminalSenders_ = std::max(terminalSenders_ - 1, 0);
                closed = true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return closed;
}

RawPrinterServer::ReceivedJob RawPrinterServer::receive(int fd, const Hooks& hooks) {
    const bool connection = !isPseudoTerminal();
    ReceivedJob job;
    PrinterStatus::RequestScanner scanner;
    std::vector<std::uint8_t> buffer(readSize);
    // Whether a byte other than a status request was taken while the printer could not print:
    // then nothing more is taken until it can.
    bool waiting = false;
    bool heldReported = false;
    bool finishing = false;
    Clock::time_point lastByte = Clock::now();

    // Takes what `fd` has, in the state asked right before the read (it may have changed while
    // the wait lasted): one byte while the printer cannot print, so that status requests are
    // answered and the first other byte stops the taking. The end of the line: the sender ended
    // the connection (0), the terminal's last sender closed it (EIO), or the connection broke.
    enum class Taken { bytes, nothing, end };
    const auto take = [&] {
        const PrinterStatus::Conditions state = hooks.conditions();
        const bool held = state.stopsPrinting();
        const ssize_t count = ::read(fd, buffer.data(), held ? 1 : buffer.size());
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            return Taken::nothing;
        }
        if (count <= 0) {
            return Taken::end;
        }
        lastByte = Clock::now();
        const Bytes replies = PrinterStatus::replies(state);
        for (ssize_t i = 0; i < count; ++i) {
            const PrinterStatus::RequestScanner::Step step = scanner.feed(buffer[i]);
            if (step.completes != 0) {
                ++job.statusRequests;
                // One byte, at once; one that cannot go out now (a sender that never reads its
                // replies) is dropped, as a printer's full output buffer drops it.
                const std::uint8_t reply = replies[step.completes - 1];
                [[maybe_unused]] const ssize_t sent =
                    connection ? ::send(fd, &reply, 1, MSG_NOSIGNAL | MSG_DONTWAIT)
                               : ::write(fd, &reply, 1);
            }
            waiting = waiting || (held && !step.partOfRequest);
        }
        const std::size_t room =
            settings_.maxJobBytes - std::min(settings_.maxJobBytes, job.bytes.size());
        const std::size_t kept = std::min(room, static_cast<std::size_t>(count));
        job.bytes.insert(job.bytes.end(), buffer.begin(), buffer.begin() + kept);
        job.received += static_cast<std::uint64_t>(count);
        return Taken::bytes;
    };

    for (;;) {
        const bool held = hooks.conditions().stopsPrinting();
        if (waiting && !held) {
            waiting = false;
            lastByte = Clock::now(); // the sender waited for the printer, not the other way
            if (heldReported) {
                heldReported = false;
                hooks.jobResumed();
            }
        }
        const int stops = stopRequests_.load();
        if (stops >= 2 || (stops == 1 && (waiting || job.received == 0))) {
            job.end = JobEnd::stopped;
            return job;
        }
        if (stops == 1 && !finishing) {
            finishing = true;
            hooks.finishingJob();
        }
        if (waiting && !heldReported) {
            heldReported = true;
            hooks.jobHeld(job.received);
        }
        // A connection is idle from its start; the terminal only once a job has begun.
        int timeout = tickMilliseconds;
        if (!waiting && (connection || job.received > 0)) {
            const Clock::time_point limit = lastByte + settings_.idleLimit;
            if (Clock::now() >= limit) {
                job.end = JobEnd::idle;
                return job;
            }
            timeout = millisecondsUntilAfter(limit);
        }
        // The terminal reports a hang-up for as long as nobody holds it open: it is read only
        // while somebody does, or while a job may have bytes left from one who did.
        const bool readable = !waiting && (connection || terminalSenders_ > 0 || job.received > 0);
        const Woken woken = wait(readable ? fd : -1, terminalWatch_, timeout);
        if (woken.watch && senderClosedTerminal() && !waiting) {
            // What the sender wrote before it closed the line is there to read now: that is
            // the end of its job, unless another sender still holds the line.
            while (!waiting && take() == Taken::bytes) {
            }
            if (terminalSenders_ == 0 && job.received > 0 && !waiting) {
                job.end = JobEnd::closed;
                return job;
            }
            continue;
        }
        if (!woken.descriptor) {
            continue;
        }
        if (take() == Taken::end) {
            if (!connection && job.received == 0) {
                terminalSenders_ = 0; // the watch missed a close: nobody holds the line
                continue;
            }
            job.end = JobEnd::closed;
            return job;
        }
    }
}
