// qz-printer virtual as a sender meets it: the built program on a loopback port or a
// pseudo-terminal, with this program's own sending commands and with plain clients, its job
// files read back by the preview and by zbar.

#include "NormalPrint.h"
#include "PreviewTestSupport.h"
#include "PrintJobs.h"
#include "PrinterStatus.h"
#include "ProgramRun.h"
#include "TemporaryDirectory.h"

#include <QImage>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

[[maybe_unused]] const unsigned watchdog = ::alarm(600);

ProgramRun qz(const Args& arguments) {
    return runProgram(QZ_PRINTER_EXE, arguments);
}

Bytes readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

std::string readText(const fs::path& path) {
    const Bytes bytes = readFile(path);
    return {bytes.begin(), bytes.end()};
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

/// The line of standard output for a job, without what varies: "任务 0001：".
std::string jobLine(int number) {
    char text[32];
    std::snprintf(text, sizeof text, "任务 %04d：", number);
    return text;
}

/// A sender that is no program of ours: a plain TCP socket to "tcp:HOST:PORT", or the terminal
/// of "serial:PATH" opened as a device.
class PlainSender {
public:
    explicit PlainSender(const std::string& address) {
        if (address.starts_with("serial:")) {
            fd_ = ::open(address.substr(7).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        } else {
            const std::string where = address.substr(4);
            const std::size_t colon = where.rfind(':');
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<std::uint16_t>(std::stoi(where.substr(colon + 1))));
            ::inet_pton(AF_INET, where.substr(0, colon).c_str(), &to.sin_addr);
            fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
                ::close(fd_);
                fd_ = -1;
            }
        }
        EXPECT_GE(fd_, 0) << address;
    }
    ~PlainSender() { close(); }
    PlainSender(const PlainSender&) = delete;
    PlainSender& operator=(const PlainSender&) = delete;

    /// Writes everything, waiting as long as the printer makes it wait; whether it all went.
    bool send(const Bytes& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t count = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(count);
        }
        return true;
    }
    /// The next byte the printer sends within 10 s.
    std::optional<std::uint8_t> reply() {
        pollfd ready{fd_, POLLIN, 0};
        std::uint8_t byte = 0;
        if (::poll(&ready, 1, 10000) <= 0 || ::read(fd_, &byte, 1) != 1) {
            return std::nullopt;
        }
        return byte;
    }
    /// Whether the printer ended the connection within `seconds`.
    bool endedWithin(int seconds) {
        pollfd ready{fd_, POLLIN, 0};
        std::uint8_t byte = 0;
        return ::poll(&ready, 1, seconds * 1000) > 0 && ::read(fd_, &byte, 1) == 0;
    }
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

/// The four requests and the replies a printer in `conditions` gives, read on the way.
Bytes askAllFour(PlainSender& sender) {
    Bytes replies;
    for (int n = 1; n <= 4; ++n) {
        EXPECT_TRUE(sender.send(PrinterStatus::request(n)));
        if (const std::optional<std::uint8_t> reply = sender.reply()) {
            replies.push_back(*reply);
        }
    }
    return replies;
}

/// The virtual printer on a line of its own ("127.0.0.1:0" for a free port, or "pty"), its jobs
/// in a fresh folder.
class VirtualPrinter {
public:
    explicit VirtualPrinter(const std::string& listen, const Args& more = {}) {
        Args arguments = {"virtual", "--listen", listen, "--output", folder().string()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        program_.emplace(QZ_PRINTER_EXE, arguments);
        const std::optional<std::string> ready = program_->waitForLine("虚拟打印机已就绪：");
        if (!ready) {
            ADD_FAILURE() << "not ready: " << program_->err();
            return;
        }
        const std::size_t start = ready->find("（--to ") + std::string("（--to ").size();
        address_ = ready->substr(start, ready->find("）", start) - start);
    }

    RunningProgram& program() { return *program_; }
    /// Where senders reach it, as --to takes it: "tcp:127.0.0.1:41234" or "serial:/dev/pts/3".
    const std::string& address() const { return address_; }
    fs::path folder() const { return directory_.path() / "jobs"; }
    fs::path file(int number, const char* extension) const {
        char name[32];
        std::snprintf(name, sizeof name, "job-%04d.%s", number, extension);
        return folder() / name;
    }
    void setState(const std::string& word) { writeText(folder() / "status", word + "\n"); }
    /// The line job `number` got on standard output; an empty line when none came in time.
    std::string waitForJob(int number, std::chrono::seconds timeout = std::chrono::seconds(60)) {
        return program_->waitForLine(jobLine(number), timeout).value_or("");
    }
    /// How many job files the folder holds.
    std::size_t jobFiles() const {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(folder())) {
            count += entry.path().filename().string().starts_with("job-") ? 1 : 0;
        }
        return count;
    }

private:
    TemporaryDirectory directory_;
    std::optional<RunningProgram> program_;
    std::string address_;
};

