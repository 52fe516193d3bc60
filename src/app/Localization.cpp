/*
 * Maps each L10nKey to a name plus a Chinese and an English text through one table indexed by the
 * key; some keys take their texts from the control command of the same name. Also converts
 * AppLanguage to and from its stored word and its picker label, and resolves it against the
 * preferred languages. Keeps the process-wide current language that error messages read, deciding
 * it from the system on first use when nothing has set it. format() fills %@ and %d placeholders
 * in order.
 */
#include "Localization.h"

#include "PrinterSettingsCommands.h"

#include <QLocale>
#include <atomic>

namespace {

// One table row: name is the key under which InterfaceLanguage::texts files the text, and keyNamed
// looks keys up by it.
struct KeyText {
    L10nKey key;
    const char* name;
    // Chinese and English are null together for keys labelled by the command table; textsOf checks
    // only chinese to choose between the two.
    const char* chinese;
    const char* english;
};

// In declaration order, so a key's row is at its own index. The buttons of the fixed control
// commands take their labels from the command table (no texts here).
constexpr KeyText keyTexts[] = {
    {L10nKey::language, "language", "语言", "Language"},
    {L10nKey::connection, "connection", "通信端口", "Connection"},
    {L10nKey::channel, "channel", "通道", "Channel"},
    {L10nKey::serialPort, "serialPort", "串口", "Serial Port"},
    {L10nKey::baudRate, "baudRate", "波特率", "Baud Rate"},
    {L10nKey::usbDevice, "usbDevice", "USB 设备", "USB Device"},
    {L10nKey::systemPrinter, "systemPrinter", "系统打印机", "System Printer"},
    {L10nKey::refresh, "refresh", "刷新设备", "Refresh"},
    {L10nKey::disconnect, "disconnect", "断开", "Disconnect"},
    {L10nKey::connect, "connect", "连接", "Connect"},
    {L10nKey::readReply, "readReply", "读取返回", "Read Reply"},
    {L10nKey::connected, "connected", "已连接", "Connected"},
    {L10nKey::notConnected, "notConnected", "未连接", "Not Connected"},
    {L10nKey::transportCUPS, "transportCUPS", "CUPS 原始打印", "CUPS Raw Print"},
    {L10nKey::printTest, "printTest", "打印测试", "Print Test"},
    {L10nKey::fullReceipt, "fullReceipt", "完整小票", "Full Receipt"},
    {L10nKey::textOnly, "textOnly", "仅文本", "Text Only"},
    {L10nKey::barcode, "barcode", "条码", "Barcode"},
    {L10nKey::qrCode, "qrCode", "二维码", "QR Code"},
    {L10nKey::label, "label", "标签", "Label"},
    {L10nKey::cpclLabel, "cpclLabel", "CPCL 标签", "CPCL Label"},
    {L10nKey::image, "image", "图片…", "Image…"},
    {L10nKey::selfTest, "selfTest", nullptr, nullptr},
    {L10nKey::paperStatus, "paperStatus", nullptr, nullptr},
    {L10nKey::labelCalibration, "labelCalibration", nullptr, nullptr},
    {L10nKey::halfCut, "halfCut", nullptr, nullptr},
    {L10nKey::fullCut, "fullCut", nullptr, nullptr},
    {L10nKey::systemDriverPrint, "systemDriverPrint", "系统驱动打印", "System Driver Print"},
    {L10nKey::printerSettings, "printerSettings", "打印机设置", "Printer Settings"},
    {L10nKey::receiptMode, "receiptMode", nullptr, nullptr},
    {L10nKey::labelMode, "labelMode", nullptr, nullptr},
    {L10nKey::receiptLabelMode, "receiptLabelMode", nullptr, nullptr},
    {L10nKey::learningCalibration, "learningCalibration", nullptr, nullptr},
    {L10nKey::autoHalfCut, "autoHalfCut", nullptr, nullptr},
    {L10nKey::autoFullCut, "autoFullCut", nullptr, nullptr},
    {L10nKey::disableAutoCut, "disableAutoCut", nullptr, nullptr},
    {L10nKey::feed5Lines, "feed5Lines", nullptr, nullptr},
    {L10nKey::disableAutoFeed, "disableAutoFeed", nullptr, nullptr},
    {L10nKey::setUSBPrintPort, "setUSBPrintPort", nullptr, nullptr},
    {L10nKey::setUSBVirtualSerial, "setUSBVirtualSerial", nullptr, nullptr},
    {L10nKey::enableSerialSave, "enableSerialSave", nullptr, nullptr},
    {L10nKey::disableSerialSave, "disableSerialSave", nullptr, nullptr},
    {L10nKey::enableSerialTemp, "enableSerialTemp", nullptr, nullptr},
    {L10nKey::disableSerialTemp, "disableSerialTemp", nullptr, nullptr},
    {L10nKey::density, "density", "浓度", "Density"},
    {L10nKey::setDensity, "setDensity", "设置浓度", "Set Density"},
    {L10nKey::speed, "speed", "速度", "Speed"},
    {L10nKey::setSpeed, "setSpeed", "设置速度", "Set Speed"},
    {L10nKey::setBaudRate, "setBaudRate", "设置波特率", "Set Baud Rate"},
    {L10nKey::printerName, "printerName", "打印机名称", "Printer Name"},
    {L10nKey::setPrinterName, "setPrinterName", "设置打印机名称", "Set Printer Name"},
    {L10nKey::rawHex, "rawHex", "原始十六进制指令", "Raw Hex Command"},
    {L10nKey::hexPlaceholder, "hexPlaceholder", "例如：1B 40 0A", "e.g. 1B 40 0A"},
    {L10nKey::send, "send", "发送", "Send"},
    {L10nKey::runLog, "runLog", "运行日志", "Log"},
    {L10nKey::clearLog, "clearLog", "清空日志", "Clear Log"},
    {L10nKey::logDevicesRefreshed, "logDevicesRefreshed", "设备列表已刷新",
     "Device list refreshed"},
    {L10nKey::logSerialNoData, "logSerialNoData", "串口暂无返回数据", "No data from serial port"},
    {L10nKey::logConnectedFormat, "logConnectedFormat", "已连接：%@", "Connected: %@"},
    {L10nKey::logSentFormat, "logSentFormat", "发送 %d 字节：%@%@", "Sent %d bytes: %@%@"},
    {L10nKey::logReceivedFormat, "logReceivedFormat", "接收：%@", "Received: %@"},
    {L10nKey::logSystemPrintFormat, "logSystemPrintFormat", "系统驱动打印任务已提交：%@",
     "System print job submitted: %@"},
    {L10nKey::logErrorFormat, "logErrorFormat", "错误：%@", "Error: %@"},
    {L10nKey::errSelectSerialAndBaud, "errSelectSerialAndBaud", "请选择串口并输入有效波特率",
     "Select a serial port and enter a valid baud rate"},
    {L10nKey::errSelectUSB, "errSelectUSB", "请选择 USB 设备", "Please select a USB device"},
    {L10nKey::errSelectCUPS, "errSelectCUPS", "请选择 CUPS 打印机", "Please select a CUPS printer"},
    {L10nKey::errSelectSystemPrinter, "errSelectSystemPrinter", "请选择系统打印机",
     "Please select a system printer"},
    {L10nKey::errNotConnected, "errNotConnected", "打印通道尚未连接",
     "Printer channel not connected"},
    {L10nKey::transportNetwork, "transportNetwork", "网络打印机", "Network Printer"},
    {L10nKey::hostPlaceholder, "hostPlaceholder", "IP 地址或主机名[:端口]",
     "IP address or host name[:port]"},
    {L10nKey::printerStatus, "printerStatus", "打印机状态", "Printer Status"},
    {L10nKey::logStatusFormat, "logStatusFormat", "打印机状态：%@（%@）",
     "Printer status: %@ (%@)"},
    {L10nKey::previewTitle, "previewTitle", "打印预览", "Print Preview"},
    {L10nKey::previewNote, "previewNote", "显示下一次打印会发送的内容；预览不发送任何数据",
     "Shows what the next print would send; previewing sends nothing"},
    {L10nKey::previewErrorFormat, "previewErrorFormat", "无法预览：%@", "Cannot preview: %@"},
    {L10nKey::ditherLabel, "ditherLabel", "图片抖动", "Image dithering"},
    {L10nKey::ditherThreshold, "ditherThreshold", "阈值（黑白分明）",
     "Threshold (crisp black and white)"},
    {L10nKey::ditherFloydSteinberg, "ditherFloydSteinberg", "误差扩散（Floyd-Steinberg）",
     "Floyd-Steinberg error diffusion"},
    {L10nKey::ditherAtkinson, "ditherAtkinson", "Atkinson 抖动", "Atkinson dithering"},
    {L10nKey::cancel, "cancel", "取消", "Cancel"},
    {L10nKey::cancelling, "cancelling", "正在取消…", "Cancelling…"},
    {L10nKey::progressFormat, "progressFormat", "%@ / %@（%d%%）", "%@ of %@ (%d%%)"},
    {L10nKey::refreshing, "refreshing", "正在刷新设备…", "Refreshing devices…"},
    {L10nKey::connecting, "connecting", "正在连接…", "Connecting…"},
    {L10nKey::logDisconnectedFormat, "logDisconnectedFormat", "已断开：%@", "Disconnected: %@"},
    {L10nKey::logCancelledFormat, "logCancelledFormat", "已取消：打印机已接收 %@，共 %@",
     "Cancelled: the printer took %@ of %@"},
    {L10nKey::documentTitle, "documentTitle", "小票文档", "Receipt Document"},
    {L10nKey::documentNote, "documentNote",
     "用 ReceiptLine 语言写小票：| 分栏，^ 放大，- 分隔线，= 切纸，{code:…} 条码和二维码；"
     "预览随输入更新，打印时按所选纸宽生成",
     "Write a receipt in the ReceiptLine language: | between columns, ^ for larger text, - for a "
     "rule, = to cut, {code:…} for barcodes and QR codes; the preview follows your typing and "
     "printing builds it for the paper width chosen"},
    {L10nKey::documentPlaceholder, "documentPlaceholder", "在此输入小票…", "Type a receipt here…"},
    {L10nKey::openDocument, "openDocument", "打开…", "Open…"},
    {L10nKey::saveDocument, "saveDocument", "保存", "Save"},
    {L10nKey::saveDocumentAs, "saveDocumentAs", "另存为…", "Save As…"},
    {L10nKey::printDocument, "printDocument", "打印小票", "Print Receipt"},
    {L10nKey::untitledDocument, "untitledDocument", "未命名", "Untitled"},
    {L10nKey::paperWidth, "paperWidth", "纸宽", "Paper Width"},
    {L10nKey::paperWidth58, "paperWidth58", "58 毫米（384 点）", "58 mm (384 dots)"},
    {L10nKey::paperWidth80, "paperWidth80", "80 毫米（576 点）", "80 mm (576 dots)"},
    {L10nKey::documentFileType, "documentFileType", "ReceiptLine 小票", "ReceiptLine receipts"},
    {L10nKey::allFiles, "allFiles", "所有文件", "All files"},
    {L10nKey::logDocumentOpenedFormat, "logDocumentOpenedFormat", "已打开小票文档：%@",
     "Opened the document: %@"},
    {L10nKey::logDocumentSavedFormat, "logDocumentSavedFormat", "已保存小票文档：%@",
     "Saved the document: %@"},
};
// Exactly one row per key, so adding a key without a row, or a row without a key, fails to compile
// instead of reading past the table.
static_assert(std::size(keyTexts) == l10nKeyCount);

// Checked at compile time so that row() can index by the key's value instead of searching; a row
// out of place would give another key's texts.
constexpr bool inDeclarationOrder() {
    for (std::size_t i = 0; i < std::size(keyTexts); ++i) {
        if (keyTexts[i].key != static_cast<L10nKey>(i)) {
            return false;
        }
    }
    return true;
}
static_assert(inDeclarationOrder());

// No bounds check is done here; the two static_asserts make every declared key's value a valid
// index.
const KeyText& row(L10nKey key) {
    return keyTexts[static_cast<std::size_t>(key)];
}

/// The key's two texts: its own, or its control command's label.
std::pair<const char*, const char*> textsOf(L10nKey key) {
    const KeyText& texts = row(key);
    // A row with its own Chinese text is used as it is; otherwise the label of the command named
    // like the key is used, e.g. selfTest takes ControlCommands::entry("selfTest")'s label.
    if (texts.chinese != nullptr) {
        return {texts.chinese, texts.english};
    }
    // entry() is dereferenced without a check, so each row with null texts must name a command
    // that exists.
    const Phrase& label = ControlCommands::entry(texts.name)->label;
    return {label.chinese, label.english};
}

// 0 = not decided yet, 1 = Chinese, 2 = English.
std::atomic<int> currentLanguage{0};

} // namespace

