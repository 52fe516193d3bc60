#pragma once

#include "PrinterTransport.h"

class QObject;

/// Wraps `handler` so each call is posted to `context`'s thread (a queued call) and runs only
/// if `context` still exists then (held weakly). The window passes its model, so replies reach
/// it on the main thread and are dropped once it is gone. Call it on `context`'s thread.
ReceiveHandler deliverOn(QObject* context, ReceiveHandler handler);
