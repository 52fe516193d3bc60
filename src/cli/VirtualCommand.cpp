/*
 * Runs the virtual printer. Options become a Request, a raw server listens on TCP or a
 * pseudo-terminal, and each job received becomes bin, png and txt files in a JobFolder.
 * VirtualPrinterRun owns the folder and the status control file and supplies the server's hooks.
 * The server asks for conditions through control_.current() and hands each finished connection to
 * ended(). run() checks the options and drawPreview before it creates any files, prints a ready
 * line, blocks in serve(), and ends with a count of the jobs saved.
 */
#include "VirtualCommand.h"

#include "ChannelAddress.h"
#include "FileWriting.h"
#include "InputReading.h"
#include "JobFolder.h"
#include "PreviewCommand.h"
#include "PrinterError.h"
#include "RawPrinterServer.h"
#include "StatusControlFile.h"
#include "TerminationSignals.h"

#include <memory>
#include <ostream>
#include <sstream>
#include <string>

namespace VirtualCommand {
namespace {

using Job = RawPrinterServer::ReceivedJob;
using JobEnd = RawPrinterServer::JobEnd;

constexpr Phrase paperWidths{"--paper-width 必须为 384 或 576", "--paper-width must be 384 or 576"};
constexpr Phrase idleLimitRange{"--idle-limit 必须为 1...3600 秒",
                                "--idle-limit must be 1...3600 seconds"};
constexpr Phrase unknownState{"--status 仅支持 {0}", "--status takes only {0}"};
constexpr Phrase virtualNeedsQt{"虚拟打印机需要图形库，本程序不含此部分",
                                "The virtual printer needs the graphics library, which this "
                                "program does not include"};

/// What a run was asked for.
struct Request {
    // These defaults hold when an option is absent: loopback port 9100, the ready state and a
    // 10-second idle limit.
    std::string listen = "127.0.0.1:9100";
    std::string folder;
    std::string state = "ready";
    int paperWidth = ThermalPaper::defaultWidth;
    int idleSeconds = 10;

    /// Whether it serves a pseudo-terminal ("--listen pty") rather than a TCP port.
    bool onTerminal() const { return listen == "pty"; }
};

Request request(const CommandLineInterface::Options& options) {
    Request request;
    request.folder = CommandLineInterface::required(options, "output");
    if (const auto listen = options.find("listen"); listen != options.end()) {
        request.listen = CommandLineInterface::required(options, "listen");
    }
    if (const auto width = options.find("paper-width"); width != options.end()) {
        const std::int64_t dots = CommandLineInterface::integer(width->second, "paper-width");
        // Only these two widths are accepted, unlike the range that preview allows.
        if (dots != 384 && dots != 576) {
            throw PrinterError::invalidArgument(Wording(paperWidths));
        }
        request.paperWidth = static_cast<int>(dots);
    }
    if (const auto idle = options.find("idle-limit"); idle != options.end()) {
        const std::int64_t seconds = CommandLineInterface::integer(idle->second, "idle-limit");
        if (seconds < 1 || seconds > 3600) {
            throw PrinterError::invalidArgument(Wording(idleLimitRange));
        }
        request.idleSeconds = static_cast<int>(seconds);
    }
    if (const auto state = options.find("status"); state != options.end()) {
        // The word is checked here, so StatusControlFile always starts from a known state.
        if (!PrinterStateWords::conditions(state->second)) {
            throw PrinterError::invalidArgument(
                Wording(unknownState, {Wording(PrinterStateWords::list())}));
        }
        request.state = state->second;
    }
    return request;
}

/// The comma-separated words of the conditions that stop the printer: "离线、纸将尽、缺纸".
std::string conditionText(const PrinterStatus::Conditions& conditions) {
    std::string text;
    // The condition words are joined with "、" and nothing is put before the first.
    for (const std::string& word : PrinterStatus::conditionWords(conditions, false)) {
        text += (text.empty() ? "" : "、") + word;
    }
    return text;
}

/// A run of the virtual printer: what the server asks and what it reports, turned into files,
/// lines and notices.
class VirtualPrinterRun {
public:
    VirtualPrinterRun(const Request& request, CommandLineEnvironment& environment)
        : request_(request), environment_(environment), folder_(request.folder),
          control_(folder_.file("status"), request.state, environment.err) {}

    RawPrinterServer::Hooks hooks() {
        RawPrinterServer::Hooks hooks;
        // Each time the server asks, the status file is read again.
        hooks.conditions = [this] { return control_.current(); };
        hooks.connectionEnded = [this](Job&& job) { ended(std::move(job)); };
        hooks.jobHeld = [this](std::uint64_t received) {
            // nextNumber() is only looked at, not taken, because a number is taken when the
            // connection ends. The notice names the number this job will get.
            notice("任务 " + JobFolder::digits(folder_.nextNumber()) + " 暂停接收：" +
                   conditionText(control_.current()) + "（已收到 " + std::to_string(received) +
                   " 字节），恢复 ready 后继续");
        };
        hooks.jobResumed = [this] {
            notice("任务 " + JobFolder::digits(folder_.nextNumber()) + " 继续接收");
        };
        hooks.finishingJob = [this] {
            notice("正在停止：任务 " + JobFolder::digits(folder_.nextNumber()) +
                   " 接收完后退出（再次停止则立即结束）");
        };
        return hooks;
    }

    const JobFolder& folder() const { return folder_; }
    std::size_t jobs() const { return jobs_; }

private:
    void notice(const std::string& line) {
        environment_.err << line << '\n';
        environment_.err.flush();
    }

