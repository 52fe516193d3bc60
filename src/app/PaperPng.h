#pragma once

#include <QByteArray>
#include <QImage>

/// The preview's paper as a PNG file's bytes. Paper with a small palette (black dots on white,
/// a few note colours) is written at the least bit depth its palette needs with fast
/// compression: an 8-bit or true-colour file of the same rows takes several times as long to
/// compress. Other pictures go through Qt's writer. An empty array when it cannot be encoded.
namespace PaperPng {

QByteArray encode(const QImage& paper);

} // namespace PaperPng
