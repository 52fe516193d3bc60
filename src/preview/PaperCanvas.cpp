/*
 * Keeps a growing paper strip as two layers and flattens them into one picture in finish(). One is
 * a one-bit dot layer that reach() and feed() extend. The other is an RGB32 colour layer whose
 * rows image() whitens only on first use. Every drawing step first reaches its rows; once a reach
 * goes past maxRows_ or an allocation fails, full_ stops further growth until finish() clears it.
 * Markers are only queued by mark() and drawn in at the end by drawMarkers(), over both layers.
 * finish() tries an 8-bit palette image first and falls back to RGB32 when the painted colours
 * need more than 256 entries.
 */
#include "PaperCanvas.h"

#include "PrinterText.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

namespace {

// Opaque ARGB values; the combine steps compare pixels against them after forcing the alpha byte
// to FF.
constexpr QRgb white = 0xFFFFFFFFu;
constexpr QRgb black = 0xFF000000u;

// Resizes a layer block to rows * stride bytes. On failure realloc leaves the old block, and this
// leaves its capacity, as they were, so what was drawn survives. New bytes are not cleared:
// reach() and image() clear rows as they come into use.
bool grow(std::uint8_t*& block, int& capacity, int rows, std::size_t stride) {
    void* grown = std::realloc(block, static_cast<std::size_t>(rows) * stride);
    if (grown == nullptr) {
        return false;
    }
    block = static_cast<std::uint8_t*>(grown);
    capacity = rows;
    return true;
}

// Dot x lives in byte x / 8, the leftmost in bit 7: x = 10 reads byte 1 with mask 0x20.
bool dotAt(const std::uint8_t* row, int x) {
    return (row[x >> 3] & (0x80 >> (x & 7))) != 0;
}

} // namespace

// maxRows_ is the pixel budget divided by the width, kept between 1 and 2^20 rows. Each dot row is
// padded to whole 32-bit words: width 580 gives (611 / 32) * 4 = 76 bytes.
PaperCanvas::PaperCanvas(int width, std::int64_t maxPixels, ResolvedLanguage language)
    : width_(width),
      maxRows_(static_cast<int>(std::clamp<std::int64_t>(maxPixels / width, 1, 1 << 20))),
      language_(language), dotStride_(static_cast<std::size_t>((width + 31) / 32 * 4)) {}

PaperCanvas::~PaperCanvas() {
    std::free(dots_);
    std::free(colour_);
}

// Rows below dotClear_ are already zeroed, so each row is cleared once however often it is
// reached. extent_ remembers the lowest row ever reached, which may lie below the feed position.
bool PaperCanvas::reach(int bottom) {
    if (full_ || bottom > maxRows_) {
        full_ = true;
        return false;
    }
    if (bottom > dotCapacity_) {
        // Capacity grows to at least 256 rows and otherwise doubles, capped at maxRows_. From 0,
        // bottom 30 allocates 256 rows; then bottom 300 allocates 512.
        const int rows = std::min(maxRows_, std::max({bottom, dotCapacity_ * 2, 256}));
        if (!grow(dots_, dotCapacity_, rows, dotStride_)) {
            full_ = true;
            return false;
        }
    }
    if (bottom > dotClear_) {
        std::memset(dots_ + static_cast<std::size_t>(dotClear_) * dotStride_, 0,
                    static_cast<std::size_t>(bottom - dotClear_) * dotStride_);
        dotClear_ = bottom;
    }
    extent_ = std::max(extent_, bottom);
    return true;
}

// Negative feeds count as 0, so the position never moves up, and it moves only after the rows
// below it have been reached.
bool PaperCanvas::feed(int dots) {
    if (!reach(position_ + std::max(dots, 0))) {
        return false;
    }
    position_ += std::max(dots, 0);
    return true;
}

QImage& PaperCanvas::image(int top, int bottom) {
    const std::size_t stride = static_cast<std::size_t>(width_) * 4;
    // The range is clamped to reached rows, so only rows the dot layer also holds can be painted.
    top = std::clamp(top, 0, dotClear_);
    bottom = std::clamp(bottom, top, dotClear_);
    if (bottom > colourCapacity_) {
        const int rows = std::min(maxRows_, std::max({bottom, colourCapacity_ * 2, 256}));
        if (!grow(colour_, colourCapacity_, rows, stride)) {
            throw std::bad_alloc();
        }
        // realloc may have moved the block, so the old view would point at freed memory.
        image_ = QImage();
    }
    if (painted_.size() < static_cast<std::size_t>(bottom)) {
        painted_.resize(static_cast<std::size_t>(bottom), 0);
    }
    // Each row is whitened only the first time it is asked for; later calls keep what was painted
    // there.
    for (int y = top; y < bottom; ++y) {
        if (painted_[static_cast<std::size_t>(y)] == 0) {
            // RGB32 white is all bytes FF.
            std::memset(colour_ + static_cast<std::size_t>(y) * stride, 0xFF, stride);
            painted_[static_cast<std::size_t>(y)] = 1;
        }
    }
    // The view spans the whole capacity, including rows not yet whitened; only rows marked in
    // painted_ are ever read back.
    if (image_.isNull() || image_.height() < bottom) {
        image_ = QImage(colour_, width_, colourCapacity_, static_cast<qsizetype>(stride),
                        QImage::Format_RGB32);
    }
    return image_;
}