    void ended(Job&& job) {
        // Connections that only asked for status take no number, so they leave no gaps between job
        // numbers.
        if (job.onlyStatusRequests()) {
            // A sender asking how the printer is makes no job; one that holds a connection
            // open without a word is dropped, and says so.
            if (job.end == JobEnd::idle && !request_.onTerminal()) {
                notice("连接 " + std::to_string(request_.idleSeconds) + " 秒没有发送数据，已断开");
            }
            return;
        }
        // The number is taken before saving, so a job that fails still uses it up and the next job
        // gets the following number.
        const std::size_t number = folder_.takeNumber();
        try {
            keep(number, job);
            // jobs_ counts only jobs saved without error.
            ++jobs_;
        } catch (const PrinterError& error) {
            notice("错误：任务 " + JobFolder::digits(number) + "：" + error.errorDescription());
        } catch (const std::exception& error) {
            notice("错误：任务 " + JobFolder::digits(number) + "：" + error.what());
        }
    }

    void keep(std::size_t number, const Job& job) {
        // The raw bytes are written first, so they are kept even when drawing the preview fails.
        FileWriting::writeFile(folder_.file(number, "bin"), job.bytes);
        const PreviewReport paper =
            environment_.drawPreview(job.bytes, request_.paperWidth, folder_.file(number, "png"));

        // The findings as the preview lists them, then how the job ended when that is worth
        // saying; the same in short on the job's line.
        std::ostringstream findings;
        PreviewCommand::writeFindings(paper, findings);
        std::string notes;
        if (job.statusRequests > 0) {
            notes += "，回答状态查询 " + std::to_string(job.statusRequests) + " 次";
        }
        // received includes bytes past maxJobBytes that were not kept. Receiving 70 MiB keeps 64
        // MiB and reports 6 MiB dropped at offset 64 MiB.
        if (job.received > job.bytes.size()) {
            const std::uint64_t dropped = job.received - job.bytes.size();
            findings << "偏移 " << job.bytes.size() << "：任务超过 64 MiB，其后 " << dropped
                     << " 字节未保存，也未绘制\n";
            notes += "，超过 64 MiB 的 " + std::to_string(dropped) + " 字节未保存";
        }
        if (job.end == JobEnd::idle) {
            // The offset given is the total received, the point at which the stream ended.
            findings << "偏移 " << job.received << "：" << request_.idleSeconds
                     << " 秒没有数据，任务在此结束\n";
            notes += "，" + std::to_string(request_.idleSeconds) + " 秒没有数据后结束";
        } else if (job.end == JobEnd::stopped) {
            findings << "偏移 " << job.received << "：虚拟打印机停止，任务在此结束\n";
            notes += "，虚拟打印机停止时尚未接收完";
        }
        const std::string text = findings.str();
        FileWriting::writeFile(folder_.file(number, "txt"),
                               {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});

        // The job's line gives every byte received, dropped bytes included, with the notes
        // gathered above.
        environment_.out << "任务 " << JobFolder::digits(number) << "：" << job.received
                         << " 字节，" << PreviewCommand::paperSize(paper) << "，未识别 "
                         << paper.findingCount << " 处" << notes << '\n';
        environment_.out.flush();
    }

    const Request& request_;
    CommandLineEnvironment& environment_;
    JobFolder folder_;
    StatusControlFile control_;
    std::size_t jobs_ = 0;
};

} // namespace

int run(const CommandLineInterface::Options& options, CommandLineEnvironment& environment) {
    // The options are read first, so errors in them come before anything is created.
    const Request asked = request(options);
    RawPrinterServer::Settings settings;
    settings.idleLimit = std::chrono::seconds(asked.idleSeconds);
    // Jobs share the 64 MiB cap that input files have.
    settings.maxJobBytes = InputReading::maxInput;
    const bool terminal = asked.onTerminal();
    // The listening address is parsed only for TCP; a pseudo-terminal uses an empty address.
    const NetworkAddress address =
        terminal ? NetworkAddress{} : NetworkAddress::parseListening(asked.listen);
    // This is checked before VirtualPrinterRun creates the folder and the status file.
    if (!environment.drawPreview) {
        throw PrinterError::commandFailed(Wording(virtualNeedsQt));
    }

    VirtualPrinterRun run(asked, environment);
    const std::unique_ptr<RawPrinterServer> server =
        terminal ? RawPrinterServer::pseudoTerminal(settings)
                 : RawPrinterServer::listen(address, settings);
    // A pseudo-terminal is shown as a serial channel address, and a TCP listener as "tcp:"
    // followed by its address.
    const std::string channel = terminal ? ChannelAddress::of(SerialChannel{server->where()}).text()
                                         : "tcp:" + server->where();
    // The fonts load once, before the first sender is told where to send.
    const std::shared_ptr<void> drawing =
        environment.keepDrawingReady ? environment.keepDrawingReady() : nullptr;
    const TerminationSignals signals(*server);
    environment.out << "虚拟打印机已就绪：" << server->where() << "（--to " << channel
                    << "），纸宽 " << asked.paperWidth << " 点，状态 " << asked.state
                    << "，任务写入 " << run.folder().path() << '\n';
    environment.out.flush();
    // The caller may be handed the server once the ready line is out and before serving begins.
    if (environment.virtualPrinterServing) {
        environment.virtualPrinterServing(*server);
    }
    // This blocks until the server stops serving.
    server->serve(run.hooks());

    // The final count includes only jobs saved without error.
    environment.out << "虚拟打印机已停止：共 " << run.jobs() << " 个任务\n";
    return 0;
}

} // namespace VirtualCommand
