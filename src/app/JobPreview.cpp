#include "JobPreview.h"

#include "PreviewSummary.h"
#include "PrintJobs.h"
#include "PrinterError.h"
#include "VirtualPrinter.h"

#include <QCoreApplication>

#include <exception>
#include <utility>

JobPreview::JobPreview(std::function<ResolvedLanguage()> language, QObject* parent)
    : QObject(parent), language_(std::move(language)) {
    pause_.setSingleShot(true);
    pause_.setInterval(pauseMilliseconds);
    connect(&pause_, &QTimer::timeout, this, &JobPreview::redraw);
}

JobPreview::~JobPreview() {
    queue_->waitUntilIdle();
}

void JobPreview::setText(const QString& value) {
    if (value == text_) {
        return;
    }
    text_ = value;
    Q_EMIT textChanged();
    pause_.start();
}

void JobPreview::setKind(int value) {
    if (value < 0 || value > static_cast<int>(Kind::cpcl) || value == kind()) {
        return;
    }
    kind_ = static_cast<Kind>(value);
    Q_EMIT kindChanged();
    pause_.start();
}

/// One drawing: what it was asked for and what came of it.
struct JobPreview::Drawing {
    QString text;
    Kind kind = Kind::receipt;
    ResolvedLanguage language = ResolvedLanguage::chinese;
    QImage image;
    QString status;
};

void JobPreview::redraw() {
    pause_.stop();
    if (drawing_) {
        again_ = true; // the newest text is drawn once this drawing is done
        return;
    }
    draw();
}

void JobPreview::draw() {
    drawing_ = true;
    auto drawing = std::make_shared<Drawing>();
    drawing->text = text_;
    drawing->kind = kind_;
    drawing->language = language_ ? language_() : L10n::current();
    queue_->post([drawing, owner = ownerThread_, this] {
        static constexpr PrintJobs::TextJobKind jobKinds[] = {PrintJobs::TextJobKind::receipt,
                                                              PrintJobs::TextJobKind::label,
                                                              PrintJobs::TextJobKind::cpcl};
        const ResolvedLanguage language = drawing->language;
        try {
            const Bytes job = PrintJobs::textJob(jobKinds[static_cast<int>(drawing->kind)],
                                                 drawing->text.toStdString());
            VirtualPrinter::Settings settings;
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

void JobPreview::show(const Drawing& drawing) {
    image_ = drawing.image;
    status_ = drawing.status;
    ++revision_;
    drawing_ = false;
    Q_EMIT imageChanged();
    if (std::exchange(again_, false)) {
        draw();
    }
}

void JobPreview::waitUntilDrawn() {
    while (drawing_) {
        queue_->waitUntilIdle();
        QCoreApplication::sendPostedEvents();
    }
}
