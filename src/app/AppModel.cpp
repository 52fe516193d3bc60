/*
 * The desktop window's model, which keeps lengthy device and file work off the window's thread.
 * Each button arrives through trigger() and is dispatched by PanelActions. A print job goes
 * through sendBuilt(). It is refused while progress is busy and numbered in jobsStarted_. It then
 * waits in afterFirstListing() until the device lists were first read, opens the channel and is
 * handed to the ChannelSession. The session returns progress and finishSend() on this thread.
 * jobWaitingForListing_ lets cancelJob() drop a job that never started. statusPending_ and
 * printQueue_ do the same kind of bookkeeping for status questions and system prints.
 */
#include "AppModel.h"

#include "DataUtils.h"
#include "PanelActions.h"
#include "PictureJob.h"
#include "PrintJobs.h"
#include "PrinterError.h"
#include "PrinterStatus.h"
#include "QtPictures.h"
#include "ReceiptDocument.h"
#include "SharedScriptDrawer.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// {0} is filled with the field's name by numericValue(); the window shows whichever form its
// language resolves to.
constexpr Phrase mustBeWhole{"{0}必须为整数", "{0} must be a whole number"};
constexpr Phrase queueHasNoStatus{"CUPS 队列不能回传打印机状态，请改用串口、USB 或网络打印机",
                                  "A CUPS queue cannot report the printer's status; use a serial, "
                                  "USB or network channel"};

} // namespace

// Members are built in their declaration order. language_ and log_ come before connection_, form_,
// progress_ and document_, which keep references to them. Reordering the fields in the header
// would hand those parts references to objects not yet built.
AppModel::AppModel(AppEnvironment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment).completed()),
      language_(std::make_unique<InterfaceLanguage>(environment_.settings,
                                                    environment_.preferredLanguages)),
      log_(std::make_unique<RunLog>(environment_.clock)),
      connection_(std::make_unique<Connection>(environment_, *language_, *log_)),
      form_(std::make_unique<JobForm>(*language_)),
      progress_(std::make_unique<JobProgress>(*language_, [this] { cancelJob(); })),
      document_(std::make_unique<DocumentForm>(environment_, *language_, *log_)),
      scriptDrawer_(SharedScriptDrawer::over(environment_.scriptDrawer)) {}

AppModel::~AppModel() = default;

void AppModel::trigger(const QString& key) {
    // Nothing may escape into the event loop that called us.
    try {
        // Only std::exception and its subclasses are caught and logged; anything else still
        // propagates.
        PanelActions::run(*this, key.toStdString());
    } catch (const std::exception& error) {
        report(error);
    }
}

void AppModel::appendLog(const QString& message, RunLog::Outcome outcome) {
    log_->append(message, outcome);
}

void AppModel::report(const std::exception& error) {
    log_->appendError(*language_, error);
}

void AppModel::report(const std::exception_ptr& failure) {
    log_->appendError(*language_, failure);
}

// "42" gives 42 and "-7" gives -7. "4.2", "", " 42" or a number past 64 bits all end in
// invalidArgument naming the field.
std::int64_t AppModel::numericValue(const QString& text, const Wording& name) {
    // Only ASCII: QString's own parsing would also take blanks and other digit forms.
    if (const std::optional<std::int64_t> value = DataUtils::wholeNumber(text.toStdString())) {
        return *value;
    }
    throw PrinterError::invalidArgument(Wording(mustBeWhole, {name}));
}

// Jobs.

void AppModel::send(const Bytes& bytes) {
    // The bytes are copied into the build, so the caller's buffer may go away before the worker
    // runs it.
    sendBuilt([bytes] { return bytes; });
}

