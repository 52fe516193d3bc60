// The serial channel against pseudo-terminals: the test holds the master side and plays the
// printer, the channel opens the slave by its path exactly as it opens a real device.

#include "SerialPortTransport.h"
#include "DataUtils.h"
#include "ErrorOf.h"
#include "PrinterError.h"
#include "ProgramRun.h"
#include "PseudoTerminal.h"
#include "SerialSystemCalls.h"
#include "TemporaryDirectory.h"
#include "TestPrinter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <pty.h>
#include <regex>
#include <sys/ioctl.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Every wait in these tests has its own limit; this one ends a run that hangs anyway.
[[maybe_unused]] const unsigned watchdog = ::alarm(120);
using namespace std::chrono_literals;

// Tests the serial channel over pseudo-terminals: each test opens a PseudoTerminal, gives its
// slave path to SerialPortTransport or to the built program, and reads or writes the master side
// as the printer would. Failures are forced through SerialSystemCalls tables whose entries are
// replaced by the file-scope functions here. Several of those functions count or record calls in
// globals, which the tests reset before building a channel. The helpers wait with deadlines, so a
// stuck channel fails its test instead of hanging it. Later groups run the program itself and
// check exit status, output, error line and UUCP lock files.
std::size_t openDescriptorCount() {
    // Each entry in /proc/self/fd is one open descriptor of this process, so comparing counts
    // before and after a call shows whether it leaked one; the directory iterator's own descriptor
    // is present in both counts alike.
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

Bytes patternBytes(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The i / 251 term shifts the 7-step sequence by one every 251 bytes, so the pattern does
        // not repeat every 256 bytes and a dropped or doubled block changes the content. For
        // example, i = 1 gives 7 and i = 251 gives (1757 + 1) & 0xFF = 222.
        bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

/// Reads from `fd` until `size` bytes arrived, the other side is gone or `timeout` passed.
Bytes readUpTo(int fd, std::size_t size, std::chrono::milliseconds timeout = 10s) {
    Bytes received;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::uint8_t buffer[65536];
    while (received.size() < size && std::chrono::steady_clock::now() < deadline) {
        pollfd wait{fd, POLLIN, 0};
        // Polling in 100 ms slices lets the loop check the deadline regularly; a timeout, an error
        // or a wake-up without readable data only goes round again.
        if (::poll(&wait, 1, 100) <= 0 || (wait.revents & POLLIN) == 0) {
            continue;
        }
        // The request is capped at the bytes still missing, so the helper never takes data meant
        // for a later read in the same test.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, size - received.size()));
        // A zero or failed read means the other side closed or failed, and what arrived so far is
        // returned.
        if (n <= 0) {
            break;
        }
        received.insert(received.end(), buffer, buffer + n);
    }
    return received;
}

bool nothingArrives(int fd, std::chrono::milliseconds within = 200ms) {
    pollfd wait{fd, POLLIN, 0};
    // True only when poll times out with nothing readable; a poll error also counts as something
    // arriving, so it fails the check.
    return ::poll(&wait, 1, static_cast<int>(within.count())) == 0;
}

void writeAll(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A failed write ends this helper through the gtest assertion and leaves the rest of the
        // bytes unwritten.
        ASSERT_GT(n, 0) << std::strerror(errno);
        done += static_cast<std::size_t>(n);
    }
}

// ---------------------------------------------------------------------------------------------
// Opening

TEST(SerialPortOpen, ConfiguresRawEightNOneWithHalfSecondReads) {
    PseudoTerminal line;
    // Start from cooked settings with parity, two stop bits and flow control switched on.
    termios cooked{};
    ASSERT_EQ(::tcgetattr(line.slave(), &cooked), 0);
    // Turning these on first makes the later checks prove the channel clears them, not that the
    // pty happened to start raw.
    cooked.c_cflag |= PARENB | CSTOPB | CRTSCTS;
    cooked.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(::tcsetattr(line.slave(), TCSANOW, &cooked), 0);

    SerialPortTransport channel(line.path(), 9600);
    EXPECT_EQ(channel.displayName(), line.path());

    termios applied{};
    ASSERT_EQ(::tcgetattr(line.slave(), &applied), 0);
    EXPECT_EQ(applied.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(applied.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(applied.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
    EXPECT_EQ(applied.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(applied.c_oflag & OPOST, 0u);
    // VMIN 0 with VTIME 5 makes a read return after at most five tenths of a second, even with no
    // data, which gives the half-second reads the test name refers to.
    EXPECT_EQ(applied.c_cc[VMIN], 0);
    EXPECT_EQ(applied.c_cc[VTIME], 5);
    EXPECT_EQ(::cfgetispeed(&applied), speed_t(B9600));
    EXPECT_EQ(::cfgetospeed(&applied), speed_t(B9600));
}

TEST(SerialPortOpen, EverySupportedRateIsAccepted) {
    PseudoTerminal line;
    const std::pair<std::int64_t, speed_t> rates[] = {
        {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},    {19200, B19200},
        {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}};
    // One pty serves every rate; each channel is destroyed at the end of its iteration before the
    // next one reconfigures the same slave.
    for (const auto& [rate, constant] : rates) {
        SerialPortTransport channel(line.path(), rate);
        termios applied{};
        ASSERT_EQ(::tcgetattr(line.slave(), &applied), 0);
        EXPECT_EQ(::cfgetospeed(&applied), constant) << rate;
    }
}

int failingTcsetattr(int, int, const termios*) {
    // Setting errno before returning -1 lets the channel's message carry the system text for
    // EINVAL, as the settings-refused case expects.
    errno = EINVAL;
    return -1;
}

TEST(SerialPortOpen, FailuresReportTheExactTextAndLeaveNoDescriptorOpen) {
    PseudoTerminal line;
    TemporaryDirectory directory;
    const std::string missing = (directory.path() / "cu.absent").string();
    SerialSystemCalls refusingSettings;
    refusingSettings.tcsetattr = failingTcsetattr;

    struct Case {
        const char* what;
        std::string path;
        std::int64_t rate;
        const SerialSystemCalls* calls;
        PrinterError expected;
    };
    const SerialSystemCalls real;
    // The cases cover each open step in turn: the path cannot be opened, the file opens but has no
    // terminal settings, the rate is refused before any settings are read or applied, and applying
    // the settings fails.
    const Case cases[] = {
        {"missing path", missing, 115200, &real,
         PrinterError::openFailed("无法打开串口 " + missing + "：" + std::strerror(ENOENT))},
        {"not a terminal", "/dev/null", 115200, &real,
         PrinterError::openFailed("无法读取串口配置：/dev/null：" +
                                  std::string(std::strerror(ENOTTY)))},
        {"rate 14400", line.path(), 14400, &real,
         PrinterError::invalidArgument("macOS 串口通道不支持波特率 14400")},
        {"rate 0", line.path(), 0, &real,
         PrinterError::invalidArgument("macOS 串口通道不支持波特率 0")},
        {"rate -9600", line.path(), -9600, &real,
         PrinterError::invalidArgument("macOS 串口通道不支持波特率 -9600")},
        {"settings refused", line.path(), 115200, &refusingSettings,
         PrinterError::openFailed("无法应用串口配置：" + line.path() + "：" +
                                  std::strerror(EINVAL))},
    };
    for (const Case& c : cases) {
        const std::size_t before = openDescriptorCount();
        // The temporary channel is built and destroyed inside the lambda, so a constructor that
        // succeeds where it should not still releases its descriptor before the count below is
        // taken.
        const auto error = errorOf([&] { SerialPortTransport(c.path, c.rate, *c.calls); });
        ASSERT_TRUE(error.has_value()) << c.what;
        EXPECT_EQ(error->kind(), c.expected.kind()) << c.what;
        EXPECT_EQ(error->message(), c.expected.message()) << c.what;
        // An unchanged count shows the constructor closed whatever it had opened before it threw.
        EXPECT_EQ(openDescriptorCount(), before) << c.what << ": a descriptor stayed open";
    }
}

// ---------------------------------------------------------------------------------------------
// Sending

TEST(SerialPortSend, OneMebibyteArrivesIntact) {
    PseudoTerminal line;
    SerialPortTransport channel(line.path(), 115200);
    const Bytes job = patternBytes(1 << 20);
    Bytes received;
    // The pty holds far less than a mebibyte, so send blocks unless this thread drains the master
    // at the same time.
    std::thread printer([&] { received = readUpTo(line.master(), job.size()); });
    channel.send(job);
    printer.join();
    ASSERT_EQ(received.size(), job.size());
    EXPECT_TRUE(received == job);
    // Checks that the channel sent nothing after the job, such as a second copy or trailing bytes.
    EXPECT_TRUE(nothingArrives(line.master()));
}

TEST(SerialPortSend, HangUpDuringSendFailsWithTheSystemText) {
    PseudoTerminal line;
    SerialPortTransport channel(line.path(), 115200);
    // The printer takes a little of the job, then goes away while the send still blocks.
    std::thread printer([&] {
        readUpTo(line.master(), 1000);
        // Closing the master makes the slave's blocked write fail, which on Linux gives EIO.
        line.closeMaster();
    });
    const auto error = errorOf([&] { channel.send(patternBytes(1 << 20)); });
    printer.join();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), PrinterError::Kind::writeFailed);
    // What went out is the part the driver took before the hang-up.
    EXPECT_TRUE(error->message().starts_with("串口写入失败（打印机已接收 ")) << error->message();
    EXPECT_TRUE(error->message().ends_with("/1048576 字节）：" + std::string(std::strerror(EIO))))
        << error->message();
    // The failed send leaves the channel open; the holder closes it.
    channel.close();
    // Once closed, the channel reports notConnected instead of trying to write.
    EXPECT_EQ(errorOf([&] { channel.send({1}); })->kind(), PrinterError::Kind::notConnected);
}

// Interrupts every other call and takes at most three bytes at a time.
int interruptedWriteCalls = 0;
ssize_t interruptedShortWrite(int fd, const void* data, size_t size) {
    // Even-numbered calls fail with EINTR, odd ones write, so the first call made after the
    // counter is reset is always interrupted.
    if (interruptedWriteCalls++ % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    return ::write(fd, data, std::min<size_t>(size, 3));
}

ssize_t writeTakingNothing(int, const void*, size_t) {
    errno = EAGAIN;
    // Returning zero while errno holds EAGAIN checks that a write taking nothing is treated as a
    // failure and reported with the current errno.
    return 0;
}

ssize_t writeFailingWithEIO(int, const void*, size_t) {
    errno = EIO;
    return -1;
}

TEST(SerialPortSend, InterruptedAndShortWritesAreContinuedAtTheSamePosition) {
    PseudoTerminal line;
    SerialSystemCalls calls;
    calls.write = interruptedShortWrite;
    // Reset before the channel is built, so the parity and the count start fresh for this test.
    interruptedWriteCalls = 0;
    SerialPortTransport channel(line.path(), 115200, calls);
    const Bytes job = patternBytes(1000);
    channel.send(job);
    // 1000 bytes at three per write need 334 successful writes (333 of 3 plus 1 of 1), each
    // preceded by an interrupted one, so at least 668 calls.
    EXPECT_GE(interruptedWriteCalls, 2 * 334);
    EXPECT_TRUE(readUpTo(line.master(), job.size()) == job);
}

TEST(SerialPortSend, AWriteThatFailsOrTakesNothingEndsTheSend) {
    PseudoTerminal line;
    const std::pair<ssize_t (*)(int, const void*, size_t), int> cases[] = {
        {writeFailingWithEIO, EIO}, {writeTakingNothing, EAGAIN}};
    for (const auto& [write, expectedErrno] : cases) {
        SerialSystemCalls calls;
        calls.write = write;
        SerialPortTransport channel(line.path(), 115200, calls);
        const auto error = errorOf([&] { channel.send({0x1B, 0x40}); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), PrinterError::Kind::writeFailed);
        // Both cases fail on the first write, so none of the 2 bytes is counted as received.
        EXPECT_EQ(error->message(), std::string("串口写入失败（打印机已接收 0/2 字节）：") +
                                        std::strerror(expectedErrno));
    }
}

TEST(SerialPortSend, ALineThatStopsTakingDataFailsAfterTheStallLimit) {
    PseudoTerminal line;
    // The printer never reads; the driver's buffers fill up and then nothing moves.
    const SerialSystemCalls calls;
    // The 500 ms stall limit keeps the test short; the message reports it as 0.5 seconds.
    SerialPortTransport channel(line.path(), 115200, calls, 500ms);
    const Bytes job = patternBytes(1 << 20);
    std::size_t reported = 0;
    const auto error = errorOf(
        [&] { channel.send(job, [&](std::size_t written, std::size_t) { reported = written; }); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), PrinterError::Kind::writeFailed);
    ASSERT_GT(reported, 0u);
    EXPECT_EQ(error->message(), "串口写入失败（打印机已接收 " + std::to_string(reported) +
                                    "/1048576 字节）：打印机 0.5 秒内没有接收任何数据");
    // Exactly the part reported went out, once.
    const Bytes received = readUpTo(line.master(), reported, 2s);
    EXPECT_TRUE(received ==
                Bytes(job.begin(), job.begin() + static_cast<std::ptrdiff_t>(reported)));
    EXPECT_TRUE(nothingArrives(line.master()));
}

std::vector<std::size_t> writeSizes;
ssize_t recordingWrite(int fd, const void* data, size_t size) {
    // Records the requested size of every write so the test can check the chunk limit.
    writeSizes.push_back(size);
    return ::write(fd, data, size);
}

int drains = 0;
bool drainedOpenDescriptor = false;
int recordingDrain(int fd) {
    ++drains;
    // F_GETFD fails on a closed descriptor, so this records whether the drain ran while the
    // descriptor was still open.
    drainedOpenDescriptor = ::fcntl(fd, F_GETFD) != -1;
    return ::tcdrain(fd);
}

TEST(SerialPortSend, WritesInPiecesReportsProgressAndDrainsBeforeClosing) {
    PseudoTerminal line;
    SerialSystemCalls calls;
    calls.write = recordingWrite;
    calls.tcdrain = recordingDrain;
    writeSizes.clear();
    drains = 0;
    const Bytes job = patternBytes(10000);
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    {
        SerialPortTransport channel(line.path(), 115200, calls);
        channel.send(job, [&](std::size_t written, std::size_t total) {
            progress.emplace_back(written, total);
        });
        // Send itself does not drain; only close does.
        EXPECT_EQ(drains, 0);
        channel.close();
        EXPECT_EQ(drains, 1);
        EXPECT_TRUE(drainedOpenDescriptor) << "drained before the descriptor closed";
        // A second close does nothing, so the drain count stays at one.
        channel.close();
        EXPECT_EQ(drains, 1);
    }
    // The bytes wait in the pty until read here, after the channel has been destroyed.
    EXPECT_TRUE(readUpTo(line.master(), job.size()) == job);
    for (std::size_t size : writeSizes) {
        // Every single write asks for at most 4096 bytes, so a 10000-byte job takes at least three
        // writes.
        EXPECT_LE(size, 4096u);
    }
    ASSERT_FALSE(progress.empty());
    // The last progress report gives the full size as both written and total.
    EXPECT_EQ(progress.back(), std::make_pair(job.size(), job.size()));

    // After a failed send the line takes nothing: closing does not wait for it.
    calls.write = writeFailingWithEIO;
    drains = 0;
    SerialPortTransport failing(line.path(), 115200, calls);
    EXPECT_TRUE(errorOf([&] { failing.send({1}); }).has_value());
    failing.close();
    EXPECT_EQ(drains, 0);
}

TEST(SerialPortSend, EmptyJobTouchesNothingAndClosedChannelRefusesFirst) {
    PseudoTerminal line;
    SerialPortTransport channel(line.path(), 115200);
    channel.send({});
    EXPECT_TRUE(nothingArrives(line.master()));

    channel.close();
    // Closing twice must not throw.
    channel.close();
    // An empty job is refused as well, which shows the closed state is checked before the channel
    // decides there is nothing to send.
    for (const Bytes& job : {Bytes{}, Bytes{0x12, 0x54}}) {
        const auto error = errorOf([&] { channel.send(job); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), PrinterError::Kind::notConnected);
    }
    // Reading on a closed channel is refused with the same kind.
    const auto readError = errorOf([&] { channel.readAvailable(); });
    ASSERT_TRUE(readError.has_value());
    EXPECT_EQ(readError->kind(), PrinterError::Kind::notConnected);
}

TEST(SerialPortSend, DestroyingTheChannelReleasesTheDescriptor) {
    PseudoTerminal line;
    const std::size_t before = openDescriptorCount();
    {
        SerialPortTransport channel(line.path(), 115200);
        // An open channel holds exactly one more descriptor than before.
        EXPECT_EQ(openDescriptorCount(), before + 1);
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

// ---------------------------------------------------------------------------------------------
// Reading

TEST(SerialPortRead, QuietLineGivesNothing) {
    PseudoTerminal line;
    SerialPortTransport channel(line.path(), 115200);
    // With nothing sent, the read returns empty rather than waiting or failing.
    EXPECT_TRUE(channel.readAvailable().empty());
}

std::size_t largestReadRequest = 0;
ssize_t recordingRead(int fd, void* data, size_t size) {
    // Keeps the largest size ever requested, which is the cap the channel puts on a single read.
    largestReadRequest = std::max(largestReadRequest, size);
    return ::read(fd, data, size);
}

// A pty's line discipline holds at most 4095 bytes, so a full 4096-byte read cannot be shown
// here; the recorded request shows the cap, the line shows that the rest waits for a later call.
TEST(SerialPortRead, EachCallReadsOnceAndAtMost4096Bytes) {
    PseudoTerminal line;
    SerialSystemCalls calls;
    calls.read = recordingRead;
    largestReadRequest = 0;
    SerialPortTransport channel(line.path(), 115200, calls);
    const Bytes reply = patternBytes(5000);
    writeAll(line.master(), reply);
    // Let the line discipline take in what it can before the first read.
    for (int i = 0; i < 100; ++i) {
        int waiting = 0;
        if (::ioctl(line.slave(), FIONREAD, &waiting) == 0 && waiting >= 4095) {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    const Bytes first = channel.readAvailable();
    // The request shows the 4096-byte cap even though at most 4095 bytes can be waiting.
    EXPECT_EQ(largestReadRequest, 4096u);
    EXPECT_GE(first.size(), 4095u);
    EXPECT_LE(first.size(), 4096u);
    Bytes all = first;
    int callsNeeded = 1;
    // The remaining 905 or so bytes come from later calls; the limit of 10 calls keeps a broken
    // channel from looping for ever.
    while (all.size() < reply.size() && callsNeeded < 10) {
        const Bytes more = channel.readAvailable();
        ASSERT_FALSE(more.empty()) << "after " << all.size() << " bytes";
        all.insert(all.end(), more.begin(), more.end());
        ++callsNeeded;
    }
    EXPECT_GE(callsNeeded, 2);
    EXPECT_TRUE(all == reply);
    // Once everything is read, a further call gives nothing.
    EXPECT_TRUE(channel.readAvailable().empty());
}

TEST(SerialPortRead, HangUpAloneIsNotAnError) {
    PseudoTerminal line;
    SerialPortTransport channel(line.path(), 115200);
    // Closing the master hangs up the slave side; the channel treats that as no data rather than
    // an error.
    line.closeMaster();
    EXPECT_TRUE(channel.readAvailable().empty());
}

int failingPoll(pollfd*, nfds_t, int) {
    errno = ENOMEM;
    return -1;
}

ssize_t failingRead(int, void*, size_t) {
    errno = EIO;
    return -1;
}

TEST(SerialPortRead, FailingPollOrReadReportsTheSystemText) {
    PseudoTerminal line;
    SerialSystemCalls pollFails;
    pollFails.poll = failingPoll;
    SerialSystemCalls readFails;
    readFails.read = failingRead;
    const std::pair<const SerialSystemCalls*, int> cases[] = {{&pollFails, ENOMEM},
                                                              {&readFails, EIO}};
    for (const auto& [calls, expectedErrno] : cases) {
        SerialPortTransport channel(line.path(), 115200, *calls);
        // One waiting byte makes poll report data, so the read-failure case actually reaches the
        // read call.
        writeAll(line.master(), {0x06});
        const auto error = errorOf([&] { channel.readAvailable(); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), PrinterError::Kind::readFailed);
        EXPECT_EQ(error->message(), std::string("串口读取失败：") + std::strerror(expectedErrno));
        // The failure leaves the channel usable.
        EXPECT_NO_THROW(channel.send({0x10, 0x04, 0x01}));
    }
}

// ---------------------------------------------------------------------------------------------
// Port list

TEST(SerialPortList, KeepsSerialNamesWithRealPortsBehindThemSorted) {
    TemporaryDirectory dev;
    TemporaryDirectory sys;
    for (const char* name : {"cu.usbserial-1420", "cu.debug-console", "tty.usbserial-1420",
                             "ttyUSB1", "ttyUSB0", "ttyACM0", "ttyS0", "ttyS1", "ttyS2", "ttyAMA0",
                             "tty1", "ttyprintk", "null", "console"}) {
        // Only the names matter; each file gets one zero byte just so it exists.
        std::ofstream(dev.path() / name).put('\0');
    }
    // ttyS0 is a UART the kernel found; ttyS1 has no port type; ttyS2 has no device at all.
    auto uart = [&](const char* name, const char* type) {
        // A device folder together with a type file marks a port as present, in the layout
        // /sys/class/tty uses.
        fs::create_directories(sys.path() / name / "device");
        std::ofstream(sys.path() / name / "type") << type << '\n';
    };
    uart("ttyS0", "4");
    uart("ttyS1", "0");
    // ttyS2 has a folder in sys but no device entry beneath it.
    fs::create_directories(sys.path() / "ttyS2");
    uart("ttyAMA0", "32");

    // From the outcome, cu.* names, ttyUSB, ttyACM and ttyAMA0 are kept, while ttyS1 (type 0),
    // ttyS2 (no device) and tty.usbserial, tty1, ttyprintk, null and console are left out. The
    // paths start with /dev/ even though the files live in a temporary directory, and they come in
    // plain string order, so ttyACM0 sorts before ttyAMA0.
    const std::vector<std::string> expected = {"/dev/cu.debug-console",
                                               "/dev/cu.usbserial-1420",
                                               "/dev/ttyACM0",
                                               "/dev/ttyAMA0",
                                               "/dev/ttyS0",
                                               "/dev/ttyUSB0",
                                               "/dev/ttyUSB1"};
    EXPECT_EQ(SerialPortTransport::listPorts(dev.path().string(), sys.path().string()), expected);
}

TEST(SerialPortList, UnreadableDirectoryGivesNoPorts) {
    TemporaryDirectory dev;
    EXPECT_TRUE(
        SerialPortTransport::listPorts((dev.path() / "absent").string(), "/sys/class/tty").empty());
    // The real list only holds device paths, already sorted.
    const std::vector<std::string> ports = SerialPortTransport::listPorts();
    EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end()));
    for (const std::string& port : ports) {
        EXPECT_TRUE(port.starts_with("/dev/")) << port;
    }
}

// ---------------------------------------------------------------------------------------------
// The program over a pseudo-terminal

/// The program as a user runs it; the C locale keeps system error texts comparable with ours.
ProgramRun qz(const std::vector<std::string>& arguments) {
    // Setting both LANG and LC_ALL to C makes the program's strerror texts match the ones this
    // test builds with std::strerror.
    return runProgram(QZ_PRINTER_EXE, arguments, {{"LANG", "C"}, {"LC_ALL", "C"}});
}

Bytes bytesFromHexLine(const std::string& output) {
    // Only the first line is parsed; without a newline, find gives npos and the whole output is
    // used.
    return DataUtils::hex(output.substr(0, output.find('\n')));
}

TEST(SerialPortProgram, ReadSerialPrintsWhatThePrinterSent) {
    PseudoTerminal line;
    // Packet mode tells us when the program has flushed the line, so the reply is sent after
    // the flush and within the program's half-second wait.
    int on = 1;
    // In packet mode every read on the master starts with a status byte, and TIOCPKT_FLUSHREAD in
    // it tells that the slave's input was flushed.
    ASSERT_EQ(::ioctl(line.master(), TIOCPKT, &on), 0);
    const Bytes reply = {0x12, 0x00, 0xFF, 0x0A, 0x41};
    std::thread printer([&] {
        std::uint8_t packet[512];
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd wait{line.master(), POLLIN, 0};
            if (::poll(&wait, 1, 100) <= 0) {
                continue;
            }
            const ssize_t n = ::read(line.master(), packet, sizeof packet);
            // Sending the reply only after the flush keeps the program's flush from discarding it.
            if (n > 0 && (packet[0] & TIOCPKT_FLUSHREAD) != 0) {
                writeAll(line.master(), reply);
                return;
            }
        }
    });
    const ProgramRun result =
        qz({"read-serial", "--port", line.path(), "--baud", "9600", "--transport", "usb"});
    printer.join();
    EXPECT_EQ(result.status, 0) << result.err;
    // The program prints the received bytes as uppercase hex pairs separated by spaces, then a
    // newline.
    EXPECT_EQ(result.out, "12 00 FF 0A 41\n");
    EXPECT_EQ(result.err, "");
}

TEST(SerialPortProgram, ReadSerialOnAQuietLinePrintsAnEmptyLine) {
    PseudoTerminal line;
    const ProgramRun result = qz({"read-serial", "--port", line.path()});
    EXPECT_EQ(result.status, 0) << result.err;
    // A read that receives nothing still prints a line, just an empty one.
    EXPECT_EQ(result.out, "\n");
}

TEST(SerialPortProgram, SendTextDeliversExactlyTheEmittedBytes) {
    PseudoTerminal line;
    TemporaryDirectory directory;
    // A device path and a text full of shell syntax reach the program as they are.
    const fs::path port = directory.path() / "cu.usb serial \"1\" 'x';$(touch pwned)-中";
    // The link lets the channel open the pty through a name full of spaces, quotes and shell
    // syntax.
    fs::create_symlink(line.path(), port);
    const std::string text = "-n 价格 $(touch pwned) `id`; \"q\" 'r' | > x";

    for (const std::vector<std::string>& job :
         {std::vector<std::string>{"--text", text},
          std::vector<std::string>{"--text", text, "--receipt", "false"},
          std::vector<std::string>{"--text", "Label", "--label", "true"}}) {
        std::vector<std::string> emitArguments{"emit-text"};
        emitArguments.insert(emitArguments.end(), job.begin(), job.end());
        const ProgramRun emitted = qz(emitArguments);
        ASSERT_EQ(emitted.status, 0) << emitted.err;
        // emit-text prints the bytes a job would produce as one hex line; send-text must deliver
        // exactly those bytes.
        const Bytes expected = bytesFromHexLine(emitted.out);
        ASSERT_FALSE(expected.empty());

        std::vector<std::string> sendArguments{"send-text", "--transport", "serial", "--port",
                                               port.string()};
        sendArguments.insert(sendArguments.end(), job.begin(), job.end());
        Bytes received;
        // The printer thread reads exactly the expected count, and the quiet check after it
        // catches any extra bytes.
        std::thread printer([&] { received = readUpTo(line.master(), expected.size()); });
        const ProgramRun sent = qz(sendArguments);
        printer.join();
        EXPECT_EQ(sent.status, 0) << sent.err;
        EXPECT_EQ(sent.out, "打印数据已提交\n");
        EXPECT_TRUE(received == expected) << DataUtils::hexString(received);
        EXPECT_TRUE(nothingArrives(line.master()));
    }
    // The touch command inside the port name and the text would create this file only if an
    // argument were run by a shell.
    EXPECT_FALSE(fs::exists(directory.path() / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST(SerialPortProgram, ChannelFailuresEndWithTheErrorLineAndStatusOne) {
    PseudoTerminal line;
    TemporaryDirectory directory;
    // The missing path carries shell syntax as well, and it must appear in the error line
    // unchanged.
    const std::string missing = (directory.path() / "cu.gone; rm -rf \"$HOME\"").string();
    struct Case {
        std::vector<std::string> arguments;
        std::string errorLine;
    };
    const Case cases[] = {
        {{"self-test", "--transport", "serial", "--port", missing},
         "错误：无法打开串口 " + missing + "：" + std::strerror(ENOENT) + "\n"},
        {{"read-serial", "--port", missing},
         "错误：无法打开串口 " + missing + "：" + std::strerror(ENOENT) + "\n"},
        {{"send-hex", "--hex", "12 54", "--transport", "serial", "--port", line.path(), "--baud",
          "14400"},
         "错误：macOS 串口通道不支持波特率 14400\n"},
        {{"read-serial", "--port", line.path(), "--baud", "fast"}, "错误：--baud 必须是整数\n"},
    };
    for (const Case& c : cases) {
        const ProgramRun result = qz(c.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.errorLine);
    }
    // None of the refused runs on the real line sent a byte.
    EXPECT_TRUE(nothingArrives(line.master()));
}

TEST(SerialPortProgram, SelfTestAndHexArriveUnchanged) {
    PseudoTerminal line;
    const std::pair<std::vector<std::string>, Bytes> cases[] = {
        {{"self-test", "--transport", "serial", "--port", line.path()}, {0x12, 0x54}},
        {{"send-hex", "--hex", "1b 40, 00-ff", "--transport", "serial", "--port", line.path()},
         {0x1B, 0x40, 0x00, 0xFF}},
    };
    for (const auto& [arguments, expected] : cases) {
        Bytes received;
        std::thread printer([&] { received = readUpTo(line.master(), expected.size()); });
        const ProgramRun result = qz(arguments);
        printer.join();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(received == expected) << DataUtils::hexString(received);
    }
}

// Two programs on one port: while a job is under way, any other program that would open the
// port (a job of its own, a read of replies, a status request) is refused at once, before it
// touches the line, and the job arrives whole and alone.
TEST(SerialPortProgram, ASecondProgramIsRefusedWhileAJobHoldsThePort) {
    PtyTestPrinter printer;
    // With the printer not reading, the 300000-byte job cannot finish, so the first program keeps
    // the port while the others try it.
    printer.stopTaking(); // the line fills up: the job stays under way
    std::string text;
    for (int line = 0; text.size() < 300000; ++line) {
        text += "order " + std::to_string(line) + " 价格 12.50\n";
    }
    const std::vector<std::string> job = {"--text", "-", "--receipt", "false"};
    std::vector<std::string> sending = {"send-text", "--transport", "serial", "--port",
                                        printer.path()};
    sending.insert(sending.end(), job.begin(), job.end());
    auto first = std::async(std::launch::async, [&] {
        // The text goes in on standard input because the job passes "-" to --text.
        return runProgram(QZ_PRINTER_EXE, sending, {}, Bytes(text.begin(), text.end()));
    });
    // The lock name is the device path without its first five characters, /dev/, with remaining
    // slashes turned into underscores, so /dev/pts/3 gives /var/lock/LCK..pts_3.
    std::string lockFile = printer.path().substr(5);
    std::replace(lockFile.begin(), lockFile.end(), '/', '_');
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The lock file appearing shows the first program has opened the port; the 30 s limit keeps a
    // failed start from hanging the test.
    while (!fs::exists("/var/lock/LCK.." + lockFile) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(100ms); // the job is being written

    // The holder's process number changes from run to run, so it is matched as any run of digits.
    const std::regex busy("^错误：串口 " + printer.path() +
                          " 正忙：另一个程序（进程 [0-9]+）正在使用它\n$");
    for (const std::vector<std::string>& other :
         {std::vector<std::string>{"send-hex", "--hex", "1B 40 12 54", "--transport", "serial",
                                   "--port", printer.path()},
          std::vector<std::string>{"read-serial", "--port", printer.path()},
          std::vector<std::string>{"status", "--transport", "serial", "--port", printer.path()}}) {
        const ProgramRun refused = qz(other);
        EXPECT_EQ(refused.status, 1) << other[0];
        EXPECT_EQ(refused.out, "");
        EXPECT_TRUE(std::regex_search(refused.err, busy)) << refused.err;
    }

    // Once the printer reads again the first job can finish, and get waits for it.
    printer.resumeTaking();
    const ProgramRun done = first.get();
    EXPECT_EQ(done.status, 0) << done.err;
    std::vector<std::string> emitting = {"emit-text", "--output", "-"};
    emitting.insert(emitting.end(), job.begin(), job.end());
    const ProgramRun emitted =
        runProgram(QZ_PRINTER_EXE, emitting, {}, Bytes(text.begin(), text.end()));
    const Bytes expected(emitted.out.begin(), emitted.out.end());
    const Bytes received = printer.received();
    EXPECT_EQ(received.size(), expected.size());
    // Equal bytes show that no refused program wrote anything into the line during the job.
    EXPECT_TRUE(received == expected) << "the job arrived whole and alone";
    EXPECT_FALSE(fs::exists("/var/lock/LCK.." + lockFile)) << "the lock file is given back";
}

// The UUCP convention: a lock file names the process holding the port. A living holder refuses
// the port before it is touched; a file left behind by a process that is gone is taken over;
// without the folder the device lock alone holds the port.
TEST(SerialPortLocks, LockFilesFollowTheUUCPConvention) {
    PseudoTerminal line;
    TemporaryDirectory folder;
    // Same naming rule as the program test: drop /dev/ and replace the remaining slashes with
    // underscores.
    std::string name = line.path().substr(5);
    std::replace(name.begin(), name.end(), '/', '_');
    const fs::path lockFile = folder.path() / ("LCK.." + name);
    const SerialSystemCalls calls;
    const auto open = [&](const std::string& directory) {
        // The last argument is the lock folder, so each call can point the channel at a different
        // folder.
        return std::make_unique<SerialPortTransport>(
            line.path(), 115200, calls, PrinterTransport::defaultStallLimit, directory);
    };

    // The pid is right-aligned in ten characters followed by a newline.
    std::ofstream(lockFile) << "         1\n"; // init never ends
    // The busy check happens before the channel touches the port, and the result is discarded; had
    // the open succeeded, its channel would be destroyed here.
    const auto busy = errorOf([&] { open(folder.path().string()); });
    ASSERT_TRUE(busy.has_value());
    EXPECT_EQ(busy->kind(), PrinterError::Kind::openFailed);
    EXPECT_EQ(busy->message(), "串口 " + line.path() + " 正忙：另一个程序（进程 1）正在使用它");

    std::ofstream(lockFile) << "2147483646\n"; // no such process
    {
        const auto channel = open(folder.path().string());
        std::ifstream held(lockFile);
        std::string content((std::istreambuf_iterator<char>(held)), {});
        // The channel writes its own pid in the same layout; for pid 4321 that is six spaces, 4321
        // and a newline.
        EXPECT_EQ(content, std::string(10 - std::to_string(::getpid()).size(), ' ') +
                               std::to_string(::getpid()) + "\n");
        channel->close();
        EXPECT_FALSE(fs::exists(lockFile)) << "given back on close";
    }
    // A lock folder that does not exist does not stop the open.
    EXPECT_NO_THROW(open((folder.path() / "missing").string()));
}

} // namespace
