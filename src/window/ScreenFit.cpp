#include "ScreenFit.h"

#include <QEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>

ScreenFit ScreenFit::on(QSize available, QMargins frame) {
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    ScreenFit fit;
    fit.room = room.expandedTo(QSize(1, 1));
    fit.minimum = least.boundedTo(room).expandedTo(QSize(1, 1));
    fit.size = preferred.boundedTo(room).expandedTo(fit.minimum);
    return fit;
}

ScreenFitter::ScreenFitter(QWindow* window) : QObject(window), window_(window) {
    fit();
    connect(window_, &QWindow::screenChanged, this, &ScreenFitter::fit);
    window_->installEventFilter(this);
}

bool ScreenFitter::eventFilter(QObject* watched, QEvent* event) {
    // The frame's size arrives with one of these once the window manager has framed it.
    const QEvent::Type type = event->type();
    if (watched == window_ &&
        (type == QEvent::Expose || type == QEvent::Move || type == QEvent::Resize) &&
        window_->frameMargins() != frame_) {
        fit();
    }
    return false;
}

void ScreenFitter::fit() {
    const QScreen* screen = window_->screen();
    if (screen == nullptr) {
        return;
    }
    frame_ = window_->frameMargins();
    const ScreenFit fit = ScreenFit::on(screen->availableGeometry().size(), frame_);
    window_->setMinimumSize(fit.minimum);
    // The first time the asked-for size; later the window's own size, within the room.
    window_->resize(fitted_ ? window_->size().boundedTo(fit.room) : fit.size);
    fitted_ = true;
    // A frame that reaches past the screen's free area is moved back onto it.
    const QRect available = screen->availableGeometry();
    const QRect frame = window_->frameGeometry();
    if (window_->isVisible() && !available.contains(frame)) {
        window_->setFramePosition(
            QPoint(std::clamp(frame.x(), available.left(),
                              std::max(available.left(), available.right() - frame.width() + 1)),
                   std::clamp(frame.y(), available.top(),
                              std::max(available.top(), available.bottom() - frame.height() + 1))));
    }
}
