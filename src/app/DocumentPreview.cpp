/*
 * Keeps the receipt text and paper width for the preview; each real change emits its property
 * signal and calls the base class's changed(). request() packs a job that builds the receipt from
 * the current text, width and drawer.
 */
#include "DocumentPreview.h"

#include "ReceiptDocument.h"

#include <utility>

DocumentPreview::DocumentPreview(std::shared_ptr<ScriptDrawing::Drawer> drawer,
                                 std::function<ResolvedLanguage()> language, QObject* parent)
    : PaperPreview(std::move(language), parent), drawer_(std::move(drawer)) {}

void DocumentPreview::setText(const QString& value) {
    if (value == text_) {
        return;
    }
    text_ = value;
    Q_EMIT textChanged();
    changed();
}

void DocumentPreview::setPaperWidth(int dots) {
    // A width ReceiptDocument rejects, or the width already set, returns before any signal, so the
    // setter never emits without a change.
    if (!ReceiptDocument::isPaperWidth(dots) || dots == paperWidth_) {
        return;
    }
    paperWidth_ = dots;
    Q_EMIT paperWidthChanged();
    changed();
}

// The lambda holds its own shared_ptr to the drawer, so the drawer lives as long as the lambda
// does, even after this preview is gone.
PaperPreview::Request DocumentPreview::request() const {
    // The text is shared, not copied, here; the worker converts it.
    return {[text = text_, width = paperWidth_, drawer = drawer_] {
                return ReceiptDocument::build(text.toStdString(), {width, drawer.get()});
            },
            paperWidth_};
}
