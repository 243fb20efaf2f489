#include "app/SingleInstance.h"

#include "support/Log.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <unistd.h>

namespace tessarin {

namespace {
const QByteArray reopenMessage = QByteArrayLiteral("reopen\n");
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), path_(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + QStringLiteral("/tessarin.socket");
    return QDir::tempPath() + QStringLiteral("/tessarin-%1.socket").arg(::getuid());
}

bool SingleInstance::notifyRunning(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(reopenMessage);
    socket.waitForBytesWritten(timeoutMs);
    // Wait for the running instance to take it, so the message is not lost on exit.
    socket.waitForReadyRead(timeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) {
        // A socket left behind by a crashed instance: nobody answered on it.
        QLocalServer::removeServer(path_);
        if (!server_->listen(path_)) {
            logLine(
                QStringLiteral("could not listen on %1: %2").arg(path_, server_->errorString()));
            return false;
        }
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                if (!client->readAll().contains('\n')) return;
                client->write("ok\n");
                Q_EMIT reopenRequested();
            });
        }
    });
    return true;
}

} // namespace tessarin
