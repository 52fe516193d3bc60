/*
 * Speaks the printer's status protocol: request() builds the query 10 04 n, decode() turns the
 * four reply bytes into Conditions, and replies() builds those four bytes from Conditions, the
 * reverse of decode(). RequestScanner follows a byte stream one byte at a time to tell whether it
 * holds status queries only. describe(), conditionWords() and json() all walk conditionNames, so
 * that table's order is the order of their output.
 */
#include "PrinterStatus.h"

#include "DataUtils.h"
#include "PrinterError.h"

namespace PrinterStatus {
namespace {

constexpr Phrase noSuchQuery{"状态查询只有 1 到 4", "Status queries go from 1 to 4 only"};
constexpr Phrase invalidReply{"打印机的状态回复无效：{0}",
                              "The printer's status reply is invalid: {0}"};

// Index 0 is the least significant bit.
bool bit(std::uint8_t value, int index) {
    return (value >> index & 1) != 0;
}

/// Bits 1 and 4 are always on and bits 0 and 7 always off in a status byte.
bool isStatusByte(std::uint8_t value) {
    // The mask 0x93 picks bits 0, 1, 4 and 7, and only 1 and 4 may be set: 0x16 passes, while 0x13
    // (bit 0) and 0x92 (bit 7) fail.
    return (value & 0x93) == 0x12;
}

} // namespace

// Each entry pairs a Conditions member, reached through a pointer to member, with its JSON key and
// its Chinese and English words.
const std::vector<ConditionName> conditionNames = {
    {&Conditions::offline, "offline", "离线", "Offline"},
    {&Conditions::coverOpen, "coverOpen", "开盖", "Cover open"},
    {&Conditions::paperFedByButton, "paperFedByButton", "按键走纸", "Feeding by button"},
    {&Conditions::error, "error", "出错", "Error"},
    {&Conditions::paperNearEnd, "paperNearEnd", "纸将尽", "Paper near end"},
    {&Conditions::paperOut, "paperOut", "缺纸", "Paper out"},
    {&Conditions::cutterError, "cutterError", "切刀错误", "Cutter error"},
    {&Conditions::unrecoverableError, "unrecoverableError", "不可恢复错误", "Unrecoverable error"},
    {&Conditions::autoRecoverableError, "autoRecoverableError", "可自动恢复错误",
     "Auto-recoverable error"},
};

// Near-end paper and feeding by button are reported but do not count as stopping the printer.
bool Conditions::stopsPrinting() const {
    return offline || coverOpen || error || paperOut || cutterError || unrecoverableError ||
           autoRecoverableError;
}

// n picks which of the four status bytes the printer sends back.
Bytes request(int n) {
    if (n < 1 || n > 4) {
        throw PrinterError::invalidArgument(Wording(noSuchQuery));
    }
    return {0x10, 0x04, static_cast<std::uint8_t>(n)};
}

// Each byte starts from 0x12 so that decode() accepts it, and each sensor pair is set in both bits
// as a one-sensor printer does; decode(replies(c)) gives back c.
Bytes replies(const Conditions& conditions) {
    const auto bitIf = [](bool condition, int index) {
        return static_cast<std::uint8_t>(condition ? 1u << index : 0u);
    };
    constexpr std::uint8_t fixed = 0x12;
    return {
        static_cast<std::uint8_t>(fixed | bitIf(conditions.offline, 3)),
        static_cast<std::uint8_t>(fixed | bitIf(conditions.coverOpen, 2) |
                                  bitIf(conditions.paperFedByButton, 3) |
                                  bitIf(conditions.paperOut, 5) | bitIf(conditions.error, 6)),
        static_cast<std::uint8_t>(fixed | bitIf(conditions.cutterError, 3) |
                                  bitIf(conditions.unrecoverableError, 5) |
                                  bitIf(conditions.autoRecoverableError, 6)),
        static_cast<std::uint8_t>(fixed | (conditions.paperNearEnd ? 0x0C : 0x00) |
                                  (conditions.paperOut ? 0x60 : 0x00)),
    };
}

// matched_ is 0 with nothing pending, 1 after 10 and 2 after 10 04; the first field of the result
// stays true only while the stream holds nothing but requests, and the second is the query number
// once one completes: 10 04 02 gives (true, 0), (true, 0), (true, 2).
RequestScanner::Step RequestScanner::feed(std::uint8_t byte) {
    if (matched_ == 2 && byte >= 1 && byte <= 4) {
        matched_ = 0;
        return {true, byte};
    }
    if (matched_ == 1 && byte == 0x04) {
        matched_ = 2;
        return {true, 0};
    }
    // A byte that breaks a request off may start the next one, but the stream is then no longer
    // made of requests alone.
    const bool brokeOff = matched_ != 0;
    // Any other byte ends what was pending; 10 10 gives false for the second 10, and any byte
    // other than 10 gives false as well.
    matched_ = byte == 0x10 ? 1 : 0;
    return {matched_ == 1 && !brokeOff, 0};
}

// Anything but exactly four bytes that each pass isStatusByte throws readFailed with the reply in
// hex.
Conditions decode(const Bytes& replies) {
    if (replies.size() != 4 || !(isStatusByte(replies[0]) && isStatusByte(replies[1]) &&
                                 isStatusByte(replies[2]) && isStatusByte(replies[3]))) {
        throw PrinterError::readFailed(Wording(invalidReply, {DataUtils::hexString(replies)}));
    }
    const std::uint8_t printer = replies[0];
    const std::uint8_t offlineCause = replies[1];
    const std::uint8_t errorCause = replies[2];
    const std::uint8_t paperSensor = replies[3];
    Conditions conditions;
    conditions.offline = bit(printer, 3);
    conditions.coverOpen = bit(offlineCause, 2);
    conditions.paperFedByButton = bit(offlineCause, 3);
    conditions.error = bit(offlineCause, 6);
    conditions.cutterError = bit(errorCause, 3);
    conditions.unrecoverableError = bit(errorCause, 5);
    conditions.autoRecoverableError = bit(errorCause, 6);
    // Printers with two near-end (or end) sensors report each in its own bit of the pair;
    // printers with one set both.
    conditions.paperNearEnd = bit(paperSensor, 2) || bit(paperSensor, 3);
    // A stop at the paper end (offline cause bit 5) means the roll is out as well.
    conditions.paperOut = bit(paperSensor, 5) || bit(paperSensor, 6) || bit(offlineCause, 5);
    return conditions;
}

// Chinese words, one per line, or 就绪 alone when no condition is set.
std::string describe(const Conditions& conditions) {
    std::string lines;
    for (const std::string& word : conditionWords(conditions, false)) {
        lines += word + '\n';
    }
    return lines;
}

std::vector<std::string> conditionWords(const Conditions& conditions, bool english) {
    std::vector<std::string> words;
    for (const ConditionName& name : conditionNames) {
        if (conditions.*name.flag) {
            words.emplace_back(english ? name.english : name.chinese);
        }
    }
    if (words.empty()) {
        words.emplace_back(english ? "Ready" : "就绪");
    }
    return words;
}

// Every key appears with a trailing comma, so the ready field can follow directly; ready is the
// negation of stopsPrinting(), and reply is the raw bytes in hex.
std::string json(const Conditions& conditions, const Bytes& replies) {
    std::string text = "{";
    for (const ConditionName& name : conditionNames) {
        text += '"';
        text += name.key;
        text += conditions.*name.flag ? "\":true," : "\":false,";
    }
    text += "\"ready\":";
    text += conditions.stopsPrinting() ? "false" : "true";
    text += ",\"reply\":\"" + DataUtils::hexString(replies) + "\"}";
    return text;
}

} // namespace PrinterStatus
