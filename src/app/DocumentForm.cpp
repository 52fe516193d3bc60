/*
 * Holds the document editor's text, paper width and file path, and keeps them in the settings.
 * Edits to the text are saved once typing pauses, using a single-shot timer; the destructor saves
 * any save still pending. At start-up the remembered text is used, or else its file is read again,
 * or else the sample is shown. Opening and saving run on a file worker through runFileJob(), which
 * counts the jobs for fileBusy and posts each result back to this object's thread.
 */
#include "DocumentForm.h"

#include "DocumentFile.h"
#include "InterfaceLanguage.h"
#include "ReceiptDocument.h"
#include "RunLog.h"

#include <QFileInfo>

#include <exception>
#include <utility>

namespace {

const QString textKey = QStringLiteral("documentText");
const QString paperWidthKey = QStringLiteral("documentPaperWidth");
const QString fileKey = QStringLiteral("documentFile");

} // namespace

// Shown only when no text is remembered and no file was open.
const QString DocumentForm::sample =
    QStringLiteral("{width: *}\n"
                   "^^QZ 小店\n"
                   "Receipt 小票 No. 1024\n"
                   "-\n"
                   "{width: * 10}\n"
                   "Coffee 咖啡 | 12.00\n"
                   "Bread 面包 | 8.50\n"
                   "-\n"
                   "\"TOTAL 合计\" | ^20.50\n"
                   "{width: *}\n"
                   "{code: https://example.com/r/1024; option: qrcode, 4, m}\n"
                   "=\n");

DocumentForm::DocumentForm(AppEnvironment& environment, InterfaceLanguage& language, RunLog& log,
                           QObject* parent)
    : QObject(parent), environment_(environment), language_(language), log_(log) {
    // Each edit restarts the timer, so the text is written once typing stops for
    // rememberAfterMilliseconds.
    rememberPause_.setSingleShot(true);
    rememberPause_.setInterval(rememberAfterMilliseconds);
    connect(&rememberPause_, &QTimer::timeout, this, &DocumentForm::rememberText);
    connect(&language_, &InterfaceLanguage::changed, this, &DocumentForm::labelsChanged);
    // The untitled label comes from the language, so it changes with the language.
    connect(&language_, &InterfaceLanguage::changed, this, &DocumentForm::fileLabelChanged);

    SettingsStore& settings = *environment_.settings;
    if (const std::optional<QString> width = settings.text(paperWidthKey)) {
        // toInt() gives 0 for text that is not a number. The stored width is used only if
        // isPaperWidth accepts it.
        if (const int dots = width->toInt(); ReceiptDocument::isPaperWidth(dots)) {
            paperWidth_ = dots;
        }
    }
    filePath_ = settings.text(fileKey).value_or(QString());
    if (const std::optional<QString> remembered = settings.text(textKey)) {
        text_ = *remembered;
    } else if (!filePath_.isEmpty()) {
        // Too long to be remembered: it comes back from its file.
        openFile(filePath_);
    } else {
        text_ = sample;
    }
}

DocumentForm::~DocumentForm() {
    // Saves an edit whose pause has not run out yet.
    if (rememberPause_.isActive()) {
        rememberText();
    }
}

void DocumentForm::setText(const QString& value) {
    if (value == text_) {
        return;
    }
    text_ = value;
    Q_EMIT textChanged();
    rememberPause_.start();
}

void DocumentForm::setPaperWidth(int dots) {
    // Widths that isPaperWidth rejects are ignored without a signal.
    if (!ReceiptDocument::isPaperWidth(dots) || dots == paperWidth_) {
        return;
    }
    paperWidth_ = dots;
    environment_.settings->setValue(paperWidthKey, QString::number(dots));
    Q_EMIT paperWidthChanged();
}

QVariantList DocumentForm::paperWidths() const {
    return {QVariantMap{{"value", 384}, {"label", language_.text(L10nKey::paperWidth58)}},
            QVariantMap{{"value", 576}, {"label", language_.text(L10nKey::paperWidth80)}}};
}

QString DocumentForm::fileLabel() const {
    if (filePath_.isEmpty()) {
        return language_.text(L10nKey::untitledDocument);
    }
    return QFileInfo(filePath_).fileName();
}

void DocumentForm::rememberText() {
    rememberPause_.stop();
    // A text too long to keep in the settings is not kept there at all: the start then reads
    // its file, rather than an older text.
    if (text_.size() <= rememberedTextLimit) {
        environment_.settings->setValue(textKey, text_);
    } else {
        environment_.settings->remove(textKey);
    }
}

void DocumentForm::setFilePath(const QString& path) {
    if (path != filePath_) {
        filePath_ = path;
        environment_.settings->setValue(fileKey, path);
        Q_EMIT filePathChanged();
        Q_EMIT fileLabelChanged();
    }
}

void DocumentForm::open() {
    // Only one dialog-driven file job is started at a time.
    if (fileBusy()) {
        return;
    }
    const std::optional<QString> path =
        environment_.chooseDocumentFile(DocumentFileAction::open, filePath_);
    // A cancelled dialog, or an empty path, does nothing.
    if (path && !path->isEmpty()) {
        openFile(*path);
    }
}

void DocumentForm::openFile(const QString& path) {
    // The shared QString carries the text from the worker to the completion step.
    auto text = std::make_shared<QString>();
    runFileJob([path, text] { *text = DocumentFile::read(path); },
               [this, path, text] {
                   // Going through setText() also starts the pause that remembers the newly opened
                   // text.
                   setText(*text);
                   setFilePath(path);
                   log_.append(language_.format(L10nKey::logDocumentOpenedFormat, {path}),
                               RunLog::Outcome::Success);
               });
}

void DocumentForm::save() {
    if (filePath_.isEmpty()) {
        // With no file yet, save asks for a path, and saveAs() does its own busy check.
        saveAs();
    } else if (!fileBusy()) {
        saveTo(filePath_);
    }
}

void DocumentForm::saveAs() {
    if (fileBusy()) {
        return;
    }
    const std::optional<QString> path =
        environment_.chooseDocumentFile(DocumentFileAction::save, filePath_);
    if (path && !path->isEmpty()) {
        saveTo(*path);
    }
}

void DocumentForm::saveTo(const QString& path) {
    // The text is shared, not copied, here; the worker encodes it.
    runFileJob([path, text = text_] { DocumentFile::write(path, text); },
               [this, path] {
                   setFilePath(path);
                   log_.append(language_.format(L10nKey::logDocumentSavedFormat, {path}),
                               RunLog::Outcome::Success);
               });
}

void DocumentForm::runFileJob(std::function<void()> work, std::function<void()> done) {
    // fileBusyChanged fires only when the count goes from 0 to 1 and from 1 to 0.
    ++fileJobs_;
    if (fileJobs_ == 1) {
        Q_EMIT fileBusyChanged();
    }
    files_->post([work = std::move(work), done = std::move(done), owner = ownerThread_, this] {
        std::exception_ptr failure;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // `done` runs only when the work threw nothing; otherwise the error is logged instead.
        owner.post([this, failure, done] {
            // The count drops before `done` runs, so fileBusy is already false inside it.
            if (--fileJobs_ == 0) {
                Q_EMIT fileBusyChanged();
            }
            if (failure) {
                log_.appendError(language_, failure);
            } else {
                done();
            }
        });
    });
}

void DocumentForm::waitForFiles() {
    files_->waitUntilIdle();
}
