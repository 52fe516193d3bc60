#pragma once

#include "PrinterError.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

/// The user's choice of interface language, in the order of the language picker.
enum class AppLanguage { system, chinese, english };

inline constexpr std::array<AppLanguage, 3> allAppLanguages{
    AppLanguage::system, AppLanguage::chinese, AppLanguage::english};

/// "system", "zh-Hans" or "en": how a choice is stored.
std::string_view rawValue(AppLanguage language);
/// The choice stored as exactly that raw value; nothing for any other text.
std::optional<AppLanguage> appLanguageFromRawValue(std::string_view rawValue);
/// The picker row's label, the same in both languages.
QString pickerLabel(AppLanguage language);

/// Chinese and English as themselves; the system choice by the first of `preferredLanguages`
/// (English when there is none): Chinese when it begins with "zh".
ResolvedLanguage resolved(AppLanguage language, const QStringList& preferredLanguages);
/// The same with the user's preferred interface languages, read anew on every call.
ResolvedLanguage resolved(AppLanguage language);

/// Every text the window shows, by the name of the control or message that shows it.
enum class L10nKey {
    language,
    connection,
    channel,
    serialPort,
    baudRate,
    usbDevice,
    systemPrinter,
    refresh,
    disconnect,
    connect,
    readReply,
    connected,
    notConnected,
    transportCUPS,
    printTest,
    fullReceipt,
    textOnly,
    barcode,
    qrCode,
    label,
    cpclLabel,
    image,
    selfTest,
    paperStatus,
    labelCalibration,
    halfCut,
    fullCut,
    systemDriverPrint,
    printerSettings,
    receiptMode,
    labelMode,
    receiptLabelMode,
    learningCalibration,
    autoHalfCut,
    autoFullCut,
    disableAutoCut,
    feed5Lines,
    disableAutoFeed,
    setUSBPrintPort,
    setUSBVirtualSerial,
    enableSerialSave,
    disableSerialSave,
    enableSerialTemp,
    disableSerialTemp,
    density,
    setDensity,
    speed,
    setSpeed,
    setBaudRate,
    printerName,
    setPrinterName,
    rawHex,
    hexPlaceholder,
    send,
    runLog,
    clearLog,
    logDevicesRefreshed,
    logSerialNoData,
    logConnectedFormat,
    logSentFormat,
    logReceivedFormat,
    logSystemPrintFormat,
    logErrorFormat,
    errSelectSerialAndBaud,
    errSelectUSB,
    errSelectCUPS,
    errSelectSystemPrinter,
    errNotConnected,
    // Network printers and the printer's status.
    transportNetwork,
    hostPlaceholder,
    printerStatus,
    logStatusFormat,
    // The print preview.
    previewTitle,
    previewNote,
    previewErrorFormat,
    // How the image action turns grey into dots.
    ditherLabel,
    ditherThreshold,
    ditherFloydSteinberg,
    ditherAtkinson,
    // A job under way, the connection's state and its changes.
    cancel,
    cancelling,
    progressFormat,
    refreshing,
    connecting,
    logDisconnectedFormat,
    logCancelledFormat,
    // The receipt document box.
    documentTitle,
    documentNote,
    documentPlaceholder,
    openDocument,
    saveDocument,
    saveDocumentAs,
    printDocument,
    untitledDocument,
    paperWidth,
    paperWidth58,
    paperWidth80,
    documentFileType,
    allFiles,
    logDocumentOpenedFormat,
    logDocumentSavedFormat,
};

inline constexpr int l10nKeyCount = 101;

/// The interface texts in Chinese and English and the process-wide interface language.
namespace L10n {

/// The language of texts looked up without a model at hand (the notConnected description).
/// Starts as the system resolution; the application model sets it from the user's choice.
ResolvedLanguage current();
/// Also makes PrinterError::notConnected describe itself in L10n::current from now on.
void setCurrent(ResolvedLanguage language);

/// The key's text in that language.
QString text(L10nKey key, ResolvedLanguage language);

/// The key's case name, e.g. "hexPlaceholder" (how the window names its texts).
std::string_view name(L10nKey key);
/// The key with that case name; nothing for any other text.
std::optional<L10nKey> keyNamed(std::string_view name);
/// The Chinese text, which is the key's raw value.
std::string_view rawValue(L10nKey key);

/// One value for a format: text for %@, a whole number for %d.
struct FormatArgument {
    FormatArgument(QString value) : text(std::move(value)) {}
    FormatArgument(const std::string& value) : text(QString::fromStdString(value)) {}
    FormatArgument(const char* value) : text(QString::fromUtf8(value)) {}
    FormatArgument(std::int64_t value) : text(QString::number(value)) {}

    QString text;
};

/// Fills a printf-style format: each %@ and %d in turn takes the next argument, "%%" is a
/// percent sign. Missing arguments leave their placeholders empty; extra ones are ignored.
QString format(const QString& pattern, std::initializer_list<FormatArgument> arguments);
/// The key's text in that language, filled as above.
QString format(L10nKey key, ResolvedLanguage language,
               std::initializer_list<FormatArgument> arguments);

} // namespace L10n
