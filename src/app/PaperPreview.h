#pragma once

#include "Bytes.h"
#include "Localization.h"
#include "OwnerThread.h"
#include "WorkQueue.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

/// A job drawn by the virtual printer as the paper would come out, for a box of the window. It
/// redraws a moment after what it shows last changed, so typing does not redraw on every key,
/// and builds and draws on a worker, so a long job never holds up the window; while one drawing
/// runs, only the newest request waits. It builds bytes and draws them; it never opens a channel
/// or sends anything. Each kind of preview says what its job is (request()).
class PaperPreview : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY imageChanged)
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY imageChanged)
    Q_PROPERTY(QString status READ status NOTIFY imageChanged)
    /// The picture is shown in bands this many dots tall, each made into a texture only when it
    /// scrolls into view: a long paper never makes the window convert all of it at once.
    Q_PROPERTY(int bandHeight READ bandHeight CONSTANT)

public:
    /// Waits for a drawing under way: it uses Qt's fonts, which must outlive it.
    ~PaperPreview() override;

    /// Counts the drawings; the window asks for the image anew when it changes.
    int revision() const { return revision_; }
    QImage image() const { return image_; }
    QSize imageSize() const { return image_.size(); }
    /// Empty, the places the picture cannot show as the printer prints them (how many, what
    /// and where the first few are), or why there is no picture.
    QString status() const { return status_; }

    /// Draws now instead of waiting for the pause after the last change; the picture comes
    /// (imageChanged) once the worker has drawn it.
    Q_INVOKABLE void redraw();
    /// Whether a drawing is under way or waiting.
    bool drawing() const { return drawing_; }
    /// Waits until the drawings asked for so far are shown; for tests (it blocks the caller).
    void waitUntilDrawn();

    /// How long what it shows must rest before it is drawn.
    static constexpr int pauseMilliseconds = 300;
    static constexpr int bandHeight() { return 1024; }

Q_SIGNALS:
    void imageChanged();

protected:
    /// One drawing's job: built on the worker (it may throw PrinterError, which the status line
    /// then gives), and the paper's width in dots.
    struct Request {
        std::function<Bytes()> build;
        int paperWidth = 0; ///< 0: the virtual printer's default
    };

    /// `language` gives the language of the status line and of the notes on the paper when it
    /// is drawn (L10n::current when empty).
    explicit PaperPreview(std::function<ResolvedLanguage()> language, QObject* parent);
    /// What to draw now; called on the owner's thread when a drawing starts, so it takes a copy
    /// of what it needs.
    virtual Request request() const = 0;
    /// What it shows changed: draws once the change has rested.
    void changed();

private:
    struct Drawing;
    void draw();
    void show(const Drawing& drawing);

    std::function<ResolvedLanguage()> language_;
    int revision_ = 0;
    QImage image_;
    QString status_;
    QTimer pause_;
    OwnerThread ownerThread_{this};
    std::shared_ptr<WorkQueue> queue_ = WorkQueue::create();
    bool drawing_ = false;
    bool again_ = false;
};
