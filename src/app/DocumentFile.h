#pragma once

#include <QString>

#include <cstdint>

/// Receipt document files (".receipt"): UTF-8 text the Document box opens and saves. Both block
/// on the disk: call them on a worker.
namespace DocumentFile {

/// The largest file the box opens: 1 MiB, far more than a receipt with its pictures needs,
/// and as much as the window's editor takes without lagging.
inline constexpr std::int64_t maxSize = std::int64_t{1024} * 1024;
/// The name ending the save dialog adds when the user gives none.
inline constexpr const char* suffix = "receipt";

/// The file's text, without a byte order mark and with its line ends as line feeds. Throws
/// PrinterError: readFailed with the system's reason, invalidArgument for a file larger than
/// maxSize or one that is not UTF-8 text.
QString read(const QString& path);
/// Writes the text as the whole file in UTF-8, replacing it only once all of it is written.
/// Throws PrinterError writeFailed with the reason.
void write(const QString& path, const QString& text);

} // namespace DocumentFile
