/*
 * Implements the one-window-per-user scheme on an InstanceSocket at an optional path. Without a
 * path, asking to raise fails and listening records a reason. The socket's callback runs off the
 * window's thread, so it posts `raise` to the application object with a queued call.
 */
#include "SingleInstance.h"

#include "InstanceSocket.h"

#include <QCoreApplication>
#include <QMetaObject>

SingleInstance::SingleInstance(std::optional<std::filesystem::path> path)
    : path_(std::move(path)) {}

SingleInstance::~SingleInstance() = default;

std::optional<std::filesystem::path> SingleInstance::defaultPath() {
    return InstanceSocket::pathFor("qz-printer");
}

bool SingleInstance::askRunningInstanceToRaise() {
    return path_ && InstanceSocket::askToShow(*path_);
}

bool SingleInstance::listen(std::function<void()> raise) {
    if (!path_) {
        error_ = QStringLiteral("no private folder for the single-instance socket");
        return false;
    }
    auto socket = std::make_unique<InstanceSocket>();
    QObject* context = QCoreApplication::instance();
    const bool listening = socket->listen(*path_, [context, raise = std::move(raise)] {
        // Asked on the socket's thread; raised on the window's.
        QMetaObject::invokeMethod(context, raise, Qt::QueuedConnection);
    });
    if (!listening) {
        error_ = QString::fromStdString(socket->error());
        return false;
    }
    // The socket is kept only once it listens, so a failed listen leaves no socket behind.
    socket_ = std::move(socket);
    return true;
}
