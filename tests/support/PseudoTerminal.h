#pragma once

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

/// A pseudo-terminal pair standing in for a serial line. The test keeps a slave descriptor of
/// its own so the line stays up while channels come and go.
class PseudoTerminal {
public:
    PseudoTerminal() {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
            throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
        }
        path_ = name;
    }
    ~PseudoTerminal() {
        closeMaster();
        ::close(slave_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int master() const { return master_; }
    int slave() const { return slave_; }
    const std::string& path() const { return path_; }

    /// Hangs the line up from the printer's side.
    void closeMaster() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

    /// Reads whatever was written to the line so far without waiting; the count of bytes taken.
    std::size_t drain() {
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        char buffer[65536];
        std::size_t total = 0;
        ssize_t got = 0;
        while ((got = ::read(master_, buffer, sizeof buffer)) > 0) {
            total += static_cast<std::size_t>(got);
        }
        return total;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};
