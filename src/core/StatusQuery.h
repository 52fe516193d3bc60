#pragma once

#include "Bytes.h"
#include "ChannelSystem.h"
#include "PrinterStatus.h"
#include "PrinterTransport.h"

#include <chrono>

/// What the printer answered to DLE EOT 1 to 4, and what the answers mean.
struct StatusReport {
    Bytes replies;
    PrinterStatus::Conditions conditions;
};

/// Asks the printer for its status over an open channel, the same way on every kind of channel:
/// DLE EOT 1 to 4 in turn, each answered by one byte within `perReply` (collectReplies), asked in
/// rounds until two rounds in a row agree. Throws readFailed when a reply does not come in time
/// or no two rounds agree, invalidArgument for a channel that cannot answer (a CUPS queue), and
/// the channel's own errors.
StatusReport queryStatus(PrinterTransport& channel,
                         std::chrono::milliseconds perReply = std::chrono::milliseconds(2000));

/// Opens the described channel, asks it (queryStatus) and closes it.
StatusReport askStatus(ChannelSystem& system, const ChannelDescription& description,
                       std::chrono::milliseconds perReply = std::chrono::milliseconds(2000));
