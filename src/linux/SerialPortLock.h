#pragma once

#include "Wording.h"

#include <string>

/// Holds a serial port for one channel, as serial tools do, so that a second program is refused
/// instead of interleaving its bytes with a job or flushing it away: an advisory lock on the
/// device (flock, which holds between all programs that take it, root included) and, where its
/// folder exists, a UUCP lock file ("LCK..ttyUSB0" holding the process ID) for the tools that
/// look only there.
class SerialPortLock {
public:
    /// The folder of the UUCP convention.
    inline static const std::string uucpDirectory = "/var/lock";

    /// Takes the UUCP lock of the device at `path` in `directory` (nothing when the folder does
    /// not exist or may not be written), before the device is touched. A lock file whose process
    /// is gone is taken over. Throws openFailed (busy) when a living process holds it.
    SerialPortLock(std::string path, const std::string& directory);
    /// Gives the UUCP lock back.
    ~SerialPortLock() { release(); }
    /// Gives the UUCP lock back now (the device lock goes with the descriptor).
    void release();
    SerialPortLock(const SerialPortLock&) = delete;
    SerialPortLock& operator=(const SerialPortLock&) = delete;

    /// Takes the advisory lock on the opened device; throws openFailed (busy) when another
    /// channel holds it. The lock goes with the descriptor.
    void lockDevice(int fileDescriptor) const;

    /// "串口 PATH 正忙：另一个程序（进程 N）正在使用它", without the process when unknown.
    static Wording busyMessage(const std::string& path, int processID);

private:
    std::string path_;
    /// The lock file this channel made; empty when it made none.
    std::string lockFile_;
};