void PaperCanvas::band(const Wording& note, bool cutLine) {
    constexpr int height = 22;
    const QString text = QString::fromStdString(note.in(language_));
    const int top = position_;
    // The band takes 22 rows at the feed position; if the feed does not fit, nothing is drawn.
    if (!feed(height)) {
        return;
    }
    QPainter painter(&image(top, top + height));
    painter.setPen(PrinterText::annotationColour);
    painter.setFont(PrinterText::annotationFont(14));
    // A cut is a dashed line through the band's middle, with its label on a white patch at the
    // left; any other note sits in a frame.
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
    // Markers are only queued here and drawn in finish(), so nothing painted later can cover them.
    if (number == 0) {
        return;
    }
    markers_.push_back({x, y, number});
}

void PaperCanvas::drawMarkers(int length) {
    const QFont font = PrinterText::annotationFont(11);
    const QFontMetrics metrics(font);
    for (const Marker& marker : markers_) {
        // x stays at least 6 dots from the right edge and y inside the paper, so a marker placed
        // past the paper's end is drawn on its last row.
        const int x = std::clamp(marker.x, 0, std::max(width_ - 6, 0));
        const int y = std::clamp(marker.y, 0, std::max(length - 1, 0));
        const QString label = QStringLiteral("?%1").arg(marker.number);
        const int labelWidth = metrics.horizontalAdvance(label) + 4;
        // Only the rows the marker covers become colour rows.
        const int bottom = std::min(y + 13, length);
        QImage& colour = image(y, bottom);
        // A marker goes over everything, dots included: they move into the colour rows first.
        for (int row = y; row < bottom; ++row) {
            auto* pixels = reinterpret_cast<QRgb*>(colour.scanLine(row));
            std::uint8_t* dots = dotRow(row);
            for (int dot = 0; dot < width_; ++dot) {
                if (dotAt(dots, dot) && (pixels[dot] | 0xFF000000u) == white) {
                    pixels[dot] = black;
                }
            }
            // In colour rows a white pixel lets the dot beneath show, so without this the white
            // label box would show dots through it.
            std::memset(dots, 0, dotStride_);
        }
        QPainter painter(&colour);
        painter.setFont(font);
        // Clipping keeps the triangle and label inside the rows image() just whitened.
        painter.setClipRect(0, y, width_, bottom - y);
        const QPoint triangle[3] = {{x - 5, y}, {x + 5, y}, {x, y + 8}};
        painter.setPen(Qt::NoPen);
        painter.setBrush(PrinterText::annotationColour);
        painter.drawPolygon(triangle, 3);
        // The number goes right of the triangle, or left of it at the right edge.
        const int labelLeft = x + 6 + labelWidth <= width_ ? x + 6 : x - 6 - labelWidth;
        // With width 576, x 570 and a 20-dot label: 570 + 6 + 20 = 596 > 576, so the box starts at
        // 544.
        const QRect box(labelLeft, y, labelWidth, 13);
        painter.fillRect(box, Qt::white);
        painter.setPen(PrinterText::annotationColour);
        painter.drawText(box, Qt::AlignCenter, label);
    }
}

