/*
 * Checks the localization table against a fixed list of every key, with its name, Chinese text and
 * English text in declaration order. It then checks the format filler, the three app language
 * choices with their raw values and picker labels, how the system choice resolves from the
 * preferred languages, and the current language that error descriptions read. expectedTexts is the
 * reference: its length must equal l10nKeyCount, and each row's position must equal its key's
 * numeric value. Adding a key therefore means adding a row at the same position, with both texts.
 */
#include "Localization.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// One expected entry: the key, the name that keyNamed accepts, and the Chinese and English texts
// as UTF-8.
struct Row {
    L10nKey key;
    const char* name;
    const char* chinese;
    const char* english;
};

// The 68 interface texts as the window must show them, then the four of network printers and
// the printer's status, the three of the print preview, the four of the dithering choice, the
// seven of a job under way and the connection's changes and the fifteen of the receipt document
// box, in declaration order.
const Row expectedTexts[] = {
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
    {L10nKey::selfTest, "selfTest", "自测页", "Self-Test Page"},
    {L10nKey::paperStatus, "paperStatus", "缺纸检测", "Paper Status"},
    {L10nKey::labelCalibration, "labelCalibration", "标签校准", "Label Calibration"},
    {L10nKey::halfCut, "halfCut", "半切", "Half Cut"},
    {L10nKey::fullCut, "fullCut", "全切", "Full Cut"},
    {L10nKey::systemDriverPrint, "systemDriverPrint", "系统驱动打印", "System Driver Print"},
    {L10nKey::printerSettings, "printerSettings", "打印机设置", "Printer Settings"},
    {L10nKey::receiptMode, "receiptMode", "小票模式", "Receipt Mode"},
    {L10nKey::labelMode, "labelMode", "标签模式", "Label Mode"},
    {L10nKey::receiptLabelMode, "receiptLabelMode", "小票标签模式", "Receipt+Label Mode"},
    {L10nKey::learningCalibration, "learningCalibration", "学习校准", "Learning Calibration"},
    {L10nKey::autoHalfCut, "autoHalfCut", "自动半切", "Auto Half Cut"},
    {L10nKey::autoFullCut, "autoFullCut", "自动全切", "Auto Full Cut"},
    {L10nKey::disableAutoCut, "disableAutoCut", "关闭自动切纸", "Auto Cut Off"},
    {L10nKey::feed5Lines, "feed5Lines", "打印后进纸 5 行", "Feed 5 Lines After Print"},
    {L10nKey::disableAutoFeed, "disableAutoFeed", "取消自动进纸", "Cancel Auto Feed"},
    {L10nKey::setUSBPrintPort, "setUSBPrintPort", "设为 USB 打印口", "Set USB Print Port"},
    {L10nKey::setUSBVirtualSerial, "setUSBVirtualSerial", "设为 USB 虚拟串口",
     "Set USB Virtual Serial"},
    {L10nKey::enableSerialSave, "enableSerialSave", "启用串口（保存）", "Enable Serial (Save)"},
    {L10nKey::disableSerialSave, "disableSerialSave", "关闭串口（保存）", "Disable Serial (Save)"},
    {L10nKey::enableSerialTemp, "enableSerialTemp", "启用串口（临时）", "Enable Serial (Temp)"},
    {L10nKey::disableSerialTemp, "disableSerialTemp", "关闭串口（临时）", "Disable Serial (Temp)"},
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

TEST(L10nTexts, EveryKeyInBothLanguages) {
    // This is an ASSERT so that a count mismatch stops the test before the loop reports row-by-row
    // differences.
    ASSERT_EQ(std::size(expectedTexts), std::size_t{l10nKeyCount});
    std::set<std::string> names;
    for (std::size_t i = 0; i < std::size(expectedTexts); ++i) {
        const Row& row = expectedTexts[i];
        SCOPED_TRACE(row.name);
        // Each key's numeric value must equal its row's position, so the rows must follow the
        // enum's order.
        EXPECT_EQ(static_cast<std::size_t>(row.key), i);
        EXPECT_EQ(L10n::text(row.key, ResolvedLanguage::chinese), QString::fromUtf8(row.chinese));
        EXPECT_EQ(L10n::text(row.key, ResolvedLanguage::english), QString::fromUtf8(row.english));
        // A key's raw value is its Chinese text.
        EXPECT_EQ(L10n::rawValue(row.key), row.chinese);
        EXPECT_EQ(L10n::name(row.key), row.name);
        // keyNamed must invert name for every key.
        EXPECT_EQ(L10n::keyNamed(row.name), row.key);
        names.insert(row.name);
    }
    // As many distinct names as keys, so no two keys share a name and keyNamed is never ambiguous.
    EXPECT_EQ(names.size(), std::size_t{l10nKeyCount});
    // keyNamed takes the key's name, not a translation: "Connect" is only connect's English text,
    // and an empty name matches nothing.
    EXPECT_EQ(L10n::keyNamed("Connect"), std::nullopt);
    EXPECT_EQ(L10n::keyNamed(""), std::nullopt);
}

TEST(L10nTexts, FullWidthPunctuationAndTheEllipsisCharacter) {
    // The ellipsis is the single character U+2026 in both languages, not three dots.
    EXPECT_EQ(L10n::text(L10nKey::image, ResolvedLanguage::english), QStringLiteral("Image\u2026"));
    EXPECT_EQ(L10n::text(L10nKey::image, ResolvedLanguage::chinese), QStringLiteral("图片\u2026"));
    // The Chinese texts use the full-width colon U+FF1A and full-width parentheses U+FF08 and
    // U+FF09.
    EXPECT_EQ(L10n::text(L10nKey::hexPlaceholder, ResolvedLanguage::chinese),
              QStringLiteral("例如\uFF1A1B 40 0A"));
    EXPECT_EQ(L10n::text(L10nKey::enableSerialSave, ResolvedLanguage::chinese),
              QStringLiteral("启用串口\uFF08保存\uFF09"));
    // The displayed text can differ from the key's name: runLog shows "Log" and refresh shows
    // 刷新设备.
    EXPECT_EQ(L10n::text(L10nKey::runLog, ResolvedLanguage::english), QStringLiteral("Log"));
    EXPECT_EQ(L10n::text(L10nKey::refresh, ResolvedLanguage::chinese), QStringLiteral("刷新设备"));
}

// format fills %@ with strings and %d with integers, in order, and turns %% into one percent sign.
// Substituted text is not read again, so "x %@ %d" stays as it is. A placeholder with no argument
// left becomes empty: "a %@ b %@" with {"1"} gives "a 1 b ". The five keyed formats are those for
// connected, sent, received, system print and error.
TEST(L10nFormat, TheFiveFormatsFillInOrder) {
    using L10n::format;
    // Each result is computed when the array is built, then compared in the loop below.
    struct Case {
        QString result;
        const char* expected;
    };
    const Case cases[] = {
        {format(L10nKey::logConnectedFormat, ResolvedLanguage::chinese, {"CUPS：Q"}),
         "已连接：CUPS：Q"},
        {format(L10nKey::logConnectedFormat, ResolvedLanguage::english, {"CUPS: Q"}),
         "Connected: CUPS: Q"},
        {format(L10nKey::logSentFormat, ResolvedLanguage::english,
                {std::int64_t{300}, "1B 40", " ..."}),
         "Sent 300 bytes: 1B 40 ..."},
        {format(L10nKey::logSentFormat, ResolvedLanguage::chinese, {std::int64_t{0}, "", ""}),
         "发送 0 字节："},
        {format(L10nKey::logReceivedFormat, ResolvedLanguage::english, {"0A"}), "Received: 0A"},
        {format(L10nKey::logSystemPrintFormat, ResolvedLanguage::chinese, {"Q"}),
         "系统驱动打印任务已提交：Q"},
        {format(L10nKey::logErrorFormat, ResolvedLanguage::english, {"x %@ %d"}), "Error: x %@ %d"},
        {format(QStringLiteral("100%% %d"), {std::int64_t{-5}}), "100% -5"},
        {format(QStringLiteral("a %@ b %@"), {"1"}), "a 1 b "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, QString::fromUtf8(c.expected));
    }
}

TEST(AppLanguageChoice, RawValuesLabelsAndOrder) {
    // The list order is the picker's order: system, then Chinese, then English.
    ASSERT_EQ(allAppLanguages.size(), 3u);
    EXPECT_EQ(allAppLanguages[0], AppLanguage::system);
    EXPECT_EQ(allAppLanguages[1], AppLanguage::chinese);
    EXPECT_EQ(allAppLanguages[2], AppLanguage::english);
    EXPECT_EQ(rawValue(AppLanguage::system), "system");
    EXPECT_EQ(rawValue(AppLanguage::chinese), "zh-Hans");
    EXPECT_EQ(rawValue(AppLanguage::english), "en");
    EXPECT_EQ(pickerLabel(AppLanguage::system), QStringLiteral("跟随系统 / Follow System"));
    EXPECT_EQ(pickerLabel(AppLanguage::chinese), QStringLiteral("中文"));
    EXPECT_EQ(pickerLabel(AppLanguage::english), QStringLiteral("English"));
    // Every raw value converts back to its own language.
    for (AppLanguage language : allAppLanguages) {
        EXPECT_EQ(appLanguageFromRawValue(rawValue(language)), language);
    }
    // Raw values must match exactly and are case-sensitive: "ZH-HANS", "EN" and "System" are
    // refused, and so is "zh", although resolution below accepts zh.
    for (const char* other : {"fr", "", "ZH-HANS", "zh", "EN", "System"}) {
        EXPECT_EQ(appLanguageFromRawValue(other), std::nullopt) << other;
    }
}

// Only the first preferred language counts. Any tag starting with zh, Traditional or Simplified,
// gives Chinese, so zh-Hant-TW gives Chinese and en-GB ahead of zh-Hans gives English. The match
// is case-sensitive, so ZH-Hans gives English, and an empty list also gives English. An explicit
// choice ignores the list.
TEST(AppLanguageChoice, SystemFollowsTheFirstPreferredLanguage) {
    struct Case {
        QStringList preferred;
        ResolvedLanguage expected;
    };
    const Case cases[] = {
        {{"zh-Hant-TW", "en"}, ResolvedLanguage::chinese},
        {{"zh-Hans-CN"}, ResolvedLanguage::chinese},
        {{"zh"}, ResolvedLanguage::chinese},
        {{"en-GB", "zh-Hans"}, ResolvedLanguage::english},
        {{"ja-JP"}, ResolvedLanguage::english},
        {{"ZH-Hans"}, ResolvedLanguage::english},
        {{}, ResolvedLanguage::english},
    };
    for (const Case& c : cases) {
        // The list is joined into the failure message, so a failing case shows which preferences
        // it used.
        EXPECT_EQ(resolved(AppLanguage::system, c.preferred), c.expected)
            << c.preferred.join(',').toStdString();
        EXPECT_EQ(resolved(AppLanguage::chinese, c.preferred), ResolvedLanguage::chinese);
        EXPECT_EQ(resolved(AppLanguage::english, c.preferred), ResolvedLanguage::english);
    }
}

TEST(L10nCurrent, NotConnectedDescriptionFollowsIt) {
    // The current language is shared by the whole process, so it is saved here and restored at the
    // end to keep other tests in their language.
    const ResolvedLanguage saved = L10n::current();
    L10n::setCurrent(ResolvedLanguage::english);
    // errorDescription reads the current language when it is called, so the same error reads
    // differently after each setCurrent.
    EXPECT_EQ(PrinterError::notConnected().errorDescription(), "Printer channel not connected");
    L10n::setCurrent(ResolvedLanguage::chinese);
    EXPECT_EQ(PrinterError::notConnected().errorDescription(), "打印通道尚未连接");
    EXPECT_EQ(L10n::current(), ResolvedLanguage::chinese);
    L10n::setCurrent(saved);
}

} // namespace
