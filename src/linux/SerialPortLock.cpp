#include "SerialPortLock.h"

#include "PrinterError.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

constexpr Phrase busyWithHolder{
    "串口 {0} 正忙：另一个程序（进程 {1}）正在使用它",
    "Serial port {0} is busy: another program (process {1}) is using it"};
constexpr Phrase busyHolderUnknown{"串口 {0} 正忙：另一个程序正在使用它",
                                   "Serial port {0} is busy: another program is using it"};

/// "LCK..ttyUSB0" for /dev/ttyUSB0; a device in a subfolder of /dev gets "_" for "/".
std::string lockFileName(const std::string& path) {
    std::string name =
        path.starts_with("/dev/") ? path.substr(5) : path.substr(path.rfind('/') + 1);
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return "LCK.." + name;
}

/// The process ID a lock file names (ASCII, possibly padded), or 0 when it names none.
int lockHolder(const std::string& file) {
    std::ifstream in(file);
    int processID = 0;
    if (!(in >> processID) || processID <= 0) {
        return 0;
    }
    return processID;
}

bool isAlive(int processID) {
    return ::kill(processID, 0) == 0 || errno == EPERM;
}

/// The process holding an flock on the device behind `fileDescriptor`, from /proc/locks; 0 when
/// it cannot be told.
int flockHolder(int fileDescriptor) {
    struct stat device {};
    if (::fstat(fileDescriptor, &device) != 0) {
        return 0;
    }
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(device.st_dev),
                  minor(device.st_dev), static_cast<unsigned long long>(device.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:05:63 0 EOF"
        std::istringstream fields(line);
        std::string number, kind, mode, access, where;
        int processID = 0;
        if (fields >> number >> kind >> mode >> access >> processID >> where && kind == "FLOCK" &&
            where == wanted) {
            return processID;
        }
    }
    return 0;
}

} // namespace

Wording SerialPortLock::busyMessage(const std::string& path, int processID) {
    if (processID > 0) {
        return Wording(busyWithHolder, {path, Wording::number(processID)});
    }
    return Wording(busyHolderUnknown, {path});
}

SerialPortLock::SerialPortLock(std::string path, const std::string& directory)
    : path_(std::move(path)) {
    struct stat folder {};
    if (directory.empty() || ::stat(directory.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        return;
    }
    const std::string file = directory + "/" + lockFileName(path_);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            // The HDB form: the process ID in ten characters and a line feed.
            char content[16];
            const int length = std::snprintf(content, sizeof content, "%10d\n", ::getpid());
            const bool written = ::write(fd, content, static_cast<std::size_t>(length)) == length;
            ::close(fd);
            if (written) {
                lockFile_ = file;
            } else {
                ::unlink(file.c_str());
            }
            return;
        }
        if (errno != EEXIST) {
            return; // a folder we may not write to: the device lock still holds
        }
        const int holder = lockHolder(file);
        if (holder > 0 && isAlive(holder)) {
            throw PrinterError::openFailed(busyMessage(path_, holder));
        }
        // Left behind by a process that is gone (or unreadable): take it over.
        ::unlink(file.c_str());
    }
}

void SerialPortLock::release() {
    if (!lockFile_.empty() && lockHolder(lockFile_) == ::getpid()) {
        ::unlink(lockFile_.c_str());
    }
    lockFile_.clear();
}

void SerialPortLock::lockDevice(int fileDescriptor) const {
    while (::flock(fileDescriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            throw PrinterError::openFailed(busyMessage(path_, flockHolder(fileDescriptor)));
        }
        if (errno != EINTR) {
            return; // a device that takes no locks: nothing more to hold
        }
    }
}
