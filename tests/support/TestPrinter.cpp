/*
 * Simulates printers for tests over loopback TCP sockets and a pseudo-terminal. TcpTestPrinter's
 * background thread accepts one connection at a time and keeps each connection's bytes as a job.
 * PtyTestPrinter's thread reads whatever is written to the slave side of a pty. Both pass each
 * received piece to a StatusResponder, which answers the three-byte status requests 0x10 0x04 n
 * and can send one scripted stray reply later. Each thread polls its descriptor together with an
 * eventfd wake, and the destructors signal that wake and join the thread before closing the
 * descriptors it uses.
 */
#include "TestPrinter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {

// Builds the message from errno, so it has to be called right after the system call that failed.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

int makeWake() {
    // The wake is never read back, so once signalled its counter stays non-zero and every later
    // poll on it reports it ready. One signal from a destructor therefore ends every wait the
    // thread makes afterwards.
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        fail("eventfd");
    }
    return fd;
}

void signal(int wake) {
    const std::uint64_t one = 1;
    (void)::write(wake, &one, sizeof one);
}

/// Whether `wake` is signalled within `milliseconds`.
bool signalledWithin(int wake, int milliseconds) {
    pollfd waitFor{wake, POLLIN, 0};
    int ready = 0;
    // A poll interrupted by a signal is retried; a timeout leaves ready at 0 and returns false.
    while ((ready = ::poll(&waitFor, 1, milliseconds)) < 0 && errno == EINTR) {
    }
    return ready > 0;
}

/// Waits up to `milliseconds` for `fd` to be readable; false when it is not (yet), or when
/// `wake` is signalled (then `woken` is set).
bool readableWithin(int fd, int wake, int milliseconds, bool& woken) {
    pollfd waitFor[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    int ready = 0;
    while ((ready = ::poll(waitFor, 2, milliseconds)) < 0 && errno == EINTR) {
    }
    // When data and the wake are both ready, the wake wins and the data is left unread.
    woken = ready > 0 && waitFor[1].revents != 0;
    return ready > 0 && !woken && waitFor[0].revents != 0;
}

/// Waits for `fd` to be readable or `wake` to be signalled; false for the wake.
bool waitReadable(int fd, int wake) {
    pollfd waitFor[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    // Any error other than EINTR returns false, as a wake does, which ends the caller's loop.
    while (::poll(waitFor, 2, -1) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    // Reports true when only the first descriptor is ready. Passing the wake as both descriptors
    // gives a wait that ends only on the wake.
    return waitFor[1].revents == 0;
}

void writeAll(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes, so the loop resumes at the offset it reached.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return; // the other side is gone; nothing to answer
        }
        done += static_cast<std::size_t>(n);
    }
}

/// A TCP socket bound to `address` on a free port; returns the socket and fills `port`.
int boundSocket(const std::string& address, std::uint16_t& port, int receiveBuffer = 0) {
    // Any colon in the address is taken to mean IPv6.
    const bool isIPv6 = address.find(':') != std::string::npos;
    const int fd = ::socket(isIPv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail("socket");
    }
    // The option is set on the listening socket before listen, so connections accepted from it are
    // created with it.
    if (receiveBuffer > 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_storage storage{};
    // The port stays 0 in the zeroed storage, so bind picks a free one. getsockname then writes
    // the real address back into storage, and the port is read from there.
    socklen_t size = 0;
    if (isIPv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr);
        size = sizeof *in6;
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &in4->sin_addr);
        size = sizeof *in4;
    }
    auto* generic = reinterpret_cast<sockaddr*>(&storage);
    if (::bind(fd, generic, size) != 0 || ::getsockname(fd, generic, &size) != 0) {
        ::close(fd);
        fail("bind " + address);
    }
    port = ntohs(isIPv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                        : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return fd;
}

} // namespace

// ---- StatusResponder ------------------------------------------------------------------------

void StatusResponder::setReplies(std::optional<std::array<std::uint8_t, 4>> replies) {
    std::lock_guard lock(mutex_);
    replies_ = replies;
}

