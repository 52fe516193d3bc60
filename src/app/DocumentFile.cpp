/*
 * Reads and writes receipt documents as UTF-8 text. Every failure becomes a PrinterError whose
 * bilingual wording names the path. read() checks the size both before and after reading, rejects
 * text that is not UTF-8, drops a leading byte order mark and turns CRLF into LF. write() goes
 * through QSaveFile, so the target is replaced only at commit.
 */
#include "DocumentFile.h"

#include "PrinterError.h"
#include "Utf8.h"
#include "Wording.h"

#include <QFile>
#include <QSaveFile>

namespace DocumentFile {
namespace {

// {0} is the path; {1} is the system's error text.
constexpr Phrase cannotRead{"无法读取小票文档 {0}：{1}", "Cannot read the document {0}: {1}"};
constexpr Phrase tooLarge{"小票文档 {0} 超过 1 MiB，不能打开",
                          "The document {0} is larger than 1 MiB and cannot be opened"};
constexpr Phrase notText{"{0} 不是 UTF-8 文本，不能作为小票文档打开",
                         "{0} is not UTF-8 text and cannot be opened as a document"};
constexpr Phrase cannotWrite{"无法保存小票文档 {0}：{1}", "Cannot save the document {0}: {1}"};

Wording named(const QString& path) {
    return Wording(path.toStdString());
}

} // namespace

QString read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw PrinterError::readFailed(
            Wording(cannotRead, {named(path), Wording(file.errorString().toStdString())}));
    }
    // Checking the reported size first avoids reading an oversized file at all.
    if (file.size() > maxSize) {
        throw PrinterError::invalidArgument(Wording(tooLarge, {named(path)}));
    }
    // One byte past the limit tells a file that grew, or a device with no size, from one that
    // fits.
    const QByteArray bytes = file.read(maxSize + 1);
    if (file.error() != QFileDevice::NoError) {
        throw PrinterError::readFailed(
            Wording(cannotRead, {named(path), Wording(file.errorString().toStdString())}));
    }
    // For example, a file that reported exactly 1 MiB but has since grown returns maxSize + 1
    // bytes here and is rejected.
    if (bytes.size() > maxSize) {
        throw PrinterError::invalidArgument(Wording(tooLarge, {named(path)}));
    }
    if (!Utf8::isValid(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
        throw PrinterError::invalidArgument(Wording(notText, {named(path)}));
    }
    QString text = QString::fromUtf8(bytes);
    // U+FEFF is the byte order mark.
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    // Only CRLF pairs are replaced; a lone CR stays in the text.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

void write(const QString& path, const QString& text) {
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    // A short write fails like any other error. Without commit(), QSaveFile discards its temporary
    // file, so the existing document stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw PrinterError::writeFailed(
            Wording(cannotWrite, {named(path), Wording(file.errorString().toStdString())}));
    }
}

} // namespace DocumentFile