/// What the preview prints and draws for the bytes of a job file.
struct PreviewOf {
    QImage paper;
    std::string findings;
};

PreviewOf previewOf(const fs::path& job, int paperWidth = 384) {
    const fs::path png = job.parent_path() / "preview-check.png";
    const ProgramRun run = qz({"preview", "--input", job.string(), "--paper-width",
                               std::to_string(paperWidth), "--output", png.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    PreviewOf preview{QImage(QString::fromStdString(png.string())), run.err};
    fs::remove(png);
    return preview;
}

QImage paperOf(const fs::path& png) {
    return QImage(QString::fromStdString(png.string()));
}

/// Both lines a virtual printer offers, for the tests that hold for both.
class VirtualPrinterLine : public ::testing::TestWithParam<std::string> {
protected:
    static std::string listen() { return GetParam() == "Tcp" ? "127.0.0.1:0" : "pty"; }
};

INSTANTIATE_TEST_SUITE_P(Lines, VirtualPrinterLine, ::testing::Values("Tcp", "Terminal"),
                         [](const auto& parameter) { return parameter.param; });

// Each kind of job lands byte for byte, from this program's sending commands and from a plain
// client alike: its paper as the preview draws it (so with the preview's bounds), its findings
// as the preview lists them, and its barcodes and QR codes read back by zbar.
TEST_P(VirtualPrinterLine, JobsLandAsThePreviewDrawsThemFromAnySender) {
    VirtualPrinter printer(listen());
    ASSERT_FALSE(printer.address().empty());
    // A picture of a QR code, drawn by the preview from a job of its own.
    const fs::path picture = printer.folder().parent_path() / "qr.png";
    ASSERT_TRUE(PreviewTestSupport::render(NormalPrint::printQR("picture job", 6, 2, 1))
                    .image.save(QString::fromStdString(picture.string())));
    struct Case {
        const char* name;
        Args options; // the job's options, for send-text or send-image and for emit-*
        bool image;
        std::vector<std::pair<std::string, std::string>> codes; // symbology, what it reads
    };
    const std::vector<Case> cases = {
        {"receipt", {"--text", "Virtual printer 1"}, false, {{"qrcode", "Virtual printer 1"}}},
        {"label", {"--label", "true", "--text", "标签 2"}, false, {}},
        {"CPCL label",
         {"--cpcl", "true", "--text", "ABC-123"},
         false,
         {{"qrcode", "ABC-123"}, {"code128", std::string(PrinterPresets::sampleBarcode)}}},
        {"picture", {"--file", picture.string()}, true, {{"qrcode", "picture job"}}},
    };
    int number = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const fs::path emitted = printer.folder().parent_path() / "emitted.bin";
        Args emit = {row.image ? "emit-image" : "emit-text", "--output", emitted.string()};
        emit.insert(emit.end(), row.options.begin(), row.options.end());
        ASSERT_EQ(qz(emit).status, 0);
        const Bytes bytes = readFile(emitted);

        Args send = {row.image ? "send-image" : "send-text", "--to", printer.address()};
        send.insert(send.end(), row.options.begin(), row.options.end());
        const ProgramRun sent = qz(send);
        ASSERT_EQ(sent.status, 0) << sent.err;
        const int bySendingCommand = ++number;
        const std::string line = printer.waitForJob(bySendingCommand);
        ASSERT_FALSE(line.empty()) << printer.program().err();
        {
            PlainSender plain(printer.address());
            ASSERT_TRUE(plain.send(bytes));
        }
        const int byPlainClient = ++number;
        ASSERT_FALSE(printer.waitForJob(byPlainClient).empty()) << printer.program().err();

        const PreviewOf preview = previewOf(printer.file(bySendingCommand, "bin"));
        for (const int job : {bySendingCommand, byPlainClient}) {
            EXPECT_EQ(readFile(printer.file(job, "bin")), bytes) << job;
            const QImage paper = paperOf(printer.file(job, "png"));
            EXPECT_EQ(paper.convertToFormat(QImage::Format_RGB32),
                      preview.paper.convertToFormat(QImage::Format_RGB32))
                << job;
            EXPECT_EQ(readText(printer.file(job, "txt")), preview.findings) << job;
        }
        // The same paper either way: its codes are read once.
        for (const auto& [symbology, text] : row.codes) {
            EXPECT_EQ(PreviewTestSupport::zbarDecode(preview.paper, symbology), text) << symbology;
        }
        if (bySendingCommand ==
            1) { // the receipt's one finding: its barcode is wider than the paper
            EXPECT_EQ(line, "任务 0001：" + std::to_string(bytes.size()) +
                                " 字节，384 × 484 点（48.0 × 60.6 毫米），未识别 1 处");
        }
    }
}

// A client that is no program of ours asks the status in pieces split anywhere, gets each reply
// at once, and every byte it sent (the requests too) is its job; bytes that mean nothing to a
// printer do not stop it from taking the next job.
TEST_P(VirtualPrinterLine, APlainClientGetsItsRepliesAndKeepsEveryByte) {
    VirtualPrinter printer(listen(), {"--paper-width", "576"});
    Bytes noise(4 * 1024);
    std::mt19937 random(22);
    for (std::uint8_t& byte : noise) {
        byte = static_cast<std::uint8_t>(random());
    }
    const Bytes label = PrintJobs::textJob(PrintJobs::TextJobKind::label, "Plain client");
    {
        PlainSender sender(printer.address());
        ASSERT_TRUE(sender.send({0x10}));
        ASSERT_TRUE(sender.send({0x04, 0x01, 0x10, 0x04}));
        EXPECT_EQ(sender.reply(), 0x12);
        ASSERT_TRUE(sender.send({0x02, 0x10, 0x04, 0x03, 0x10}));
        ASSERT_TRUE(sender.send({0x04, 0x04}));
        EXPECT_EQ(sender.reply(), 0x12);
        EXPECT_EQ(sender.reply(), 0x12);
        EXPECT_EQ(sender.reply(), 0x12);
        ASSERT_TRUE(sender.send(label));
        ASSERT_TRUE(sender.send(noise));
    }
    const std::string line = printer.waitForJob(1);
    EXPECT_NE(line.find("，回答状态查询 "), std::string::npos) << line;
    Bytes sent = {0x10, 0x04, 0x01, 0x10, 0x04, 0x02, 0x10, 0x04, 0x03, 0x10, 0x04, 0x04};
    sent.insert(sent.end(), label.begin(), label.end());
    sent.insert(sent.end(), noise.begin(), noise.end());
    EXPECT_EQ(readFile(printer.file(1, "bin")), sent);
    EXPECT_EQ(paperOf(printer.file(1, "png")).width(), 576);

    {
        PlainSender sender(printer.address());
        ASSERT_TRUE(sender.send(label));
    }
    EXPECT_NE(printer.waitForJob(2), "");
    EXPECT_EQ(readFile(printer.file(2, "bin")), label);
}

// Two clients at once are served one after the other, as a printer serves them: the second
// waits until the first has ended its connection, and the jobs never mix.
TEST(VirtualCommand, ClientsAtOnceAreServedOneAfterTheOther) {
    VirtualPrinter printer("127.0.0.1:0");
    const Bytes firstPart = {'A', '1', '\n'};
    const Bytes secondPart = {'A', '2', '\n'};
    const Bytes other = {'B', '\n'};
    PlainSender first(printer.address());
    ASSERT_TRUE(first.send(firstPart));
    ASSERT_TRUE(first.send(PrinterStatus::request(1)));
    ASSERT_TRUE(first.reply()); // the first is being served
    {
        PlainSender second(printer.address());
        ASSERT_TRUE(second.send(other));
    }
    ASSERT_TRUE(first.send(secondPart));
    first.close();
    EXPECT_NE(printer.waitForJob(2), "");
    Bytes firstJob = firstPart;
    for (const Bytes& part : {PrinterStatus::request(1), secondPart}) {
        firstJob.insert(firstJob.end(), part.begin(), part.end());
    }
    EXPECT_EQ(readFile(printer.file(1, "bin")), firstJob);
    EXPECT_EQ(readFile(printer.file(2, "bin")), other);
}

// `status` against the virtual printer reports each state it is put in, with the exit code a
// real printer in that state gets; asking makes no job.
TEST_P(VirtualPrinterLine, StatusReportsEachStateAndItsExitCode) {
    VirtualPrinter printer(listen(), {"--status", "paper-near-end"});
    struct Case {
        const char* state;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {"paper-near-end", "纸将尽\n", 0},
        {"ready", "就绪\n", 0},
        {"paper-out", "离线\n纸将尽\n缺纸\n", 2},
        {"cover-open", "离线\n开盖\n", 2},
        {"offline", "离线\n", 2},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.state);
        if (std::string(row.state) != "paper-near-end") { // the state it was started in
            printer.setState(row.state);
        }
        const ProgramRun run = qz({"status", "--to", printer.address()});
        EXPECT_EQ(run.status, row.status) << run.err;
        EXPECT_EQ(run.out, row.out);
    }
    // A word that is no state leaves the state as it was, and says so once.
    printer.setState("sleepy");
    EXPECT_EQ(qz({"status", "--to", printer.address()}).out, "离线\n");
    EXPECT_TRUE(printer.program().waitForErrorLine("中的状态无效"));
    EXPECT_EQ(printer.jobFiles(), 0u);
}