void AppModel::sendBuilt(std::function<Bytes()> build) {
    // Only one job at a time: a click while a job is under way is dropped without a log line.
    if (progress_->busy()) {
        return;
    }
    progress_->start();
    // Numbering starts at 1, so 0 can stand for "no job waiting".
    const std::uint64_t job = ++jobsStarted_;
    jobWaitingForListing_ = job;
    afterFirstListing([this, job, build = std::move(build)]() mutable {
        // Example: job 1 waits and is cancelled, which sets the field to 0 and ends progress. Job
        // 2 is then started, which sets the field to 2. When job 1's deferred action finally runs,
        // it sees 2, not 1, and returns.
        if (jobWaitingForListing_ != job) {
            return; // cancelled while it waited
        }
        jobWaitingForListing_ = 0;
        // If the channel cannot be opened, ending progress here frees the model for the next job.
        if (!connection_->ensureOpen()) {
            progress_->finish();
            return;
        }
        // From here on the job can only be stopped through the session's cancel().
        connection_->session().send(
            std::move(build),
            [this](std::size_t taken, std::size_t total) {
                progress_->update(static_cast<qint64>(taken), static_cast<qint64>(total));
            },
            [this](const ChannelSession::JobResult& result) { finishSend(result); });
    });
}

void AppModel::cancelJob() {
    // Once the job is in the session, cancelling is the session's task, and its outcome comes back
    // through finishSend(). With no job writing, the session ignores the request.
    if (jobWaitingForListing_ == 0) {
        connection_->session().cancel();
        return;
    }
    // Not started yet: nothing reached the printer.
    jobWaitingForListing_ = 0;
    // Logs zero of zero bytes, since the job was never built or written.
    appendLog(language_->format(L10nKey::logCancelledFormat,
                                {language_->dataSize(0), language_->dataSize(0)}));
    progress_->finish();
}

// The action may run later from the event loop, so its std::exception errors are logged here
// rather than thrown there.
void AppModel::afterFirstListing(std::function<void()> action) {
    connection_->afterFirstListing([this, action = std::move(action)] {
        // Run from the event loop when it waited: nothing may escape.
        try {
            action();
        } catch (const std::exception& error) {
            report(error);
        }
    });
}

void AppModel::finishSend(const ChannelSession::JobResult& result) {
    // Nothing is logged for this case; only progress is ended below.
    if (result.noChannel) {
        // Opening the channel failed, and said so.
    } else if (result.cancelled) {
        // Checked before failure: a stopped job also carries the exception that stopped it.
        // Without this order, a cancel would be logged as an error.
        appendLog(language_->format(L10nKey::logCancelledFormat,
                                    {language_->dataSize(static_cast<qint64>(result.taken)),
                                     language_->dataSize(static_cast<qint64>(result.total))}));
    } else if (result.failure) {
        report(result.failure);
    } else {
        // head holds at most headLimit bytes. For a 300-byte job, 256 bytes are shown in hex
        // followed by " ...".
        const QString suffix =
            result.total > ChannelSession::headLimit ? QStringLiteral(" ...") : QString();
        appendLog(
            language_->format(L10nKey::logSentFormat, {static_cast<std::int64_t>(result.total),
                                                       DataUtils::hexString(result.head), suffix}),
            RunLog::Outcome::Success);
    }
    // Every outcome ends progress, so the next job is accepted.
    progress_->finish();
}

void AppModel::printerStatus() {
    // A second question waits for no answer: it is dropped while the first is pending or a job
    // runs.
    if (progress_->busy() || statusPending_) {
        return;
    }
    // A CUPS queue is refused before any channel is opened or any work is queued.
    if (connection_->kind() == Connection::TransportKind::CUPS) {
        report(PrinterError::invalidArgument(Wording(queueHasNoStatus)));
        return;
    }
    statusPending_ = true;
    afterFirstListing([this] { askStatus(); });
}

