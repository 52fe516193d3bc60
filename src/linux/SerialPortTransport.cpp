#include "SerialPortTransport.h"

#include "Deadline.h"
#include "PrinterError.h"
#include "SerialSystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/ioctl.h>

namespace {

const SerialSystemCalls realSystemCalls{};

constexpr Phrase unsupportedRate{"macOS 串口通道不支持波特率 {0}",
                                 "The serial channel does not support the baud rate {0}"};
constexpr Phrase cannotOpen{"无法打开串口 {0}：{1}", "Cannot open the serial port {0}: {1}"};
// The port follows the message's fixed start, which scripts may look for, before the cause.
constexpr Phrase cannotReadSettings{"无法读取串口配置：{0}：{1}",
                                    "Cannot read the serial port's settings: {0}: {1}"};
constexpr Phrase cannotSetRate{"无法设置波特率 {0}", "Cannot set the baud rate {0}"};
constexpr Phrase cannotApplySettings{"无法应用串口配置：{0}：{1}",
                                     "Cannot apply the serial port's settings: {0}: {1}"};
constexpr Phrase readFailure{"串口读取失败：{0}", "Reading from the serial port failed: {0}"};
constexpr Phrase writeFailure{"串口写入失败", "Writing to the serial port failed"};

std::string systemText(int error) {
    return std::strerror(error);
}

/// The terminal speed constant for a supported rate.
speed_t speedFor(std::int64_t baudRate) {
    switch (baudRate) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    default:
        throw PrinterError::invalidArgument(Wording(unsupportedRate, {Wording::number(baudRate)}));
    }
}

/// Built-in UARTs get a /dev node whether or not hardware stands behind it; the kernel links
/// a device to the tty class entry and reports a port type other than 0 (PORT_UNKNOWN) only
/// for a port it found.
bool isPresentUart(const std::filesystem::path& classEntry) {
    std::error_code error;
    if (!std::filesystem::exists(classEntry / "device", error)) {
        return false;
    }
    std::ifstream typeFile(classEntry / "type");
    int type = 0;
    if (typeFile >> type) {
        return type != 0;
    }
    return true;
}

bool isSerialPortName(const std::string& name, const std::filesystem::path& sysClassTty) {
    if (name.starts_with("cu.") || name.starts_with("ttyUSB") || name.starts_with("ttyACM")) {
        return true;
    }
    if (name.starts_with("ttyS") || name.starts_with("ttyAMA")) {
        return isPresentUart(sysClassTty / name);
    }
    return false;
}

} // namespace

SerialPortTransport::SerialPortTransport(std::string path, std::int64_t baudRate)
    : SerialPortTransport(std::move(path), baudRate, realSystemCalls) {}

SerialPortTransport::SerialPortTransport(std::string path, std::int64_t baudRate,
                                         const SerialSystemCalls& calls,
                                         std::chrono::milliseconds stallLimit,
                                         const std::string& lockDirectory)
    : PrinterTransport(stallLimit), displayName_(std::move(path)),
      lock_(displayName_, lockDirectory), calls_(&calls) {
    const int fd = ::open(displayName_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw PrinterError::openFailed(Wording(cannotOpen, {displayName_, systemText(errno)}));
    }
    fileDescriptor_ = fd;
    // Every failure from here on releases the descriptor before it is reported.
    try {
        lock_.lockDevice(fd);
        termios settings{};
        if (::tcgetattr(fd, &settings) != 0) {
            throw PrinterError::openFailed(
                Wording(cannotReadSettings, {displayName_, systemText(errno)}));
        }
        ::cfmakeraw(&settings);
        const speed_t speed = speedFor(baudRate);
        if (::cfsetispeed(&settings, speed) != 0 || ::cfsetospeed(&settings, speed) != 0) {
            throw PrinterError::openFailed(Wording(cannotSetRate, {Wording::number(baudRate)}));
        }
        // 8 data bits, no parity, 1 stop bit, no hardware flow control, modem lines ignored.
        settings.c_cflag &= ~tcflag_t(CSIZE | CSTOPB | PARENB | CLOCAL | CREAD | CRTSCTS);
        settings.c_cflag |= CS8 | CREAD | CLOCAL;
        // A blocking read returns after 0.5 s even when nothing arrived.
        settings.c_cc[VMIN] = 0;
        settings.c_cc[VTIME] = 5;
        if (calls_->tcsetattr(fd, TCSANOW, &settings) != 0) {
            throw PrinterError::openFailed(
                Wording(cannotApplySettings, {displayName_, systemText(errno)}));
        }
    } catch (...) {
        ::close(fileDescriptor_);
        fileDescriptor_ = -1;
        throw;
    }
    // Replies that were waiting belong to nobody now. What waits to go out is never discarded:
    // it may be another program's. The result is not checked: the port is usable either way.
    (void)::tcflush(fd, TCIFLUSH);
}

SerialPortTransport::~SerialPortTransport() {
    close();
}

Wording SerialPortTransport::failurePrefix() const {
    return Wording(writeFailure);
}

void SerialPortTransport::beginJob(std::size_t) {
    lastJobFailed_ = false;
}