// Out of paper, the printer still answers but takes no job: the job waits, whole, until the
// state returns to ready.
TEST_P(VirtualPrinterLine, PaperOutHoldsAJobUntilReadyWithEveryByteKept) {
    VirtualPrinter printer(listen());
    printer.setState("paper-out");
    PlainSender sender(printer.address());
    EXPECT_EQ(askAllFour(sender), (Bytes{0x1A, 0x32, 0x12, 0x7E}));
    // More than the terminal's buffers hold, so a sender there waits too; mostly line feeds,
    // which are quick to draw.
    Bytes job(256 * 1024, '\n');
    for (std::size_t i = 0; i < job.size(); i += 997) {
        job[i] = static_cast<std::uint8_t>('A' + i % 26);
    }
    bool sentAll = false;
    std::thread sending([&] {
        sentAll = sender.send(job);
        sender.close();
    });
    EXPECT_TRUE(printer.program().waitForErrorLine("任务 0001 暂停接收：离线、纸将尽、缺纸"));
    EXPECT_FALSE(fs::exists(printer.file(1, "bin")));
    printer.setState("ready");
    EXPECT_TRUE(printer.program().waitForErrorLine("任务 0001 继续接收"));
    sending.join();
    EXPECT_TRUE(sentAll);
    EXPECT_NE(printer.waitForJob(1), "");
    Bytes expected = {0x10, 0x04, 0x01, 0x10, 0x04, 0x02, 0x10, 0x04, 0x03, 0x10, 0x04, 0x04};
    expected.insert(expected.end(), job.begin(), job.end());
    EXPECT_TRUE(readFile(printer.file(1, "bin")) == expected);
}

