#include "OwnerThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace {

struct RelayDeleter {
    void operator()(QObject* relay) const {
        // Without an application there is no event loop left to run a deferred delete. With one,
        // the relay goes after the calls queued to it: the last holder may be one of them.
        if (QCoreApplication::instance() == nullptr) {
            delete relay;
        } else {
            relay->deleteLater();
        }
    }
};

} // namespace

OwnerThread::OwnerThread(QObject* owner) : relay_(new QObject, RelayDeleter{}), owner_(owner) {
    if (relay_->thread() != owner->thread()) {
        relay_->moveToThread(owner->thread());
    }
}

void OwnerThread::post(std::function<void()> task) const {
    // The call holds the relay, so a relay whose last other holder is gone still delivers it.
    QMetaObject::invokeMethod(
        relay_.get(),
        [relay = relay_, owner = owner_, task = std::move(task)] {
            if (!owner.isNull()) {
                task();
            }
        },
        Qt::QueuedConnection);
}
