#include "PaperCanvas.h"

#include "PrinterText.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>

PaperCanvas::PaperCanvas(int width, std::int64_t maxPixels)
    : width_(width),
      maxRows_(static_cast<int>(std::clamp<std::int64_t>(maxPixels / width, 1, 1 << 20))) {}

PaperCanvas::~PaperCanvas() {
    std::free(rows_);
}

bool PaperCanvas::reach(int bottom) {
    if (full_ || bottom > maxRows_) {
        full_ = true;
        return false;
    }
    const std::size_t stride = static_cast<std::size_t>(width_) * 4;
    if (bottom > capacity_) {
        const int rows = std::min(maxRows_, std::max({bottom, capacity_ + capacity_ / 2, 256}));
        void* grown = std::realloc(rows_, static_cast<std::size_t>(rows) * stride);
        if (grown == nullptr) {
            full_ = true;
            return false;
        }
        rows_ = static_cast<std::uint8_t*>(grown);
        capacity_ = rows;
    }
    if (bottom > white_) {
        // RGB32 white is all bytes FF.
        std::memset(rows_ + static_cast<std::size_t>(white_) * stride, 0xFF,
                    static_cast<std::size_t>(bottom - white_) * stride);
        white_ = bottom;
        image_ =
            QImage(rows_, width_, white_, static_cast<qsizetype>(stride), QImage::Format_RGB32);
    }
    extent_ = std::max(extent_, bottom);
    return true;
}

bool PaperCanvas::feed(int dots) {
    if (!reach(position_ + std::max(dots, 0))) {
        return false;
    }
    position_ += std::max(dots, 0);
    return true;
}

void PaperCanvas::band(const QString& text, bool cutLine) {
    constexpr int height = 22;
    const int top = position_;
    if (!feed(height)) {
        return;
    }
    QPainter painter(&image_);
    painter.setPen(PrinterText::annotationColour);
    painter.setFont(PrinterText::annotationFont(14));
    if (cutLine) {
        QPen pen(PrinterText::annotationColour, 1, Qt::DashLine);
        painter.setPen(pen);
        painter.drawLine(0, top + height / 2, width_ - 1, top + height / 2);
        painter.setPen(PrinterText::annotationColour);
        const QRect label(4, top + 2, painter.fontMetrics().horizontalAdvance(text) + 8, 18);
        painter.fillRect(label, Qt::white);
        painter.drawText(label, Qt::AlignCenter, text);
    } else {
        painter.drawRect(1, top + 1, width_ - 3, height - 3);
        painter.drawText(QRect(5, top + 1, width_ - 8, height - 2),
                         Qt::AlignVCenter | Qt::AlignLeft, text);
    }
}

void PaperCanvas::mark(int x, int y, std::size_t number) {
    markers_.push_back({x, y, number});
}

QImage PaperCanvas::finish() {
    const int length = std::max({extent_, position_, 1});
    full_ = false; // the paper may be finished up to its limit whatever stopped it
    QImage paper;
    if (reach(std::min(length, maxRows_))) {
        // Hand the block over: the image frees it when its last copy goes.
        paper = QImage(
            rows_, width_, std::min(length, maxRows_), static_cast<qsizetype>(width_) * 4,
            QImage::Format_RGB32, [](void* rows) { std::free(rows); }, rows_);
        rows_ = nullptr;
        capacity_ = white_ = 0;
        image_ = QImage();
    }
    if (paper.isNull()) {
        paper = QImage(width_, 1, QImage::Format_RGB32);
        paper.fill(Qt::white);
    }
    if (!markers_.empty()) {
        QPainter painter(&paper);
        painter.setFont(PrinterText::annotationFont(11));
        for (const Marker& marker : markers_) {
            const int x = std::clamp(marker.x, 0, std::max(paper.width() - 6, 0));
            const int y = std::clamp(marker.y, 0, std::max(paper.height() - 1, 0));
            const QPoint triangle[3] = {{x - 5, y}, {x + 5, y}, {x, y + 8}};
            painter.setPen(Qt::NoPen);
            painter.setBrush(PrinterText::annotationColour);
            painter.drawPolygon(triangle, 3);
            const QString label = QStringLiteral("?%1").arg(marker.number);
            const int labelWidth = painter.fontMetrics().horizontalAdvance(label) + 4;
            // The number goes right of the triangle, or left of it at the right edge.
            const int labelLeft = x + 6 + labelWidth <= paper.width() ? x + 6 : x - 6 - labelWidth;
            const QRect box(labelLeft, y, labelWidth, 13);
            painter.fillRect(box, Qt::white);
            painter.setPen(PrinterText::annotationColour);
            painter.drawText(box, Qt::AlignCenter, label);
        }
    }
    return paper;
}
