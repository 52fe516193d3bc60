/*
 * Draws the preview off the window's thread. changed() restarts the single-shot pause, and redraw
 * either starts a drawing or, while one runs, marks that another is wanted. draw takes the request
 * and language on the owner's thread, then builds and renders on the worker queue. The result
 * comes back through OwnerThread, so it is dropped if the preview is gone. drawing_ and again_ are
 * used only on the owner's thread.
 */
#include "PaperPreview.h"

#include "PreviewSummary.h"
#include "PrinterError.h"
#include "VirtualPrinter.h"

#include <QCoreApplication>

#include <exception>
#include <utility>

PaperPreview::PaperPreview(std::function<ResolvedLanguage()> language, QObject* parent)
    : QObject(parent), language_(std::move(language)) {
    pause_.setSingleShot(true);
    pause_.setInterval(pauseMilliseconds);
    connect(&pause_, &QTimer::timeout, this, &PaperPreview::redraw);
}

PaperPreview::~PaperPreview() {
    queue_->waitUntilIdle();
}

void PaperPreview::changed() {
    // Starting a running single-shot timer restarts it, so each change moves the drawing another
    // 300 ms later.
    pause_.start();
}

/// One drawing: what it was asked for and what came of it.
struct PaperPreview::Drawing {
    Request request;
    ResolvedLanguage language = ResolvedLanguage::chinese;
    QImage image;
    QString status;
};

void PaperPreview::redraw() {
    pause_.stop();
    if (drawing_) {
        again_ = true; // the newest request is drawn once this drawing is done
        return;
    }
    draw();
}

void PaperPreview::draw() {
    drawing_ = true;
    auto drawing = std::make_shared<Drawing>();
    drawing->request = request();
    drawing->language = language_ ? language_() : L10n::current();
    // The worker keeps the shared Drawing alive. `this` is used only inside the posted show, which
    // OwnerThread runs only while the preview exists.
    queue_->post([drawing, owner = ownerThread_, this] {
        const ResolvedLanguage language = drawing->language;
        try {
            const Bytes job = drawing->request.build();
            VirtualPrinter::Settings settings;
            if (drawing->request.paperWidth > 0) {
                settings.paperWidth = drawing->request.paperWidth;
            }
            settings.language = language;
            VirtualPrinter::Paper paper = VirtualPrinter::render(job, settings);
            drawing->image = std::move(paper.image);
            drawing->status = QString::fromStdString(
                PreviewSummary::status(paper.findings, paper.findingCount).in(language));
        } catch (const PrinterError& error) {
            drawing->status = L10n::format(L10nKey::previewErrorFormat, language,
                                           {QString::fromStdString(error.message(language))});
        } catch (const std::exception& error) {
            drawing->status = L10n::format(L10nKey::previewErrorFormat, language,
                                           {QString::fromUtf8(error.what())});
        }
        owner.post([this, drawing] { show(*drawing); });
    });
}

void PaperPreview::show(const Drawing& drawing) {
    image_ = drawing.image;
    status_ = drawing.status;
    ++revision_;
    drawing_ = false;
    Q_EMIT imageChanged();
    // Any number of redraws that arrived during a drawing result in a single further drawing of
    // the then newest request.
    if (std::exchange(again_, false)) {
        draw();
    }
}

void PaperPreview::waitUntilDrawn() {
    // The loop repeats because show may start one more drawing. sendPostedEvents delivers the
    // queued show that clears drawing_.
    while (drawing_) {
        queue_->waitUntilIdle();
        QCoreApplication::sendPostedEvents();
    }
}
