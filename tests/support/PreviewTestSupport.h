#pragma once

#include "Bytes.h"
#include "VirtualPrinter.h"

#include <QImage>

#include <string>

/// Helpers for the virtual printer's tests: a QGuiApplication for its fonts, colour checks and
/// a barcode decoder from outside the project (zbar).
namespace PreviewTestSupport {

/// Creates the QGuiApplication the printer's fonts need (offscreen), once per process.
void ensureGuiApplication();

/// Renders with the fonts ready, the notes on the paper in `language`.
VirtualPrinter::Paper render(const Bytes& job, int paperWidth = VirtualPrinter::defaultPaperWidth,
                             ResolvedLanguage language = ResolvedLanguage::chinese);

bool isBlack(QRgb pixel);
bool isWhite(QRgb pixel);
/// Red: a note, cut line, label edge or marker, which the printer does not print.
bool isAnnotation(QRgb pixel);
/// Whether any pixel of the image is red (isAnnotation).
bool hasAnnotation(const QImage& image);
/// Whether any pixel of row `y` is black.
bool rowHasBlack(const QImage& image, int y);

/// What zbarimg reads from the image (raw bytes of each symbol, one per line, without the
/// final line feed), after putting a white quiet zone around it. `symbology` limits decoding
/// to one zbar symbology name ("qrcode", "code39", ...); empty decodes all.
std::string zbarDecode(const QImage& image, const std::string& symbology = {});

} // namespace PreviewTestSupport
