#include "PaperCanvas.h"

#include "PrinterText.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

PaperCanvas::PaperCanvas(int width, std::int64_t maxPixels)
    : width_(width),
      maxRows_(static_cast<int>(std::clamp<std::int64_t>(maxPixels / width, 1, 1 << 20))) {}

bool PaperCanvas::reach(int bottom) {
    if (full_ || bottom > maxRows_) {
        full_ = true;
        return false;
    }
    if (bottom > image_.height()) {
        // Grow geometrically so a long job copies each row only a few times.
        const int rows = std::min(maxRows_, std::max({bottom, image_.height() * 2, 256}));
        QImage grown(width_, rows, QImage::Format_RGB32);
        if (grown.isNull()) {
            full_ = true;
            return false;
        }
        grown.fill(Qt::white);
        for (int y = 0; y < image_.height(); ++y) {
            std::memcpy(grown.scanLine(y), image_.constScanLine(y),
                        static_cast<std::size_t>(image_.bytesPerLine()));
        }
        image_ = std::move(grown);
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
    if (length > image_.height()) {
        const bool wasFull = full_;
        full_ = false;
        reach(std::min(length, maxRows_));
        full_ = wasFull;
    }
    QImage paper = image_.copy(0, 0, width_, std::min(length, std::max(image_.height(), 1)));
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
