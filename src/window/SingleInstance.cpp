#include "SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QtGlobal>

#include <unistd.h>

namespace {

const QByteArray raiseRequest = "raise\n";
const QByteArray raiseAnswer = "raised\n";
// A running instance answers at once; the wait only bounds a hung one.
constexpr int answerTimeoutMs = 5000;

} // namespace

SingleInstance::SingleInstance(QString serverName) : serverName_(std::move(serverName)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
}

QString SingleInstance::defaultServerName() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) {
        return QDir(runtime).filePath(QStringLiteral("qz-printer.socket"));
    }
    return QDir(QDir::tempPath()).filePath(QStringLiteral("qz-printer-%1.socket").arg(::getuid()));
}

bool SingleInstance::askRunningInstanceToRaise() {
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(answerTimeoutMs)) {
        return false;
    }
    socket.write(raiseRequest);
    if (!socket.waitForBytesWritten(answerTimeoutMs)) {
        return false;
    }
    QByteArray answer;
    while (!answer.endsWith('\n') && socket.waitForReadyRead(answerTimeoutMs)) {
        answer += socket.readAll();
    }
    return answer == raiseAnswer;
}

bool SingleInstance::listen(std::function<void()> raise) {
    raise_ = std::move(raise);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::answer,
            Qt::UniqueConnection);
    if (server_.listen(serverName_)) {
        return true;
    }
    // Nobody answered on the socket, so it is a leftover of an instance that ended abruptly.
    if (server_.serverError() == QAbstractSocket::AddressInUseError &&
        QLocalServer::removeServer(serverName_)) {
        return server_.listen(serverName_);
    }
    return false;
}

void SingleInstance::answer() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                return;
            }
            if (socket->readLine() == raiseRequest) {
                if (raise_) {
                    raise_();
                }
                socket->write(raiseAnswer);
            }
            socket->disconnectFromServer();
        });
    }
}