void AppModel::askStatus() {
    if (!connection_->ensureOpen()) {
        statusPending_ = false;
        return;
    }
    connection_->session().queryStatus(
        statusReplyWait, [this](std::exception_ptr failure, const StatusReport& status) {
            // Cleared first, so the next question is accepted whatever happens while this answer
            // is logged.
            statusPending_ = false;
            if (failure) {
                report(failure);
            } else {
                // The language picks both the condition words and the separator between them.
                const bool english = language_->resolved() == ResolvedLanguage::english;
                QStringList words;
                for (const std::string& word :
                     PrinterStatus::conditionWords(status.conditions, english)) {
                    words.append(QString::fromStdString(word));
                }
                appendLog(language_->format(
                              L10nKey::logStatusFormat,
                              {words.join(english ? QStringLiteral(", ") : QStringLiteral("、")),
                               DataUtils::hexString(status.replies)}),
                          RunLog::Outcome::Success);
            }
            // Emitted after a failure as well as after an answer.
            Q_EMIT toolFinished();
        });
}

// An empty optional or an empty path means the choice was cancelled; nothing is logged.
void AppModel::chooseAndPrintImage() {
    const std::optional<QString> path = environment_.chooseImageFile();
    if (!path || path->isEmpty()) {
        return;
    }
    // The same streaming picture path as the command line, with Qt's readers in this process;
    // the whole picture is opened, checked and decoded on the worker that sends the job.
    sendBuilt([file = path->toStdString(), dither = form_->ditherMethod()] {
        // One set of Qt formats, created on first use on a worker, serves every later image job.
        static QtPictureFormats qtPictures;
        Imaging::Picture picture = Imaging::Picture::openFile(file, qtPictures);
        // An unprintable file throws here, inside the build. The session turns that into
        // result.failure, and finishSend() logs it as one error line.
        picture.check();
        return picture.rasterJob(PrintJobs::defaultImageWidth, dither);
    });
}

void AppModel::printDocument() {
    // The text is shared, not copied, here; the worker converts and builds it.
    sendBuilt([text = document_->text(), width = document_->paperWidth(), drawer = scriptDrawer_] {
        return ReceiptDocument::build(text.toStdString(), {width, drawer.get()});
    });
}

void AppModel::printSystemDocument() {
    // Deferred so that the selected printer comes from the device lists once they have been read.
    afterFirstListing([this] { printSystemDocumentNow(); });
}

void AppModel::printSystemDocumentNow() {
    const QString printer = connection_->selectedPrinter();
    if (printer.isEmpty()) {
        report(PrinterError::deviceNotFound(
            language_->text(L10nKey::errSelectSystemPrinter).toStdString()));
        return;
    }
    // The system print service runs on printQueue_, not on the channel's worker, so it never waits
    // behind channel jobs. The print function, text and printer name are copied into the task
    // before it leaves this thread.
    printQueue_->post([print = environment_.printDocument, text = form_->text().toStdString(),
                       name = printer.toStdString(), owner = OwnerThread(this), this] {
        std::exception_ptr failure;
        try {
            print(text, name);
        } catch (...) {
            failure = std::current_exception();
        }
        // The outcome is posted back through OwnerThread, so report() and the signal run on the
        // model's thread.
        owner.post([this, failure, name] {
            if (failure) {
                report(failure);
            } else {
                appendLog(language_->format(L10nKey::logSystemPrintFormat, {name}),
                          RunLog::Outcome::Success);
            }
            // Emitted whether the print succeeded or failed.
            Q_EMIT toolFinished();
        });
    });
}

void AppModel::finishJobs() {
    // No event loop runs here, so outcomes these workers post back are not handled.
    connection_->session().waitUntilIdle();
    printQueue_->waitUntilIdle();
    document_->waitForFiles();
}

void AppModel::waitUntilIdle() {
    // Each round lets the workers finish, then handles what they sent back, which may queue
    // more work (a second refresh, a job after its channel opened).
    do {
        // Workers are waited on first, so the results they post are already queued when the events
        // are processed below.
        connection_->waitUntilIdle();
        printQueue_->waitUntilIdle();
        document_->waitForFiles();
        // Delivers what the workers posted; processEvents() then handles anything else that is
        // pending.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    } while (progress_->busy() || statusPending_ || connection_->refreshing() ||
             connection_->connecting() || document_->fileBusy());
}