// A sender that goes quiet ends its job after the idle limit; on TCP one that never sends
// anything is dropped without a job.
TEST_P(VirtualPrinterLine, AQuietSenderIsEndedAfterTheIdleLimit) {
    VirtualPrinter printer(listen(), {"--idle-limit", "1"});
    if (GetParam() == "Tcp") {
        PlainSender silent(printer.address());
        EXPECT_TRUE(silent.endedWithin(30));
        EXPECT_TRUE(printer.program().waitForErrorLine("连接 1 秒没有发送数据，已断开"));
    }
    PlainSender quiet(printer.address());
    ASSERT_TRUE(quiet.send({'a', 'b', 'c', '\n'}));
    const std::string line = printer.waitForJob(1);
    EXPECT_NE(line.find("4 字节，384 × 30 点（48.0 × 3.8 毫米），未识别 0 处，1 秒没有数据后结束"),
              std::string::npos)
        << line;
    EXPECT_EQ(readText(printer.file(1, "txt")), "偏移 4：1 秒没有数据，任务在此结束\n");
    EXPECT_EQ(printer.jobFiles(), 3u);
}

// SIGINT and SIGTERM finish the job in progress and end with 0; a second one, or one while the
// job waits for paper, ends the job where it is, kept and flagged.
TEST(VirtualCommand, StopSignalsFinishTheJobInProgressAndExitZero) {
    const Bytes first = {'f', 'i', 'r', 's', 't', '\n'};
    const Bytes rest = {'r', 'e', 's', 't', '\n'};
    struct Case {
        const char* name;
        int signal;
        bool held;
        int signals;
        std::string line; // of the one job; empty for none
    };
    const Case cases[] = {
        {"idle", SIGINT, false, 1, ""},
        {"mid-job", SIGTERM, false, 1,
         "任务 0001：19 字节，384 × 112 点（48.0 × 14.0 毫米），未识别 0 处，回答状态查询 1 次\n"},
        {"twice mid-job", SIGINT, false, 2,
         "任务 0001：9 字节，384 × 52 点（48.0 × 6.5 毫米），未识别 0 处，回答状态查询 1 次，"
         "虚拟打印机停止时尚未接收完\n"},
        {"held", SIGTERM, true, 1,
         "任务 0001：10 字节，384 × 76 点（48.0 × 9.5 毫米），未识别 1 处，回答状态查询 1 次，"
         "虚拟打印机停止时尚未接收完\n"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        VirtualPrinter printer("127.0.0.1:0");
        std::optional<PlainSender> sender;
        if (!row.line.empty()) {
            sender.emplace(printer.address());
            // The reply says the printer has taken everything before the request.
            ASSERT_TRUE(sender->send(first));
            ASSERT_TRUE(sender->send(PrinterStatus::request(1)));
            ASSERT_TRUE(sender->reply());
            if (row.held) {
                printer.setState("offline");
                ASSERT_TRUE(sender->send({'x'}));
                ASSERT_TRUE(printer.program().waitForErrorLine("暂停接收"));
            }
        }
        // Signals that wait together count once: the second goes once the first was seen.
        printer.program().signal(row.signal);
        if (row.signals == 2) {
            ASSERT_TRUE(printer.program().waitForErrorLine("正在停止：任务 0001 接收完后退出"));
            printer.program().signal(row.signal);
        }
        if (sender && !row.held && row.signals == 1) {
            ASSERT_TRUE(sender->send(rest));
            ASSERT_TRUE(sender->send(rest));
            sender->close();
        }
        const ProgramRun run = printer.program().finish();
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = splitLines(run.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), row.line.empty() ? "虚拟打印机已停止：共 0 个任务"
                                                 : "虚拟打印机已停止：共 1 个任务");
        if (!row.line.empty()) {
            EXPECT_NE(run.out.find(row.line), std::string::npos) << run.out;
        }
    }
}

