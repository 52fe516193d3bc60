/*
 * Tracks one job at a time. start() resets the counters and raises busy, update() records the
 * bytes taken against the total, and finish() lowers busy and cancelling. cancel() marks the job
 * as cancelling and then calls the supplied callback, at most once per job.
 */
#include "JobProgress.h"

#include "InterfaceLanguage.h"

#include <cmath>

JobProgress::JobProgress(InterfaceLanguage& language, std::function<void()> cancelJob,
                         QObject* parent)
    : QObject(parent), language_(language), cancelJob_(std::move(cancelJob)) {
    connect(&language_, &InterfaceLanguage::changed, this, &JobProgress::progressChanged);
}

double JobProgress::fraction() const {
    // A total of zero or less means the size is not known yet and reads as -1, which also avoids
    // dividing by zero.
    return total_ > 0 ? static_cast<double>(taken_) / static_cast<double>(total_) : -1.0;
}

QString JobProgress::text() const {
    if (total_ <= 0) {
        return {};
    }
    // Rounded down, so 100% shows only when everything is taken; e.g. 999 of 1000 bytes reads 99%.
    const auto percent = static_cast<std::int64_t>(std::floor(fraction() * 100.0));
    return language_.format(L10nKey::progressFormat,
                            {language_.dataSize(taken_), language_.dataSize(total_), percent});
}

void JobProgress::cancel() {
    // With no job running, or with cancelling already set, cancelJob_ is not called again.
    if (!busy_ || cancelling_) {
        return;
    }
    cancelling_ = true;
    Q_EMIT cancellingChanged();
    cancelJob_();
}

void JobProgress::start() {
    busy_ = true;
    cancelling_ = false;
    taken_ = 0;
    total_ = 0;
    Q_EMIT busyChanged();
    Q_EMIT cancellingChanged();
    Q_EMIT progressChanged();
}

void JobProgress::update(qint64 taken, qint64 total) {
    if (taken == taken_ && total == total_) {
        return;
    }
    taken_ = taken;
    total_ = total;
    Q_EMIT progressChanged();
}

void JobProgress::finish() {
    busy_ = false;
    // cancellingChanged fires only if the flag was actually set, while busyChanged fires every
    // time.
    const bool wasCancelling = cancelling_;
    cancelling_ = false;
    if (wasCancelling) {
        Q_EMIT cancellingChanged();
    }
    Q_EMIT busyChanged();
}
