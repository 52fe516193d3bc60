#pragma once

#include "AppEnvironment.h"
#include "Bytes.h"
#include "Connection.h"
#include "DocumentForm.h"
#include "InterfaceLanguage.h"
#include "JobForm.h"
#include "JobProgress.h"
#include "RunLog.h"
#include "Wording.h"
#include "WorkQueue.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

/// The state of the desktop window, in parts the window binds to: the language, the connection,
/// the form of the next job, the receipt document, the job under way and the run log. The model
/// runs the actions that need more than one part (every button of the window goes through
/// trigger()) and never does on the window's thread what can block: devices, tools and pictures are
/// left to workers whose results come back here, and are dropped once the model is gone.
class AppModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application creates the model")
    Q_PROPERTY(InterfaceLanguage* language READ languagePart CONSTANT)
    Q_PROPERTY(Connection* connection READ connectionPart CONSTANT)
    Q_PROPERTY(JobForm* form READ formPart CONSTANT)
    Q_PROPERTY(JobProgress* progress READ progressPart CONSTANT)
    Q_PROPERTY(RunLog* log READ logPart CONSTANT)
    Q_PROPERTY(DocumentForm* document READ documentPart CONSTANT)

public:
    /// Reads the language choice and the channel last connected. Lists nothing and opens
    /// nothing: the window asks for a refresh when it first shows.
    explicit AppModel(AppEnvironment environment = {}, QObject* parent = nullptr);
    /// Drops an open channel without closing it; results still on their way are dropped.
    ~AppModel() override;

    InterfaceLanguage& language() { return *language_; }
    Connection& connection() { return *connection_; }
    JobForm& form() { return *form_; }
    JobProgress& progress() { return *progress_; }
    RunLog& log() { return *log_; }
    const RunLog& log() const { return *log_; }
    DocumentForm& document() { return *document_; }
    /// The environment's drawer for text the printer's font cannot show, shared by the workers
    /// that build documents (the print's and the preview's); nullptr without one.
    std::shared_ptr<ScriptDrawing::Drawer> scriptDrawer() const { return scriptDrawer_; }

    /// Runs the button labelled with that key's text: every print and settings grid key, plus
    /// "setDensity", "setSpeed", "setBaudRate", "setPrinterName", "send" (the raw hex box),
    /// "printerStatus", and the Document box's "openDocument", "saveDocument", "saveDocumentAs"
    /// and "printDocument". Any other key does nothing.
    Q_INVOKABLE void trigger(const QString& key);

    /// Appends "[time] message" to the log.
    void appendLog(const QString& message, RunLog::Outcome outcome = RunLog::Outcome::Note);
    /// Logs the error's description, in the window's language, as an error line.
    void report(const std::exception& error);
    void report(const std::exception_ptr& failure);
    /// Sends the bytes over the channel, opening the chosen one first if none is open (after the
    /// device lists were first read, when they are being read). Ignored while a job runs. The write
    /// runs off the window's thread; the job counts as under way until it ended and its line was
    /// logged.
    void send(const Bytes& bytes);
    /// The same for a job built on the worker that writes it (a picture decodes there).
    void sendBuilt(std::function<Bytes()> build);
    /// Asks the printer for its status over the channel (opening it first if none is open) and
    /// logs the conditions it reports. Ignored while a job runs or a question is pending; a
    /// CUPS queue cannot answer.
    void printerStatus();
    /// How long printerStatus() waits for each reply byte.
    static constexpr std::chrono::milliseconds statusReplyWait{1000};
    /// Asks for an image file and prints it at most 384 dots wide, decoding it on the worker that
    /// sends the job; a cancelled choice ends silently, a file that is no printable picture is
    /// one error line.
    void chooseAndPrintImage();
    /// Prints the form's text on the selected CUPS queue through the system print service, off
    /// the window's thread.
    void printSystemDocument();
    /// Prints the receipt document as send() does, built for its paper width on the worker that
    /// sends it; what the printer cannot do is one error line naming the document's line.
    void printDocument();
    /// A whole decimal number (optional sign, digits 0-9, 64-bit); otherwise invalidArgument
    /// "<name>必须为整数" / "<name> must be a whole number".
    static std::int64_t numericValue(const QString& text, const Wording& name);

    /// Waits until the job being written and a system print under way have ended (sent, or
    /// failed at the stall limit), without running the event loop: the program calls it once its
    /// window has closed, so that closing the window never cuts a job.
    void finishJobs();
    /// Waits until nothing is under way: every worker idle and every result it sent back handled.
    /// For tests: it blocks the calling thread, so a printer that never answers blocks it too.
    void waitUntilIdle();

Q_SIGNALS:
    /// A system print job or a status question ended (its line is logged).
    void toolFinished();

private:
    InterfaceLanguage* languagePart() { return language_.get(); }
    Connection* connectionPart() { return connection_.get(); }
    JobForm* formPart() { return form_.get(); }
    JobProgress* progressPart() { return progress_.get(); }
    RunLog* logPart() { return log_.get(); }
    DocumentForm* documentPart() { return document_.get(); }
    /// Runs the action once the device lists have first been read (a click in the window's
    /// first moments acts on them); its errors are logged.
    void afterFirstListing(std::function<void()> action);
    void finishSend(const ChannelSession::JobResult& result);
    void askStatus();
    void cancelJob();
    void printSystemDocumentNow();

    AppEnvironment environment_;
    std::unique_ptr<InterfaceLanguage> language_;
    std::unique_ptr<RunLog> log_;
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<JobForm> form_;
    std::unique_ptr<JobProgress> progress_;
    std::unique_ptr<DocumentForm> document_;
    std::shared_ptr<ScriptDrawing::Drawer> scriptDrawer_;
    std::shared_ptr<WorkQueue> printQueue_ = WorkQueue::create();
    bool statusPending_ = false;
    std::uint64_t jobsStarted_ = 0;
    /// The job that waits for the first listing (0: none); cancelling it drops it.
    std::uint64_t jobWaitingForListing_ = 0;
};
