#pragma once

#include "AppEnvironment.h"
#include "OwnerThread.h"
#include "WorkQueue.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class InterfaceLanguage;
class RunLog;

/// The Document box: a receipt in the ReceiptLine language as the user writes it, the paper
/// width it is built for, and the file it was opened from or saved to. Files are read and
/// written on a worker of its own; what came of it is one log line. The text, the width and
/// the file are remembered in the settings store, the text a moment after typing stops.
class DocumentForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application model keeps the document")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    /// 384 or 576 dots.
    Q_PROPERTY(int paperWidth READ paperWidth WRITE setPaperWidth NOTIFY paperWidthChanged)
    /// Each width as {value: dots, label: its name in the window's language}.
    Q_PROPERTY(QVariantList paperWidths READ paperWidths NOTIFY labelsChanged)
    /// The file's path; empty before the document was opened or saved.
    Q_PROPERTY(QString filePath READ filePath NOTIFY filePathChanged)
    /// The file's name, or "Untitled" in the window's language.
    Q_PROPERTY(QString fileLabel READ fileLabel NOTIFY fileLabelChanged)
    /// Whether a file is being read or written (opening and saving wait meanwhile).
    Q_PROPERTY(bool fileBusy READ fileBusy NOTIFY fileBusyChanged)

public:
    /// Reads the remembered text, width and file; with no text remembered but a file, reads
    /// that file on the worker.
    DocumentForm(AppEnvironment& environment, InterfaceLanguage& language, RunLog& log,
                 QObject* parent = nullptr);
    /// Remembers a text not yet remembered; a file being written is finished on the worker.
    ~DocumentForm() override;

    QString text() const { return text_; }
    void setText(const QString& value);
    int paperWidth() const { return paperWidth_; }
    /// 384 or 576; other widths are ignored.
    void setPaperWidth(int dots);
    QVariantList paperWidths() const;
    QString filePath() const { return filePath_; }
    QString fileLabel() const;
    bool fileBusy() const { return fileJobs_ > 0; }

    /// Asks for a file and opens it in place of the text.
    void open();
    /// Reads the file in place of the text; a file that is no document is an error line.
    void openFile(const QString& path);
    /// Saves to the document's file, asking for one when it has none.
    void save();
    /// Asks for a file and saves to it.
    void saveAs();
    /// Writes the text to the file, which becomes the document's file.
    void saveTo(const QString& path);
    /// Blocks until the files being read or written are done; their results still wait for the
    /// event loop. For tests and orderly shutdown.
    void waitForFiles();

    /// The text the box starts with when nothing is remembered: a small receipt to change.
    static const QString sample;
    /// Texts up to this many characters are remembered; a longer one is not (its file is).
    static constexpr qsizetype rememberedTextLimit = 256 * 1024;
    /// How long typing must rest before the text is remembered.
    static constexpr int rememberAfterMilliseconds = 1000;

Q_SIGNALS:
    void textChanged();
    void paperWidthChanged();
    void labelsChanged();
    void filePathChanged();
    void fileLabelChanged();
    void fileBusyChanged();

private:
    void rememberText();
    void setFilePath(const QString& path);
    /// Runs `work` on the files' worker; its failure is an error line, its success `done`.
    void runFileJob(std::function<void()> work, std::function<void()> done);

    AppEnvironment& environment_;
    InterfaceLanguage& language_;
    RunLog& log_;
    QString text_;
    int paperWidth_ = 384;
    QString filePath_;
    int fileJobs_ = 0;
    QTimer rememberPause_;
    OwnerThread ownerThread_{this};
    std::shared_ptr<WorkQueue> files_ = WorkQueue::create();
};
