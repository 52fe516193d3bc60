// The print, send and settings actions of the application model.

#include "AppModel.h"

#include "ChannelSession.h"
#include "DataUtils.h"
#include "NormalPrint.h"
#include "PanelActions.h"
#include "PictureJob.h"
#include "PrintJobs.h"
#include "PrinterError.h"
#include "QtPictures.h"

namespace {

/// How many bytes of a sent job the log shows.
constexpr std::size_t previewLimit = 256;

} // namespace

// Empty when the text is not a whole decimal number.
std::optional<std::int64_t> AppModel::wholeNumber(const QString& text) {
    // Only ASCII: QString's own parsing would also take blanks and other digit forms.
    return DataUtils::wholeNumber(text.toStdString());
}

// On failure, the field's name is placed before the fixed Chinese suffix in the message.
std::int64_t AppModel::numericValue(const QString& text, const QString& name) {
    if (const std::optional<std::int64_t> value = wholeNumber(text)) {
        return *value;
    }
    throw PrinterError::invalidArgument((name + QStringLiteral("必须为整数")).toStdString());
}

void AppModel::trigger(const QString& key) {
    // Nothing may escape into the event loop that called us.
    try {
        // Exceptions not derived from std::exception pass through.
        PanelActions::run(*this, key.toStdString());
    } catch (const std::exception& error) {
        report(error);
    }
}

void AppModel::send(const Bytes& bytes) {
    sendBuilt([bytes] { return bytes; });
}

void AppModel::sendBuilt(std::function<Bytes()> build) {
    // The busy flag rejects a second job while one is running.
    if (isBusy_) {
        return;
    }
    setBusy(true);
    // connect() is called on this thread. If the session is still not open afterwards, the busy
    // flag is cleared and nothing is sent.
    if (!session_->isOpen()) {
        connect();
    }
    if (!session_->isOpen()) {
        setBusy(false);
        return;
    }
    // Resets progress so that a bar from the previous job does not show.
    setProgress(0, 0);
    session_->sendInBackground(
        std::move(build),
        [this](std::size_t taken, std::size_t total) {
            setProgress(static_cast<qint64>(taken), static_cast<qint64>(total));
        },
        [this](std::exception_ptr failure, const Bytes& job) {
            // The failure and the built job come back together; an empty failure means the job was
            // sent.
            finishSend(std::move(failure), job);
        });
}

void AppModel::finishSend(std::exception_ptr failure, const Bytes& job) {
    if (failure) {
        try {
            // Rethrowing recovers the std::exception so its text can be logged. Any other type
            // only produces a warning.
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            report(error);
        } catch (...) {
            qWarning("a send failed with an unknown error");
        }
    } else {
        // A 1000-byte job shows its first 256 bytes in hex, followed by " ...".
        const std::size_t shown = std::min(job.size(), previewLimit);
        const QString preview = QString::fromStdString(DataUtils::hexString(job.data(), shown));
        const QString suffix = job.size() > previewLimit ? QStringLiteral(" ...") : QString();
        appendLog(L10n::format(L10nKey::logSentFormat, language(),
                               {static_cast<std::int64_t>(job.size()), preview, suffix}));
    }
    // Busy is cleared on every outcome, so the next send is accepted.
    setBusy(false);
}

void AppModel::setBusy(bool busy) {
    // The signal is emitted only on a real change.
    if (isBusy_ != busy) {
        isBusy_ = busy;
        Q_EMIT isBusyChanged();
    }
}

void AppModel::setProgress(qint64 sent, qint64 total) {
    // The total is updated before the sent count. Each signal is emitted only when its value
    // changed.
    if (totalBytes_ != total) {
        totalBytes_ = total;
        Q_EMIT totalBytesChanged();
    }
    if (sentBytes_ != sent) {
        sentBytes_ = sent;
        Q_EMIT sentBytesChanged();
    }
}

void AppModel::printerStatus() {
    // A busy send blocks status questions, because both use the same session.
    if (isBusy_) {
        return;
    }
    try {
        // Thrown into the catch below, so the refusal is logged like any other error.
        if (transportKind_ == TransportKind::cups) {
            throw PrinterError::invalidArgument(
                "CUPS 队列不能回传打印机状态，请改用 serial、usb 或 network");
        }
        if (!session_->isOpen()) {
            connect();
        }
        if (!session_->isOpen()) {
            return;
        }
        // This query runs on the calling thread and can wait up to statusReplyWait for each reply
        // byte.
        const StatusReport report = session_->queryStatus(statusReplyWait);
        const bool english = language() == ResolvedLanguage::english;
        QStringList words;
        for (const std::string& word : PrinterStatus::conditionWords(report.conditions, english)) {
            words.append(QString::fromStdString(word));
        }
        appendLog(L10n::format(L10nKey::logStatusFormat, language(),
                               {words.join(english ? QStringLiteral(", ") : QStringLiteral("、")),
                                DataUtils::hexString(report.replies)}));
    } catch (const std::exception& error) {
        report(error);
    }
}

void AppModel::readSerial() {
    try {
        const Bytes reply = session_->readSerialReply();
        // An empty reply logs the no-data text instead of an empty hex string.
        appendLog(reply.empty() ? textOf(L10nKey::logSerialNoData)
                                : L10n::format(L10nKey::logReceivedFormat, language(),
                                               {DataUtils::hexString(reply)}));
    } catch (const std::exception& error) {
        report(error);
    }
}

void AppModel::chooseAndPrintImage() {
    const std::optional<QString> path = environment_.chooseImageFile();
    if (!path || path->isEmpty()) {
        return;
    }
    // The same streaming picture path as the command line, with Qt's readers in this process;
    // the header is read here, the rows decode on the worker that sends the job.
    static QtPictureFormats qtPictures;
    std::shared_ptr<Imaging::Picture> picture;
    try {
        // The file is opened and checked here, before any job starts.
        picture = std::make_shared<Imaging::Picture>(
            Imaging::Picture::openFile(path->toStdString(), qtPictures));
        picture->check();
    } catch (const PrinterError&) {
        // Only PrinterError is swallowed; other exceptions leave this method.
        return; // not a picture: nothing to print, nothing to say
    }
    // The shared_ptr keeps the opened picture alive until the worker has built the raster job.
    sendBuilt([picture, dither = ditherMethod_] {
        return picture->rasterJob(PrintJobs::defaultImageWidth, dither);
    });
}

void AppModel::printSystemDocument() {
    try {
        if (selectedPrinter_.isEmpty()) {
            throw PrinterError::deviceNotFound(
                textOf(L10nKey::errSelectSystemPrinter).toStdString());
        }
        // The system print runs on the calling thread; its errors are caught and logged below.
        environment_.printDocument(text_.toStdString(), selectedPrinter_.toStdString());
        appendLog(L10n::format(L10nKey::logSystemPrintFormat, language(),
                               {selectedPrinter_.toStdString()}));
    } catch (const std::exception& error) {
        report(error);
    }
}