// Gives the word kept in the settings store. System falls out of the switch, so every value,
// including system, returns a word.
std::string_view rawValue(AppLanguage language) {
    switch (language) {
    case AppLanguage::chinese:
        return "zh-Hans";
    case AppLanguage::english:
        return "en";
    case AppLanguage::system:
        break;
    }
    return "system";
}

std::optional<AppLanguage> appLanguageFromRawValue(std::string_view value) {
    // Compares exactly against each choice's word, so "EN" or "zh-hans" gives nullopt.
    for (AppLanguage language : allAppLanguages) {
        if (rawValue(language) == value) {
            return language;
        }
    }
    return std::nullopt;
}

QString pickerLabel(AppLanguage language) {
    switch (language) {
    case AppLanguage::chinese:
        return QStringLiteral("中文");
    case AppLanguage::english:
        return QStringLiteral("English");
    case AppLanguage::system:
        break;
    }
    // The system row is worded in both languages, so it reads the same whichever language is
    // current.
    return QStringLiteral("跟随系统 / Follow System");
}

ResolvedLanguage resolved(AppLanguage language, const QStringList& preferredLanguages) {
    switch (language) {
    case AppLanguage::chinese:
        return ResolvedLanguage::chinese;
    case AppLanguage::english:
        return ResolvedLanguage::english;
    case AppLanguage::system:
        break;
    }
    // Only the first preferred language decides, and an empty list counts as English. Any tag
    // starting with "zh" gives Chinese: ["zh-Hant-TW", "en"] gives Chinese, while ["en-US",
    // "zh-Hans"] gives English.
    const QString first =
        preferredLanguages.isEmpty() ? QStringLiteral("en") : preferredLanguages.first();
    return first.startsWith(QLatin1String("zh")) ? ResolvedLanguage::chinese
                                                 : ResolvedLanguage::english;
}

