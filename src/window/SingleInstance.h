#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>

/// One window per user: the first start listens on a local socket; a later start without
/// arguments asks it to raise its window and then ends. The socket lives in the user's runtime
/// directory (or the temporary directory, named with the user id) and only the user can reach it.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString serverName = defaultServerName());

    /// True when a running instance answered the request to raise its window.
    bool askRunningInstanceToRaise();
    /// Answers later starts from now on, calling `raise` for each. A leftover socket of an
    /// instance that is gone is replaced. False (with the reason in errorString()) on failure.
    bool listen(std::function<void()> raise);
    QString errorString() const { return server_.errorString(); }

    static QString defaultServerName();

private:
    void answer();

    QString serverName_;
    QLocalServer server_;
    std::function<void()> raise_;
};
