#pragma once

#include <poll.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

/// The system calls a serial channel makes on its open descriptor. The defaults are the real
/// ones; a test replaces one to inject a fault (EINTR, a short write, a failing poll) at the
/// edge while everything else still runs against a real device.
struct SerialSystemCalls {
    ssize_t (*write)(int fd, const void* data, size_t size) = ::write;
    ssize_t (*read)(int fd, void* data, size_t size) = ::read;
    int (*poll)(pollfd* fds, nfds_t count, int timeoutMs) = ::poll;
    int (*tcsetattr)(int fd, int when, const termios* settings) = ::tcsetattr;
    int (*tcdrain)(int fd) = ::tcdrain;
};
