/*
 * Turns a receive handler into one that posts each call, with its own copy of the bytes, to the
 * context's thread, where anything the handler throws becomes a warning.
 */
#include "ReceiveDelivery.h"

#include "OwnerThread.h"

#include <QtGlobal>

#include <exception>
#include <memory>

ReceiveHandler deliverOn(QObject* context, ReceiveHandler handler) {
    // A null context or an empty handler yields an empty handler.
    if (context == nullptr || !handler) {
        return {};
    }
    auto shared = std::make_shared<const ReceiveHandler>(std::move(handler));
    return [thread = OwnerThread(context), shared = std::move(shared)](const Bytes& bytes) {
        thread.post([shared, bytes] {
            // An exception must not unwind through the event loop.
            try {
                (*shared)(bytes);
            } catch (const std::exception& error) {
                qWarning("receive handler failed: %s", error.what());
            } catch (...) {
                qWarning("receive handler failed");
            }
        });
    };
}