ResolvedLanguage resolved(AppLanguage language) {
    // A fixed choice needs no system query; only the system choice reads
    // QLocale::system().uiLanguages().
    if (language != AppLanguage::system) {
        return resolved(language, {});
    }
    return resolved(language, QLocale::system().uiLanguages());
}

namespace L10n {

ResolvedLanguage current() {
    int value = currentLanguage.load();
    // Zero means setCurrent has not run yet, so the system languages decide on this first read.
    if (value == 0) {
        const int decided = resolved(AppLanguage::system) == ResolvedLanguage::chinese ? 1 : 2;
        // If another thread stored a value after the load, the exchange fails and the reload
        // returns that stored value instead of the system's guess.
        currentLanguage.compare_exchange_strong(value, decided);
        value = currentLanguage.load();
    }
    return value == 1 ? ResolvedLanguage::chinese : ResolvedLanguage::english;
}

void setCurrent(ResolvedLanguage language) {
    // Stores 1 or 2, never 0, so after this current() no longer asks the system.
    currentLanguage.store(language == ResolvedLanguage::chinese ? 1 : 2);
    // Registers current as ErrorLanguage's source at each call, so errors worded through
    // ErrorLanguage read the same setting.
    ErrorLanguage::setSource(&current);
}

QString text(L10nKey key, ResolvedLanguage language) {
    const auto [chinese, english] = textsOf(key);
    // Only English picks the english text; every other value gets the Chinese one. Both are read
    // as UTF-8.
    return QString::fromUtf8(language == ResolvedLanguage::english ? english : chinese);
}

std::string_view name(L10nKey key) {
    // The name is the key InterfaceLanguage::texts uses in its map.
    return row(key).name;
}

std::optional<L10nKey> keyNamed(std::string_view keyName) {
    // A linear search over the table that returns the first row whose name matches; an unknown
    // name gives nullopt.
    for (const KeyText& texts : keyTexts) {
        if (keyName == texts.name) {
            return texts.key;
        }
    }
    return std::nullopt;
}

std::string_view rawValue(L10nKey key) {
    // Always the Chinese text, whether it is the row's own or the command label's.
    return textsOf(key).first;
}

// Walks the pattern once. %@ and %d each take the next argument's text whatever its type, %% gives
// one %, and any other % is copied as it is. E.g. "%@ of %@ (%d%%)" with "1.5 MB", "4.0 MB" and 37
// gives "1.5 MB of 4.0 MB (37%)".
QString format(const QString& pattern, std::initializer_list<FormatArgument> arguments) {
    QString result;
    // Only a size hint: the arguments can make the result longer or shorter than the pattern.
    result.reserve(pattern.size());
    auto next = arguments.begin();
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar character = pattern.at(i);
        // A % at the very end sees a null following character and is copied as it is.
        const QChar following = i + 1 < pattern.size() ? pattern.at(i + 1) : QChar();
        if (character == u'%' && (following == u'@' || following == u'd')) {
            // A placeholder with no argument left is dropped, and leftover arguments are ignored.
            if (next != arguments.end()) {
                result += next->text;
                ++next;
            }
            // Skips the letter after %, so a "%d" never reaches the output, even when no argument
            // is left to fill it.
            ++i;
        } else if (character == u'%' && following == u'%') {
            result += u'%';
            ++i;
        } else {
            result += character;
        }
    }
    return result;
}

QString format(L10nKey key, ResolvedLanguage language,
               std::initializer_list<FormatArgument> arguments) {
    // The pattern is chosen in the resolved language first, so both languages' patterns must use
    // their placeholders in the same argument order.
    return format(text(key, language), arguments);
}

} // namespace L10n
