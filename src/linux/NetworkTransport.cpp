#include "NetworkTransport.h"

#include "AddressLookup.h"
#include "Deadline.h"
#include "PrinterError.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr Phrase inSeconds{"{0} 秒", "{0} seconds", "{0} second"};
constexpr Phrase inMilliseconds{"{0} 毫秒", "{0} milliseconds", "{0} millisecond"};
constexpr Phrase noAnswer{"{0}内没有应答", "no answer within {0}"};
constexpr Phrase refused{"连接被拒绝", "the connection was refused"};
constexpr Phrase networkUnreachable{"网络不可达", "the network is unreachable"};
constexpr Phrase hostUnreachable{"主机不可达", "the host is unreachable"};
constexpr Phrase printerReset{"打印机重置了连接", "the printer reset the connection"};
constexpr Phrase printerClosed{"打印机关闭了连接", "the printer closed the connection"};
constexpr Phrase cannotConnect{"无法连接网络打印机 {0}：{1}",
                               "Cannot connect to the network printer {0}: {1}"};
constexpr Phrase cannotResolve{"无法解析网络打印机地址 {0}：{1}",
                               "Cannot resolve the network printer's address {0}: {1}"};
constexpr Phrase writeFailure{"网络打印机 {0} 写入失败",
                              "Writing to the network printer {0} failed"};

Wording seconds(std::chrono::milliseconds limit) {
    const auto count = limit.count();
    return count % 1000 == 0 ? Wording(inSeconds, {Wording::number(count / 1000)})
                             : Wording(inMilliseconds, {Wording::number(count)});
}

/// The cause of a failed connect, in words.
Wording connectCause(int error) {
    switch (error) {
    case ECONNREFUSED:
        return Wording(refused);
    case ENETUNREACH:
        return Wording(networkUnreachable);
    case EHOSTUNREACH:
        return Wording(hostUnreachable);
    case ECONNRESET:
        return Wording(printerReset);
    default:
        return std::strerror(error);
    }
}

/// The cause of a failed write, in words.
Wording writeCause(int error) {
    switch (error) {
    case ECONNRESET:
        return Wording(printerReset);
    case EPIPE:
        return Wording(printerClosed);
    default:
        return std::strerror(error);
    }
}

} // namespace

NetworkTransport::NetworkTransport(const NetworkAddress& address, Limits limits)
    : PrinterTransport(limits.stall), displayName_(address.displayName()) {
    connectTo(address, limits.connect);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        const int error = errno;
        release();
        throw PrinterError::openFailed(
            Wording(cannotConnect, {displayName_, std::string(std::strerror(error))}));
    }
    using ReadResult = ReceiveLoop::ReadResult;
    receiver_.start(readBufferSize, 100,
                    [this](std::uint8_t* buffer, std::size_t size, std::size_t& received) {
                        pollfd waitFor[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
                        if (::poll(waitFor, 2, 1000) <= 0) {
                            return ReadResult::nothing; // nothing, or a signal
                        }
                        if (waitFor[1].revents != 0) {
                            return ReadResult::gone; // closing
                        }
                        const ssize_t count = ::recv(socket_, buffer, size, MSG_DONTWAIT);
                        if (count > 0) {
                            received = static_cast<std::size_t>(count);
                            return ReadResult::received;
                        }
                        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
                            return ReadResult::nothing;
                        }
                        // The printer ended its side or the connection broke: nothing more
                        // can arrive. A broken connection's error is taken by this read, so it
                        // is kept for the send that asks.
                        if (count < 0) {
                            noteConnectionError(errno);
                        }
                        return ReadResult::gone;
                    });
}

NetworkTransport::~NetworkTransport() {
    close();
}

Wording NetworkTransport::failurePrefix() const {
    return Wording(writeFailure, {displayName_});
}

void NetworkTransport::connectTo(const NetworkAddress& address, std::chrono::milliseconds limit) {
    const AddressList found = lookUpStreamAddress(address, 0, cannotResolve);
    // One limit for the whole attempt, however many addresses the name has.
    const Clock::time_point deadline = Clock::now() + limit;
    int lastError = 0;
    bool timedOut = false;
    for (addrinfo* candidate = found.get(); candidate != nullptr && socket_ < 0 && !timedOut;
         candidate = candidate->ai_next) {
        const int fd = ::socket(candidate->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                candidate->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        int error = 0;
        if (::connect(fd, candidate->ai_addr, candidate->ai_addrlen) != 0) {
            error = errno;
        }
        if (error == EINPROGRESS || error == EINTR) {
            pollfd waitFor{fd, POLLOUT, 0};
            int ready = 0;
            do {
                ready = ::poll(&waitFor, 1, millisecondsUntil(deadline));
            } while (ready < 0 && errno == EINTR);
            socklen_t size = sizeof error;
            if (ready == 0) {
                timedOut = true;
            } else if (ready < 0) {
                error = errno;
            } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
                error = errno;
            }
        }
        if (error == 0 && !timedOut) {
            socket_ = fd;
        } else {
            lastError = error;
            ::close(fd);
        }
    }
    if (socket_ < 0) {
        Wording cause = timedOut ? Wording(noAnswer, {seconds(limit)}) : connectCause(lastError);
        throw PrinterError::openFailed(Wording(cannotConnect, {displayName_, std::move(cause)}));
    }
}

