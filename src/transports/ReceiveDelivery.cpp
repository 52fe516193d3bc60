#include "ReceiveDelivery.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <exception>
#include <memory>

namespace {

/// Where the queued calls go: an object of the context's thread that lives as long as any copy
/// of the wrapped handler, so posting to it from the reader thread never races with the context
/// being destroyed.
struct RelayDeleter {
    void operator()(QObject* relay) const {
        // Without an application there is no event loop left to run a deferred delete.
        if (relay->thread() == QThread::currentThread() ||
            QCoreApplication::instance() == nullptr) {
            delete relay;
        } else {
            relay->deleteLater();
        }
    }
};

} // namespace

ReceiveHandler deliverOn(QObject* context, ReceiveHandler handler) {
    if (context == nullptr || !handler) {
        return {};
    }
    std::shared_ptr<QObject> relay(new QObject, RelayDeleter{});
    if (relay->thread() != context->thread()) {
        relay->moveToThread(context->thread());
    }
    QPointer<QObject> guard(context);
    auto shared = std::make_shared<const ReceiveHandler>(std::move(handler));
    return [relay = std::move(relay), guard = std::move(guard),
            shared = std::move(shared)](const Bytes& bytes) {
        QMetaObject::invokeMethod(
            relay.get(),
            [guard, shared, bytes] {
                if (guard.isNull()) {
                    return;
                }
                // An exception must not unwind through the event loop.
                try {
                    (*shared)(bytes);
                } catch (const std::exception& error) {
                    qWarning("receive handler failed: %s", error.what());
                } catch (...) {
                    qWarning("receive handler failed");
                }
            },
            Qt::QueuedConnection);
    };
}
