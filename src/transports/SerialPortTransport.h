#pragma once

#include "PrinterTransport.h"

#include <cstdint>
#include <string>
#include <vector>

struct SerialSystemCalls;

/// A POSIX serial device in raw 8N1 without flow control.
class SerialPortTransport final : public PrinterTransport {
public:
    /// Opens and configures the port; throws PrinterError (openFailed, or invalidArgument for
    /// an unsupported rate). No descriptor stays open when it throws.
    SerialPortTransport(std::string path, std::int64_t baudRate);
    /// The same with the given system calls (SerialSystemCalls.h), which must outlive the
    /// channel; for tests that inject faults.
    SerialPortTransport(std::string path, std::int64_t baudRate, const SerialSystemCalls& calls);
    ~SerialPortTransport() override;
    SerialPortTransport(const SerialPortTransport&) = delete;
    SerialPortTransport& operator=(const SerialPortTransport&) = delete;

    std::string displayName() const override { return displayName_; }
    using PrinterTransport::send;
    void send(const Bytes& bytes, const SendProgress& progress) override;
    void close() override;

    /// The bytes that arrive within about half a second (possibly none); one read of at most
    /// 4096 bytes. Throws notConnected or readFailed.
    Bytes readAvailable();

    /// The serial ports present, sorted.
    static std::vector<std::string> listPorts();
    /// The same over another device directory and its sysfs tty class directory; for tests.
    static std::vector<std::string> listPorts(const std::string& deviceDirectory,
                                              const std::string& sysClassTtyDirectory);

private:
    std::string displayName_;
    int fileDescriptor_ = -1;
    const SerialSystemCalls* calls_;
};