// A job past the preview's 64 MiB input cap is kept up to the cap and flagged, the rest taken
// and counted; the printer goes on to the next job.
TEST(VirtualCommand, AJobPastTheInputCapIsCutThereAndFlagged) {
    VirtualPrinter printer("127.0.0.1:0");
    constexpr std::size_t cap = std::size_t{64} * 1024 * 1024;
    {
        PlainSender sender(printer.address());
        const Bytes lines(1024 * 1024, '\n');
        for (std::size_t sent = 0; sent < cap; sent += lines.size()) {
            ASSERT_TRUE(sender.send(lines));
        }
        ASSERT_TRUE(sender.send(Bytes(1000, '\n')));
    }
    const std::string line = printer.waitForJob(1, std::chrono::seconds(300));
    EXPECT_NE(line.find("任务 0001：67109864 字节，"), std::string::npos) << line;
    EXPECT_NE(line.find("，超过 64 MiB 的 1000 字节未保存"), std::string::npos) << line;
    EXPECT_EQ(fs::file_size(printer.file(1, "bin")), cap);
    const std::string findings = readText(printer.file(1, "txt"));
    EXPECT_TRUE(
        findings.ends_with("偏移 67108864：任务超过 64 MiB，其后 1000 字节未保存，也未绘制\n"))
        << findings;
    {
        PlainSender sender(printer.address());
        ASSERT_TRUE(sender.send({'n', 'e', 'x', 't', '\n'}));
    }
    EXPECT_NE(printer.waitForJob(2), "");
}