void StatusResponder::setQuirks(const StatusQuirks& quirks) {
    std::lock_guard lock(mutex_);
    quirks_ = quirks;
    strayAt_.reset();
}

Bytes StatusResponder::due() {
    std::lock_guard lock(mutex_);
    // Returns the stray bytes once, after the time set in feed has passed. Resetting stray keeps
    // them from being sent again.
    if (!strayAt_ || std::chrono::steady_clock::now() < *strayAt_ || !quirks_.stray) {
        return {};
    }
    const Bytes stray{*quirks_.stray};
    quirks_.stray.reset();
    return stray;
}

Bytes StatusResponder::feed(const Bytes& piece) {
    // The delay is copied in its own scope because answerFor takes the same non-recursive mutex.
    // The sleep then runs without the lock held, so setters are not blocked.
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(mutex_);
        delay = quirks_.replyDelay;
    }
    Bytes answer = answerFor(piece);
    if (!answer.empty() && delay.count() > 0) {
        std::this_thread::sleep_for(delay);
    }
    std::lock_guard lock(mutex_);
    // Only the first non-empty answer starts the stray timer; setQuirks clears it again.
    if (!answer.empty() && quirks_.stray && !strayAt_) {
        strayAt_ = std::chrono::steady_clock::now() + quirks_.strayAfter;
    }
    return answer;
}

Bytes StatusResponder::answerFor(const Bytes& piece) {
    std::lock_guard lock(mutex_);
    Bytes answer;
    for (const std::uint8_t byte : piece) {
        // matched_ counts how much of 0x10 0x04 has been seen and carries over between pieces, so
        // a request split across reads still matches. Example: {0x10}, then {0x04,0x02} gives
        // (*replies_)[1]. With no replies set, the request is used up without an answer.
        if (matched_ == 2 && byte >= 1 && byte <= 4) {
            if (replies_) {
                answer.push_back((*replies_)[byte - 1]);
            }
            matched_ = 0;
        } else if (matched_ == 1 && byte == 0x04) {
            matched_ = 2;
        } else {
            // A 0x10 that breaks a half-seen request starts a new match instead of being dropped.
            matched_ = byte == 0x10 ? 1 : 0;
        }
    }
    return answer;
}

// ---- TcpTestPrinter -------------------------------------------------------------------------

TcpTestPrinter::TcpTestPrinter(const std::string& loopbackAddress, Behaviour behaviour)
    : address_(loopbackAddress), behaviour_(behaviour) {
    listener_ = boundSocket(address_, port_, behaviour_.receiveBuffer);
    if (::listen(listener_, 8) != 0) {
        ::close(listener_);
        fail("listen");
    }
    // The wake is created before the thread starts, because serve polls it from its first wait.
    wake_ = makeWake();
    thread_ = std::thread([this] { serve(); });
}

TcpTestPrinter::~TcpTestPrinter() {
    // Signalling before join lets the thread leave any wait. Its descriptors are closed only after
    // it has stopped.
    signal(wake_);
    thread_.join();
    ::close(listener_);
    ::close(wake_);
}

std::string TcpTestPrinter::hostOption() const {
    const bool isIPv6 = address_.find(':') != std::string::npos;
    return (isIPv6 ? "[" + address_ + "]" : address_) + ":" + std::to_string(port_);
}

std::optional<Bytes> TcpTestPrinter::waitForJob() {
    std::unique_lock lock(mutex_);
    // Jobs are taken oldest first; nothing within 30 s gives nullopt.
    if (!jobEnded_.wait_for(lock, std::chrono::seconds(30), [this] { return !jobs_.empty(); })) {
        return std::nullopt;
    }
    Bytes job = std::move(jobs_.front());
    jobs_.erase(jobs_.begin());
    return job;
}

std::optional<Bytes> TcpTestPrinter::waitForPrintedJob() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::optional<Bytes> job = waitForJob();
        // Skips connections that carried nothing but status requests. An empty job counts as one
        // of these too, since nothing is left after stripping.
        if (!job || !onlyStatusRequests(*job)) {
            return job;
        }
    }
    return std::nullopt;
}