// Where a row holds colour, a painted (not white) pixel shows over a dot; elsewhere the dot
// shows. Painted rows and raster rows rarely meet: text and pictures take their own rows.
QImage PaperCanvas::combineIndexed(int length) const {
    QImage paper(width_, length, QImage::Format_Indexed8);
    if (paper.isNull()) {
        return paper;
    }
    // White and black are fixed as indexes 0 and 1, so unpainted rows are written straight from
    // their bits without a map lookup.
    QList<QRgb> palette = {white, black};
    std::unordered_map<QRgb, std::uint8_t> indexes = {{white, 0}, {black, 1}};
    // Eight dots of one byte as eight palette indexes (0 white, 1 black).
    static const std::array<std::uint64_t, 256> spread = [] {
        std::array<std::uint64_t, 256> table{};
        for (int value = 0; value < 256; ++value) {
            std::uint8_t bytes[8];
            for (int bit = 0; bit < 8; ++bit) {
                bytes[bit] = (value & (0x80 >> bit)) != 0 ? 1 : 0;
            }
            // memcpy keeps byte order, so copying an entry back puts the leftmost dot first: 0xA0
            // becomes 1 0 1 0 0 0 0 0.
            std::memcpy(&table[static_cast<std::size_t>(value)], bytes, 8);
        }
        return table;
    }();
    const std::size_t colourStride = static_cast<std::size_t>(width_) * 4;
    const int wholeBytes = width_ / 8;
    for (int y = 0; y < length; ++y) {
        std::uint8_t* out = paper.scanLine(y);
        const std::uint8_t* dots = dots_ + static_cast<std::size_t>(y) * dotStride_;
        const bool painted =
            static_cast<std::size_t>(y) < painted_.size() && painted_[static_cast<std::size_t>(y)];
        if (!painted) {
            for (int k = 0; k < wholeBytes; ++k) {
                std::memcpy(out + k * 8, &spread[dots[k]], 8);
            }
            // When the width is not a multiple of 8, the last partial byte is read dot by dot;
            // padding bits past the width are never read.
            for (int x = wholeBytes * 8; x < width_; ++x) {
                out[x] = dotAt(dots, x) ? 1 : 0;
            }
            continue;
        }
        const auto* colours =
            reinterpret_cast<const QRgb*>(colour_ + static_cast<std::size_t>(y) * colourStride);
        for (int x = 0; x < width_; ++x) {
            const QRgb colour = colours[x] | 0xFF000000u;
            if (colour == white) {
                out[x] = dotAt(dots, x) ? 1 : 0;
                continue;
            }
            auto found = indexes.find(colour);
            if (found == indexes.end()) {
                if (palette.size() == 256) {
                    // A uint8 index addresses at most 256 entries; the null image makes finish()
                    // fall back to RGB32.
                    return QImage(); // too many colours for a palette
                }
                found = indexes.emplace(colour, static_cast<std::uint8_t>(palette.size())).first;
                palette.push_back(colour);
            }
            out[x] = found->second;
        }
    }
    paper.setColorTable(palette);
    return paper;
}

// Same rule as combineIndexed without a palette: unpainted rows count as white, so every set dot
// shows black.
QImage PaperCanvas::combineRgb(int length) const {
    QImage paper(width_, length, QImage::Format_RGB32);
    if (paper.isNull()) {
        return paper;
    }
    const std::size_t colourStride = static_cast<std::size_t>(width_) * 4;
    for (int y = 0; y < length; ++y) {
        auto* out = reinterpret_cast<QRgb*>(paper.scanLine(y));
        const std::uint8_t* dots = dots_ + static_cast<std::size_t>(y) * dotStride_;
        const bool painted =
            static_cast<std::size_t>(y) < painted_.size() && painted_[static_cast<std::size_t>(y)];
        const auto* colours =
            reinterpret_cast<const QRgb*>(colour_ + static_cast<std::size_t>(y) * colourStride);
        for (int x = 0; x < width_; ++x) {
            const QRgb colour = painted ? colours[x] | 0xFF000000u : white;
            out[x] = colour == white && dotAt(dots, x) ? black : colour;
        }
    }
    return paper;
}

QImage PaperCanvas::finish() {
    // The paper is at least one row long and no shorter than the feed position or anything drawn
    // below it.
    const int length = std::max({extent_, position_, 1});
    full_ = false; // the paper may be finished up to its limit whatever stopped it
    QImage paper;
    // With full_ cleared and the length capped at maxRows_, this reach fails only when allocation
    // fails. When nothing was fed, it also makes the single row exist.
    if (reach(std::min(length, maxRows_))) {
        const int rows = std::min(length, maxRows_);
        // image() throws bad_alloc when the colour layer cannot grow; markers drawn before the
        // failure stay.
        try {
            drawMarkers(rows);
        } catch (const std::bad_alloc&) {
            // Out of memory for the marker rows: the paper comes without them.
        }
        image_ = QImage();
        paper = combineIndexed(rows);
        if (paper.isNull()) {
            paper = combineRgb(rows);
        }
    }
    if (paper.isNull()) {
        // If no combined image could be made, the result is one white row rather than a null
        // image.
        paper = QImage(width_, 1, QImage::Format_RGB32);
        paper.fill(Qt::white);
    }
    return paper;
}
