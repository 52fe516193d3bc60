/*
 * Runs the built print service for one test as a background program on a loopback port, with a
 * fresh state folder. It polls the service with a raw HTTP request until it answers. If the
 * service dies or never answers, it retries on a new port. Its outputs and log are read back from
 * files in the state folder, and stopping goes through the background program's SIGTERM and wait.
 */
#include "ServeRig.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Port 0 leaves the choice of port to bind. Both fields are converted to network byte order.
sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

/// Whether the service answers an HTTP request: it listens before it runs, and only a running
/// service answers (with its start lines written by then).
bool answers(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const sockaddr_in address = loopback(port);
    bool answered = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "OPTIONS * HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        pollfd reply{fd, POLLIN, 0};
        char byte = 0;
        // Any single reply byte within 200 ms counts, whatever the HTTP status. MSG_NOSIGNAL keeps
        // a peer that has already closed from raising SIGPIPE in the test process.
        answered = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                       static_cast<ssize_t>(request.size()) &&
                   ::poll(&reply, 1, 200) == 1 && ::recv(fd, &byte, 1, 0) == 1;
    }
    ::close(fd);
    return answered;
}

// Gives an empty string for a file that cannot be opened, so output() and log() also work when the
// service never wrote them.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// Binds port 0 so the kernel picks an unused port, reads that port back, then closes the socket.
// The port is free only at that moment, which is why the constructor retries.
std::uint16_t ServeRig::freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        throw std::runtime_error("ServeRig: no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

ServeRig::ServeRig(const std::string& printerAddress, const std::vector<std::string>& moreOptions) {
    // A port taken between asking and listening (another test's) makes the service fail at
    // once: then try another.
    for (int attempt = 0; attempt < 3 && !program_; ++attempt) {
        // A new port on each attempt. program_ stays empty until an attempt answers, which ends
        // the loop after at most three tries.
        port_ = freePort();
        std::vector<std::string> arguments = {QZ_PRINTER_EXE, "serve",
                                              "--listen",     "127.0.0.1:" + std::to_string(port_),
                                              "--state",      state_.path().string(),
                                              "--dns-sd",     "false"};
        if (!printerAddress.empty()) {
            // The name "Receipt" matches the path printerURI() builds.
            arguments.insert(arguments.end(), {"--printer", printerAddress, "--name", "Receipt"});
        }
        // These come last so that they can override the rig's own options.
        arguments.insert(arguments.end(), moreOptions.begin(), moreOptions.end());
        auto program = std::make_unique<BackgroundProgram>(arguments, EnvironmentChanges{},
                                                           (state_.path() / "output.txt").string());
        // Polls every 10 ms for up to 20 s, stopping early when the program exits.
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (program->running() && !answers(port_) && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Checked again because the loop also ends on exit or deadline. A rejected program is
        // destroyed here, which stops it before the next attempt.
        if (program->running() && answers(port_)) {
            program_ = std::move(program);
        }
    }
    if (!program_) {
        // Includes both the captured outputs and the log so the failing test shows why the service
        // did not start.
        throw std::runtime_error("ServeRig: the service did not start:\n" + output() + log());
    }
}

ServeRig::~ServeRig() {
    stop();
}

std::string ServeRig::printerURI() const {
    return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print/Receipt";
}

std::string ServeRig::output() const {
    return readFile(state_.path() / "output.txt");
}

std::string ServeRig::log() const {
    return readFile(state_.path() / "serve.log");
}

int ServeRig::stop() {
    // Stopping again, as the destructor does after an explicit stop, returns the status already
    // recorded. -1 only when no program is held.
    return program_ ? program_->stop() : -1;
}
