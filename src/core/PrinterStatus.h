#pragma once

#include "Bytes.h"

#include <cstdint>
#include <string>
#include <vector>

/// The printer's real-time status (ESC/POS DLE EOT n): what the four requests are, and what the
/// four reply bytes mean.
namespace PrinterStatus {

/// What the replies report. `offline` is the printer's own online/offline state; the others are
/// the causes it gives.
struct Conditions {
    bool offline = false;
    bool coverOpen = false;
    bool paperFedByButton = false;
    bool error = false;
    bool paperNearEnd = false;
    bool paperOut = false;
    bool cutterError = false;
    bool unrecoverableError = false;
    bool autoRecoverableError = false;

    /// Whether any condition keeps the printer from printing (all but a nearly empty roll and
    /// paper fed by the button, which the printer reports as offline while it lasts).
    bool stopsPrinting() const;
    bool operator==(const Conditions&) const = default;
};

/// One condition as the command line and the window name it.
struct ConditionName {
    bool Conditions::*flag;
    const char* key;     ///< the JSON field name
    const char* chinese; ///< one word, as the command line prints it
    const char* english;
};
/// Every condition, in the order they are shown.
extern const std::vector<ConditionName> conditionNames;

/// DLE EOT n for n 1 (printer), 2 (offline cause), 3 (error cause) and 4 (roll paper sensor).
Bytes request(int n);

/// The four bytes a printer in these conditions answers to requests 1 to 4, in that order: what
/// decode reads back as the same conditions. A printer that is out of paper reports it in both
/// paper sensor bit pairs and as the cause of its stop.
Bytes replies(const Conditions& conditions);

/// Finds the status requests (DLE EOT 1 to 4) in a stream of bytes, wherever the stream is split
/// into pieces, as a printer does that answers them the moment they arrive.
class RequestScanner {
public:
    struct Step {
        /// Whether the byte belongs to a status request, as far as the stream tells so far (10
        /// and 10 04 may still become one). A DLE that cuts a request short counts as not
        /// belonging: the stream held something else there.
        bool partOfRequest = false;
        /// The request it completes, 1 to 4; 0 when it completes none.
        int completes = 0;
    };
    Step feed(std::uint8_t byte);

private:
    /// How much of "10 04" the stream ended with.
    int matched_ = 0;
};

/// Decodes the four reply bytes, to requests 1 to 4 in that order. Every status byte has bit 1
/// and bit 4 set and bits 0 and 7 clear; anything else (a missing byte, an echo, another reply)
/// throws readFailed naming the bytes.
Conditions decode(const Bytes& replies);

/// The Chinese words of the conditions that hold, one per line, or "就绪" when none does.
std::string describe(const Conditions& conditions);
/// The words of the conditions that hold, in Chinese or English, in the order they are shown;
/// "就绪" ("Ready") alone when none does.
std::vector<std::string> conditionWords(const Conditions& conditions, bool english);
/// One JSON object: a boolean per condition, "ready", and the raw replies as hex text.
std::string json(const Conditions& conditions, const Bytes& replies);

} // namespace PrinterStatus