bool onlyStatusRequests(const Bytes& job) {
    return withoutLeadingStatusRequests(job).empty();
}

Bytes withoutLeadingStatusRequests(const Bytes& job) {
    std::size_t start = 0;
    // Example: {0x10,0x04,0x01,0x1B} leaves {0x1B}. A request that is incomplete or has n outside
    // 1..4 stops the stripping.
    while (start + 3 <= job.size() && job[start] == 0x10 && job[start + 1] == 0x04 &&
           job[start + 2] >= 1 && job[start + 2] <= 4) {
        start += 3;
    }
    return Bytes(job.begin() + static_cast<std::ptrdiff_t>(start), job.end());
}

void TcpTestPrinter::serve() {
    // Connections are served one after another on this thread; a failed accept just waits again.
    while (waitReadable(listener_, wake_)) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            serveConnection(connection);
        }
    }
}

Bytes TcpTestPrinter::received() {
    std::lock_guard lock(mutex_);
    return current_;
}

void TcpTestPrinter::stopTaking() {
    taking_ = false;
}

void TcpTestPrinter::resumeTaking() {
    taking_ = true;
}

void TcpTestPrinter::reset() {
    // Takes effect in the connection loop, which clears it. If no connection is being served, the
    // next one is reset as soon as it starts.
    resetting_ = true;
}

