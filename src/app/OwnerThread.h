#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

/// Runs closures on an owner object's thread, from any thread, and only while the owner exists:
/// calls still queued when it is destroyed are dropped.
class OwnerThread {
public:
    /// Create it on the owner's thread.
    explicit OwnerThread(QObject* owner);

    /// Queues `task` for the owner's thread. Safe from any thread, also after the owner is gone.
    void post(std::function<void()> task) const;

private:
    // Posting goes to a relay object that lives as long as any copy of this, so a worker never
    // posts to an object that is being destroyed; the owner is checked on its own thread.
    std::shared_ptr<QObject> relay_;
    QPointer<QObject> owner_;
};
