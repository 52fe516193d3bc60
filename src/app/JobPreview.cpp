#include "JobPreview.h"

#include "PreviewSummary.h"
#include "PrintJobs.h"
#include "PrinterError.h"
#include "VirtualPrinter.h"

#include <exception>

JobPreview::JobPreview(std::function<ResolvedLanguage()> language, QObject* parent)
    : QObject(parent), language_(std::move(language)) {
    pause_.setSingleShot(true);
    pause_.setInterval(pauseMilliseconds);
    connect(&pause_, &QTimer::timeout, this, &JobPreview::redraw);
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

void JobPreview::redraw() {
    pause_.stop();
    const ResolvedLanguage language = language_ ? language_() : L10n::current();
    static constexpr PrintJobs::TextJobKind jobKinds[] = {PrintJobs::TextJobKind::receipt,
                                                          PrintJobs::TextJobKind::label,
                                                          PrintJobs::TextJobKind::cpcl};
    // Runs from the event loop: nothing may escape.
    try {
        const Bytes job = PrintJobs::textJob(jobKinds[kind()], text_.toStdString());
        VirtualPrinter::Settings settings;
        settings.language = language;
        VirtualPrinter::Paper paper = VirtualPrinter::render(job, settings);
        image_ = std::move(paper.image);
        status_ = QString::fromStdString(
            PreviewSummary::status(paper.findings, paper.findingCount).in(language));
    } catch (const PrinterError& error) {
        image_ = QImage();
        status_ = L10n::format(L10nKey::previewErrorFormat, language,
                               {QString::fromStdString(error.message(language))});
    } catch (const std::exception& error) {
        image_ = QImage();
        status_ =
            L10n::format(L10nKey::previewErrorFormat, language, {QString::fromUtf8(error.what())});
    }
    ++revision_;
    Q_EMIT imageChanged();
}