void TcpTestPrinter::serveConnection(int connection) {
    {
        std::lock_guard lock(mutex_);
        // Cleared per connection, so received() shows only the current or latest connection.
        current_.clear();
    }
    // Closing with a zero linger time resets the connection instead of ending it.
    const auto resetAndClose = [connection] {
        const linger reset{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(connection);
    };
    const auto sendUnasked = [this](int to) {
        const Bytes unasked = responder_.due();
        if (!unasked.empty()) {
            (void)::send(to, unasked.data(), unasked.size(), MSG_NOSIGNAL);
        }
    };
    Bytes job;
    std::vector<std::uint8_t> buffer(65536);
    // Either behaviour skips the loop below, and an empty job is recorded for this connection.
    bool woken = behaviour_.closesAtOnce || behaviour_.resetAfter == std::size_t{0};
    if (behaviour_.resetAfter == std::size_t{0}) {
        resetAndClose();
        connection = -1;
    }
    if (behaviour_.neverReads) {
        // Holds the connection, unread, until the printer is stopped.
        (void)waitReadable(wake_, wake_);
        woken = true;
    }
    while (!woken) {
        if (resetting_.exchange(false)) {
            resetAndClose();
            connection = -1;
            break;
        }
        // Short waits, so a change of mind is seen while the connection is quiet.
        if (!taking_) {
            // While not taking, the bytes stay in the socket buffer, so the sender's writes
            // eventually stall.
            woken = signalledWithin(wake_, 20);
            continue;
        }
        if (!readableWithin(connection, wake_, 20, woken)) {
            // Quiet intervals are also when a due stray reply goes out.
            sendUnasked(connection);
            continue;
        }
        std::size_t size = buffer.size();
        if (behaviour_.resetAfter) {
            // Reading no more than what remains makes the reset come at exactly resetAfter bytes.
            // Example: limit 100 with 90 held means at most 10 are read.
            size = std::min(size, *behaviour_.resetAfter - job.size());
        }
        const ssize_t n = ::recv(connection, buffer.data(), size, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the peer closed its side; a negative value is a broken connection.
        if (n <= 0) {
            break; // the job ended (or the connection broke)
        }
        const Bytes piece(buffer.begin(), buffer.begin() + n);
        job.insert(job.end(), piece.begin(), piece.end());
        {
            std::lock_guard lock(mutex_);
            current_ = job;
        }
        const Bytes answer = responder_.feed(piece);
        if (!answer.empty()) {
            (void)::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
        sendUnasked(connection);
        if (behaviour_.resetAfter && job.size() >= *behaviour_.resetAfter) {
            resetAndClose();
            connection = -1;
            break;
        }
    }
    if (connection >= 0) {
        ::close(connection);
    }
    {
        std::lock_guard lock(mutex_);
        // Every connection's job is queued, including reset ones, and waitForJob is then woken.
        jobs_.push_back(std::move(job));
    }
    jobEnded_.notify_all();
}

// ---- RefusingPort, UnansweringPort ----------------------------------------------------------

RefusingPort::RefusingPort() {
    // The port is bound but nothing listens on it, so connection attempts to it are refused.
    socket_ = boundSocket("127.0.0.1", port_);
}

RefusingPort::~RefusingPort() {
    ::close(socket_);
}

UnansweringPort::UnansweringPort() {
    listener_ = boundSocket("127.0.0.1", port_);
    // A backlog of 0 takes one connection; the system drops the requests after it.
    if (::listen(listener_, 0) != 0) {
        ::close(listener_);
        fail("listen");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Up to 16 non-blocking clients are created, and each is kept open so it keeps its place in
    // the queue. A connect that completes at once or within 500 ms means the queue still had room.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        waiting_.push_back(client);
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            continue;
        }
        pollfd waitFor{client, POLLOUT, 0};
        if (errno == EINPROGRESS && ::poll(&waitFor, 1, 500) == 0) {
            return; // this request went unanswered: the queue is full
        }
    }
    // A constructor that throws gets no destructor call, so everything opened so far is closed
    // here.
    for (const int fd : waiting_) {
        ::close(fd);
    }
    ::close(listener_);
    throw std::runtime_error("the listening queue never filled up");
}

UnansweringPort::~UnansweringPort() {
    for (const int fd : waiting_) {
        ::close(fd);
    }
    ::close(listener_);
}

// ---- PtyTestPrinter -------------------------------------------------------------------------

PtyTestPrinter::PtyTestPrinter() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
        fail("openpty");
    }
    // No echo or line editing before the channel sets up the line itself.
    termios settings{};
    ::tcgetattr(slave_, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(slave_, TCSANOW, &settings);
    // This is the slave's device path, which the channel under test opens.
    path_ = ::ttyname(slave_);
    wake_ = makeWake();
    thread_ = std::thread([this] { serve(); });
}

PtyTestPrinter::~PtyTestPrinter() {
    signal(wake_);
    thread_.join();
    // hangUp may already have closed the master and set it to -1.
    if (master_ >= 0) {
        ::close(master_);
    }
    ::close(slave_);
    ::close(wake_);
}

Bytes PtyTestPrinter::received() {
    std::lock_guard lock(mutex_);
    return received_;
}

void PtyTestPrinter::stopTaking() {
    taking_ = false;
}

void PtyTestPrinter::resumeTaking() {
    taking_ = true;
}

void PtyTestPrinter::hangUp() {
    hangingUp_ = true;
}

void PtyTestPrinter::serve() {
    std::uint8_t buffer[4096];
    bool woken = false;
    while (!woken) {
        if (hangingUp_.exchange(false)) {
            // The master is closed under the lock, and the thread then ends. received() still
            // returns what arrived before the hangup.
            std::lock_guard lock(mutex_);
            ::close(master_);
            master_ = -1;
            return;
        }
        // Short waits, so a change of mind is seen while the master_ is quiet.
        if (!taking_) {
            woken = signalledWithin(wake_, 20);
            continue;
        }
        if (!readableWithin(master_, wake_, 20, woken)) {
            writeAll(master_, responder_.due());
            continue;
        }
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero or an error other than EINTR ends the thread.
        if (n <= 0) {
            return;
        }
        const Bytes piece(buffer, buffer + n);
        {
            std::lock_guard lock(mutex_);
            received_.insert(received_.end(), piece.begin(), piece.end());
        }
        // Answers are written to the master, which the channel reads on the slave side.
        writeAll(master_, responder_.feed(piece));
        writeAll(master_, responder_.due());
    }
}
