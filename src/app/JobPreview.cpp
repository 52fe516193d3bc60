/*
 * Holds the editor text and the chosen job kind; each real change emits its signal and calls the
 * base class's changed(). request() hands over a job that turns the text into the chosen PrintJobs
 * text job.
 */
#include "JobPreview.h"

#include "PrintJobs.h"

#include <utility>

JobPreview::JobPreview(std::function<ResolvedLanguage()> language, QObject* parent)
    : PaperPreview(std::move(language), parent) {}

void JobPreview::setText(const QString& value) {
    if (value == text_) {
        return;
    }
    text_ = value;
    Q_EMIT textChanged();
    changed();
}

void JobPreview::setKind(int value) {
    // Only 0 to 2 are accepted, the values of Kind; e.g. setKind(3), or the kind already set,
    // changes nothing.
    if (value < 0 || value > static_cast<int>(Kind::cpcl) || value == kind()) {
        return;
    }
    kind_ = static_cast<Kind>(value);
    Q_EMIT kindChanged();
    changed();
}

PaperPreview::Request JobPreview::request() const {
    // Indexed by Kind's value, so this array must stay in the enum's order: receipt, label, cpcl.
    static constexpr PrintJobs::TextJobKind jobKinds[] = {PrintJobs::TextJobKind::receipt,
                                                          PrintJobs::TextJobKind::label,
                                                          PrintJobs::TextJobKind::cpcl};
    // The text is shared, not copied, here; the worker converts it.
    return {[kind = jobKinds[static_cast<int>(kind_)], text = text_] {
                return PrintJobs::textJob(kind, text.toStdString());
            },
            0};
}