std::size_t SerialPortTransport::writeSome(std::span<const std::uint8_t> bytes,
                                           Clock::time_point deadline) {
    for (;;) {
        const ssize_t written = calls_->write(fileDescriptor_, bytes.data(), bytes.size());
        int error = errno;
        if (written > 0) {
            return static_cast<std::size_t>(written);
        }
        if (written < 0 && error == EINTR) {
            continue;
        }
        if (written < 0 && error == EAGAIN) {
            // The driver's buffer is full: wait for room until the deadline.
            pollfd room{fileDescriptor_, POLLOUT, 0};
            const int ready = calls_->poll(&room, 1, millisecondsUntil(deadline));
            error = errno;
            if (ready == 0) {
                return 0;
            }
            if (ready > 0 || error == EINTR) {
                continue; // room, or an error the next write reports with its own text
            }
        }
        throw WriteFault{Wording(Punctuation::colon, {systemText(error)})};
    }
}

std::size_t SerialPortTransport::acknowledged(std::size_t written) {
    // What still waits in the driver's output queue has not reached the printer yet.
    int waiting = 0;
    if (::ioctl(fileDescriptor_, TIOCOUTQ, &waiting) != 0 || waiting < 0) {
        return written;
    }
    return written - std::min(written, static_cast<std::size_t>(waiting));
}

void SerialPortTransport::abandonJob() {
    lastJobFailed_ = true;
    // What still waits in the output queue is this job's (the port is held for it), and was
    // not counted as taken: it must not trickle out later. Lines without a queue of their own
    // (a pseudo-terminal hands each byte on at once) have nothing to take back.
    int waiting = 0;
    if (::ioctl(fileDescriptor_, TIOCOUTQ, &waiting) == 0 && waiting > 0) {
        (void)::tcflush(fileDescriptor_, TCOFLUSH);
    }
}

Bytes SerialPortTransport::readOnce(Clock::time_point deadline) {
    if (fileDescriptor_ < 0) {
        throw PrinterError::notConnected();
    }
    pollfd waitFor{fileDescriptor_, POLLIN, 0};
    const int ready = calls_->poll(&waitFor, 1, millisecondsUntil(deadline));
    if (ready < 0) {
        throw PrinterError::readFailed(Wording(readFailure, {systemText(errno)}));
    }
    // Nothing in time, or only an error or hang-up report: nothing to read.
    if (ready == 0 || (waitFor.revents & POLLIN) == 0) {
        return {};
    }
    Bytes buffer(4096);
    const ssize_t count = calls_->read(fileDescriptor_, buffer.data(), buffer.size());
    if (count < 0) {
        throw PrinterError::readFailed(Wording(readFailure, {systemText(errno)}));
    }
    buffer.resize(static_cast<std::size_t>(count));
    return buffer;
}

Bytes SerialPortTransport::readAvailable() {
    return readOnce(Clock::now() + std::chrono::milliseconds(500));
}

/// A query's replies: each read waits for the line until the query's deadline.
class SerialPortTransport::Replies final : public PrinterReplies {
public:
    explicit Replies(SerialPortTransport& port) : port_(port) {}
    void discard() override {
        while (!port_.readOnce(Clock::now()).empty()) {
        }
    }
    std::optional<Bytes> next(Clock::time_point deadline) override {
        do {
            Bytes chunk = port_.readOnce(deadline);
            if (!chunk.empty()) {
                return chunk;
            }
        } while (Clock::now() < deadline);
        return std::nullopt;
    }

private:
    SerialPortTransport& port_;
};

std::unique_ptr<PrinterReplies> SerialPortTransport::collectReplies() {
    if (fileDescriptor_ < 0) {
        throw PrinterError::notConnected();
    }
    return std::make_unique<Replies>(*this);
}

void SerialPortTransport::closeChannel() {
    if (fileDescriptor_ < 0) {
        return;
    }
    // Some drivers drop what they still hold when the port closes: let the tail of the last
    // job go out first. After a failed job there is nothing of it left to wait for.
    if (!lastJobFailed_) {
        while (calls_->tcdrain(fileDescriptor_) != 0 && errno == EINTR) {
        }
    }
    ::close(fileDescriptor_);
    fileDescriptor_ = -1;
    lock_.release();
}

std::vector<std::string> SerialPortTransport::listPorts() {
    return listPorts("/dev", "/sys/class/tty");
}

/// Call-out devices ("cu.*"), USB adapters (ttyUSB*, ttyACM*) and the built-in UARTs the
/// kernel actually found (ttyS*, ttyAMA*), as "/dev/<name>", sorted by plain comparison.
std::vector<std::string> SerialPortTransport::listPorts(const std::string& deviceDirectory,
                                                        const std::string& sysClassTtyDirectory) {
    std::vector<std::string> ports;
    std::error_code error;
    std::filesystem::directory_iterator entries(deviceDirectory, error);
    if (error) {
        return {};
    }
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (isSerialPortName(name, sysClassTtyDirectory)) {
            ports.push_back("/dev/" + name);
        }
    }
    if (error) {
        return {};
    }
    std::sort(ports.begin(), ports.end());
    return ports;
}
