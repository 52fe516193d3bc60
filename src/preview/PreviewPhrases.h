#pragma once

#include "Wording.h"

/// What more than one part of the virtual printer says about a job, in both languages.
namespace PreviewPhrases {

inline constexpr Phrase incomplete{"指令不完整：任务在指令中途结束",
                                   "The job ends in the middle of a command"};
inline constexpr Phrase invalidCharacter{"不是有效的 GB 18030 字符",
                                         "Not a valid GB 18030 character"};

/// {0} is one of the things below, {1} its width and {2} the paper's, in dots.
inline constexpr Phrase tooWide{"{0}宽 {1} 点，超出纸宽 {2} 点：右侧打印不出",
                                "The {0} is {1} dots wide, wider than the {2}-dot paper, so "
                                "its right side does not print"};
/// The same within a print area narrower than the paper (GS L, GS W): {2} is the area's width.
inline constexpr Phrase tooWideForArea{"{0}宽 {1} 点，超出打印区域宽 {2} 点：右侧打印不出",
                                       "The {0} is {1} dots wide, wider than the {2}-dot print "
                                       "area, so its right side does not print"};
inline constexpr Phrase barcode{"条码", "barcode"};
inline constexpr Phrase qrCode{"QR 码", "QR code"};
inline constexpr Phrase rasterImage{"光栅图", "raster image"};
inline constexpr Phrase label{"标签", "label"};

/// {0} says why.
inline constexpr Phrase barcodeNotEncoded{"条码无法编码，打印机不打印：{0}",
                                          "The barcode cannot be encoded and the printer prints "
                                          "nothing: {0}"};
inline constexpr Phrase qrCodeNotEncoded{"QR 码无法编码，打印机不打印：{0}",
                                         "The QR code cannot be encoded and the printer prints "
                                         "nothing: {0}"};
/// {0} is libzint's own reason, in English.
inline constexpr Phrase libzint{"libzint：{0}", "libzint: {0}"};

} // namespace PreviewPhrases