/// The open descriptors of a process.
std::size_t descriptorsOf(pid_t pid) {
    const fs::path folder = "/proc/" + std::to_string(pid) + "/fd";
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

/// The resident memory of a process in MiB (VmRSS).
double residentMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

// A hundred jobs one after another leave no descriptor open and no memory taken: each job's
// connection, paper and files are let go before the next.
TEST(VirtualCommand, AHundredJobsBackToBackLeaveNoDescriptorsOrMemoryBehind) {
    VirtualPrinter printer("127.0.0.1:0");
    const Bytes receipt = PrintJobs::textJob(PrintJobs::TextJobKind::receipt, "Job after job");
    const auto sendJobs = [&](int from, int count) {
        for (int number = from; number < from + count; ++number) {
            {
                PlainSender sender(printer.address());
                ASSERT_TRUE(sender.send(receipt));
            }
            ASSERT_NE(printer.waitForJob(number), "") << number;
        }
    };
    // The fonts and caches the first jobs fill stay for the run: measure after them.
    sendJobs(1, 10);
    const pid_t pid = printer.program().pid();
    const std::size_t descriptors = descriptorsOf(pid);
    const double resident = residentMiB(pid);
    sendJobs(11, 100);
    EXPECT_EQ(descriptorsOf(pid), descriptors);
    const double grown = residentMiB(pid) - resident;
    std::printf("descriptors %zu before and after; resident %.1f MiB, %+.2f MiB after 100 jobs\n",
                descriptors, resident, grown);
    // A sanitizer keeps freed memory in quarantine, so the figure means something only in a
    // plain build.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(grown, 4.0);
#endif
}

// Jobs go on from the highest number already in the folder, so a printer started again never
// writes over the jobs of an earlier run.
TEST(VirtualCommand, NumbersGoOnFromTheJobsAlreadyInTheFolder) {
    TemporaryDirectory directory;
    writeText(directory.path() / "job-0041.png", "");
    writeText(directory.path() / "job-9.txt", "");
    RunningProgram program(QZ_PRINTER_EXE, {"virtual", "--listen", "127.0.0.1:0", "--output",
                                            directory.path().string()});
    const std::optional<std::string> ready = program.waitForLine("虚拟打印机已就绪：");
    ASSERT_TRUE(ready);
    const std::size_t start = ready->find("tcp:");
    {
        PlainSender sender(ready->substr(start, ready->find("）", start) - start));
        ASSERT_TRUE(sender.send({'4', '2', '\n'}));
    }
    EXPECT_TRUE(program.waitForLine("任务 0042："));
    EXPECT_TRUE(fs::exists(directory.path() / "job-0042.bin"));
}

TEST(VirtualCommand, BadOptionsFailWithOneErrorLine) {
    TemporaryDirectory directory;
    const std::string folder = (directory.path() / "jobs").string();
    const std::string file = (directory.path() / "file").string();
    writeText(file, "");
    // A port that is taken.
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size);
    const std::string takenPort = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    struct Case {
        Args arguments;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"virtual"}, "缺少参数 --output"},
        {{"virtual", "--output", folder, "--paper-width", "500"},
         "--paper-width 必须为 384 或 576"},
        {{"virtual", "--output", folder, "--idle-limit", "0"}, "--idle-limit 必须为 1...3600 秒"},
        {{"virtual", "--output", folder, "--status", "sleepy"},
         "--status 仅支持 ready、paper-near-end、paper-out、cover-open、offline"},
        {{"virtual", "--output", folder, "--listen", "127.0.0.1:65536"},
         "网络打印机地址无效：127.0.0.1:65536"},
        {{"virtual", "--output", folder, "--listen", takenPort},
         "无法在 " + takenPort + " 等待连接：Address already in use"},
        {{"virtual", "--output", file}, "无法创建文件夹 " + file + "：Not a directory"},
    };
    for (const Case& row : cases) {
        const ProgramRun run = qz(row.arguments);
        EXPECT_EQ(run.status, 1) << row.error;
        EXPECT_EQ(run.out, "") << row.error;
        EXPECT_EQ(run.err, "错误：" + row.error + "\n");
    }
    ::close(taken);
}

} // namespace