std::size_t NetworkTransport::writeSome(std::span<const std::uint8_t> bytes,
                                        Clock::time_point deadline) {
    for (;;) {
        // The socket takes more once the printer has acknowledged some.
        pollfd waitFor{socket_, POLLOUT, 0};
        const int ready = ::poll(&waitFor, 1, millisecondsUntil(deadline));
        if (ready == 0) {
            return 0;
        }
        if (ready < 0 && errno != EINTR) {
            throw WriteFault{Wording(Punctuation::colon, {std::string(std::strerror(errno))})};
        }
        const ssize_t count =
            ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            lastWrite_ = Clock::now();
            return static_cast<std::size_t>(count);
        }
        if (count < 0 && errno != EAGAIN && errno != EINTR) {
            // The reader may have taken the error that ended the connection already; that one
            // says how it ended.
            noteConnectionError(errno);
            throw WriteFault{Wording(Punctuation::colon, {writeCause(connectionError_)})};
        }
    }
}

std::size_t NetworkTransport::acknowledged(std::size_t written) {
    int unacknowledged = 0;
    if (::ioctl(socket_, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged < 0) {
        return written;
    }
    if (unacknowledged == 0) {
        return written;
    }
    // Bytes still under way: they never will be acknowledged once the connection is gone.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error != 0) {
        noteConnectionError(error);
    }
    tcp_info state{};
    size = sizeof state;
    const bool closed = ::getsockopt(socket_, IPPROTO_TCP, TCP_INFO, &state, &size) == 0 &&
                        state.tcpi_state == TCP_CLOSE;
    if (connectionError_ != 0 || closed) {
        throw WriteFault{
            Wording(Punctuation::colon,
                    {writeCause(connectionError_ != 0 ? connectionError_.load() : EPIPE)})};
    }
    return written - std::min(written, static_cast<std::size_t>(unacknowledged));
}

void NetworkTransport::endJob() {
    if (connectionConfirmed_) {
        return;
    }
    const Clock::time_point until = Clock::now() + confirmation;
    for (int wait = 0; (wait = millisecondsUntil(until)) > 0;) {
        pollfd waitFor{socket_, POLLRDHUP, 0};
        if (::poll(&waitFor, 1, wait) <= 0) {
            continue;
        }
        // The printer ended the connection before this program did: the job did not print.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error != 0) {
            noteConnectionError(error);
        }
        throw WriteFault{
            Wording(Punctuation::colon,
                    {writeCause(connectionError_ != 0 ? connectionError_.load() : EPIPE)})};
    }
    connectionConfirmed_ = true;
}

void NetworkTransport::noteConnectionError(int error) {
    int none = 0;
    connectionError_.compare_exchange_strong(none, error);
}

void NetworkTransport::awaitAcknowledgement(Clock::time_point deadline) {
    // A printer on the local network acknowledges within a fraction of a millisecond, and no
    // event tells when it has: look again soon after a write, then less and less often (every
    // 10 ms while a printer takes nothing). A fixed 10 ms made each status query cost 10 ms.
    const auto sinceWrite = Clock::now() - lastWrite_;
    const auto wait = std::clamp<Clock::duration>(sinceWrite / 2, std::chrono::microseconds(200),
                                                  std::chrono::milliseconds(10));
    const auto until = std::min(deadline, Clock::now() + wait);
    const auto left = std::max<Clock::duration>(until - Clock::now(), Clock::duration::zero());
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(nanoseconds / 1000000000),
                           static_cast<long>(nanoseconds % 1000000000)};
    // Wakes early only when the connection breaks.
    pollfd waitFor{socket_, 0, 0};
    ::ppoll(&waitFor, 1, &timeout, nullptr);
}

void NetworkTransport::stopReceiving() {
    const std::uint64_t one = 1;
    (void)::write(wake_, &one, sizeof one);
    // Waits for the reader (and a running handler), unless called from the handler itself.
    receiver_.close();
}

void NetworkTransport::closeChannel() {
    // The printer sees the end of the job; everything sent has been acknowledged already (or
    // the job failed).
    ::shutdown(socket_, SHUT_WR);
    release();
}

void NetworkTransport::release() {
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
    if (wake_ >= 0) {
        ::close(wake_);
        wake_ = -1;
    }
}

void NetworkTransport::setReceiveHandler(ReceiveHandler handler) {
    receiver_.setReceiveHandler(std::move(handler));
}
