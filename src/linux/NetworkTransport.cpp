#include "NetworkTransport.h"

#include "Deadline.h"
#include "PrinterError.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

std::string seconds(std::chrono::milliseconds limit) {
    const auto count = limit.count();
    return count % 1000 == 0 ? std::to_string(count / 1000) + " 秒"
                             : std::to_string(count) + " 毫秒";
}

/// The cause of a failed connect, in words.
std::string connectCause(int error) {
    switch (error) {
    case ECONNREFUSED:
        return "连接被拒绝";
    case ENETUNREACH:
        return "网络不可达";
    case EHOSTUNREACH:
        return "主机不可达";
    default:
        return std::strerror(error);
    }
}

/// The cause of a failed write, in words.
std::string writeCause(int error) {
    switch (error) {
    case ECONNRESET:
        return "打印机重置了连接";
    case EPIPE:
        return "打印机关闭了连接";
    default:
        return std::strerror(error);
    }
}

} // namespace

NetworkTransport::NetworkTransport(const NetworkAddress& address, Limits limits)
    : displayName_(address.displayName()), limits_(limits) {
    connectTo(address);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        const int error = errno;
        release();
        throw PrinterError::openFailed("无法连接网络打印机 " + displayName_ + "：" +
                                       std::strerror(error));
    }
    receiver_.start(readBufferSize, 100,
                    [this](std::uint8_t* buffer, std::size_t size, std::size_t& received) {
                        pollfd waitFor[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
                        if (::poll(waitFor, 2, 1000) <= 0) {
                            return IOReturn(IOReturnCode::timeout); // nothing, or a signal
                        }
                        if (waitFor[1].revents != 0) {
                            return IOReturn(IOReturnCode::noDevice); // closing
                        }
                        const ssize_t count = ::recv(socket_, buffer, size, MSG_DONTWAIT);
                        if (count > 0) {
                            received = static_cast<std::size_t>(count);
                            return IOReturn(IOReturnCode::success);
                        }
                        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
                            return IOReturn(IOReturnCode::timeout);
                        }
                        // The printer ended its side or the connection broke: nothing more
                        // can arrive.
                        return IOReturn(IOReturnCode::noDevice);
                    });
}

NetworkTransport::~NetworkTransport() {
    close();
}

void NetworkTransport::connectTo(const NetworkAddress& address) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(address.port);
    const int resolved = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
    if (resolved != 0) {
        const std::string cause =
            resolved == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(resolved);
        throw PrinterError::openFailed("无法解析网络打印机地址 " + address.host + "：" + cause);
    }
    // One limit for the whole attempt, however many addresses the name has.
    const Clock::time_point deadline = Clock::now() + limits_.connect;
    int lastError = 0;
    bool timedOut = false;
    for (addrinfo* candidate = found; candidate != nullptr && socket_ < 0 && !timedOut;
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
    ::freeaddrinfo(found);
    if (socket_ < 0) {
        const std::string cause =
            timedOut ? seconds(limits_.connect) + "内没有应答" : connectCause(lastError);
        throw PrinterError::openFailed("无法连接网络打印机 " + displayName_ + "：" + cause);
    }
}

std::size_t NetworkTransport::acknowledged(std::size_t written) const {
    int unacknowledged = 0;
    if (::ioctl(socket_, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged < 0) {
        return 0;
    }
    return written - std::min(written, static_cast<std::size_t>(unacknowledged));
}

void NetworkTransport::send(const Bytes& bytes, const SendProgress& progress) {
    std::lock_guard lock(socketMutex_);
    if (isClosed_) {
        throw PrinterError::notConnected();
    }
    const std::size_t total = bytes.size();
    const auto failure = [&](const std::string& cause, std::size_t written) {
        isBroken_ = true;
        return PrinterError::writeFailed(
            "网络打印机 " + displayName_ + " 写入失败：" + cause + "，打印机已确认收到 " +
            std::to_string(acknowledged(written)) + " / " + std::to_string(total) + " 字节");
    };
    std::size_t written = 0;
    Clock::time_point lastProgress = Clock::now();
    while (written < total) {
        // The socket takes more once the printer has taken some; a printer that takes nothing
        // for the stall limit ends the send.
        pollfd waitFor{socket_, POLLOUT, 0};
        const int ready = ::poll(&waitFor, 1, millisecondsUntil(lastProgress + limits_.stall));
        if (ready < 0 && errno != EINTR) {
            throw failure(std::strerror(errno), written);
        }
        if (ready == 0) {
            throw failure(seconds(limits_.stall) + "内没有接收数据", written);
        }
        const std::size_t piece = std::min(pieceSize, total - written);
        const ssize_t count = ::send(socket_, bytes.data() + written, piece, MSG_NOSIGNAL);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            lastProgress = Clock::now();
            if (progress) {
                progress(written, total);
            }
        } else if (count < 0 && errno != EAGAIN && errno != EINTR) {
            throw failure(writeCause(errno), written);
        }
    }
}

void NetworkTransport::waitUntilAcknowledged() {
    int left = 0;
    Clock::time_point lastProgress = Clock::now();
    while (::ioctl(socket_, SIOCOUTQ, &left) == 0 && left > 0 &&
           Clock::now() < lastProgress + limits_.stall) {
        // Wakes early only when the connection ends or breaks.
        pollfd waitFor{socket_, 0, 0};
        if (::poll(&waitFor, 1, 10) > 0 && (waitFor.revents & (POLLERR | POLLHUP)) != 0) {
            return;
        }
        int now = 0;
        if (::ioctl(socket_, SIOCOUTQ, &now) == 0 && now < left) {
            lastProgress = Clock::now();
        }
    }
}

void NetworkTransport::close() {
    {
        std::lock_guard lock(socketMutex_);
        if (isClosed_ || socket_ < 0) {
            return;
        }
        isClosed_ = true;
        // The printer sees the end of the job; closing with replies unread would reset the
        // connection instead and could cut off the end of a job still under way, so the reader
        // keeps taking replies until the printer has acknowledged everything.
        ::shutdown(socket_, SHUT_WR);
        if (!isBroken_) {
            waitUntilAcknowledged();
        }
    }
    const std::uint64_t one = 1;
    (void)::write(wake_, &one, sizeof one);
    // Waits for the reader (and a running handler), unless called from the handler itself.
    receiver_.close();
    std::lock_guard lock(socketMutex_);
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
