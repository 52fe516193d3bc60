#pragma once

#include "Localization.h"
#include "OwnerThread.h"
#include "WorkQueue.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

/// What the next print button would send, drawn by the virtual printer: the editor's text as
/// the full receipt, the label or the CPCL label. It redraws a moment after the text or the
/// kind last changed, so typing does not redraw on every key, and draws on a worker, so a long
/// text never holds up the window; while one drawing runs, only the newest request waits. It
/// builds bytes and draws them; it never opens a channel or sends anything.
class JobPreview : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(int revision READ revision NOTIFY imageChanged)
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY imageChanged)
    Q_PROPERTY(QString status READ status NOTIFY imageChanged)

public:
    /// The jobs it can show, in the order of the window's selector.
    enum class Kind { receipt = 0, label = 1, cpcl = 2 };
    Q_ENUM(Kind)

    /// `language` gives the language of the status line and of the notes on the paper when it
    /// is drawn (L10n::current when empty).
    explicit JobPreview(std::function<ResolvedLanguage()> language = {}, QObject* parent = nullptr);
    /// Waits for a drawing under way: it uses Qt's fonts, which must outlive it.
    ~JobPreview() override;

    QString text() const { return text_; }
    void setText(const QString& value);
    int kind() const { return static_cast<int>(kind_); }
    void setKind(int value);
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

    /// How long the text must rest before it is drawn.
    static constexpr int pauseMilliseconds = 300;

Q_SIGNALS:
    void textChanged();
    void kindChanged();
    void imageChanged();

private:
    struct Drawing;
    void draw();
    void show(const Drawing& drawing);

    std::function<ResolvedLanguage()> language_;
    QString text_;
    Kind kind_ = Kind::receipt;
    int revision_ = 0;
    QImage image_;
    QString status_;
    QTimer pause_;
    OwnerThread ownerThread_{this};
    std::shared_ptr<WorkQueue> queue_ = WorkQueue::create();
    bool drawing_ = false;
    bool again_ = false;
};
