#include "app/SingleInstance.h"

#include "support/Log.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QTimer>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tessarin {

namespace {

// Longer than any request; a client that sends more, or no line in time, is dropped.
constexpr qint64 maxLine = 64;
constexpr int clientTimeoutMs = 2000;

// Whether the process at the other end of a connected local socket runs as this user.
bool isSameUser(qintptr descriptor) {
    // The kernel's word on the peer, taken when it connected: no other user can pass it off.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    return peer.uid == ::getuid();
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), path_(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + QStringLiteral("/tessarin.socket");
    return QDir::tempPath() + QStringLiteral("/tessarin-%1.socket").arg(::getuid());
}

bool SingleInstance::notifyRunning(InstanceRequest request, int timeoutMs) {
    // Plain POSIX: a later start asks before any application object or display exists, so a
    // bound key gets its menu without the cost of starting the toolkit.
    const QByteArray path = QFile::encodeName(path_);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;
    if (!isSameUser(fd)) {
        logLine(QStringLiteral("%1 belongs to another user; not handing it anything").arg(path_));
        return false;
    }
    const QByteArray message = InstanceRequests::message(request) + '\n';
    if (::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL) != message.size())
        return false;
    // Wait for the running instance to take it, so the request is not lost on exit.
    QByteArray answer;
    pollfd readable{fd, POLLIN, 0};
    while (!answer.contains('\n') && answer.size() < maxLine &&
           ::poll(&readable, 1, timeoutMs) > 0) {
        char buffer[maxLine];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        answer.append(buffer, got);
    }
    if (answer.trimmed() != "ok")
        logLine(QStringLiteral("the running instance did not take \"%1\" (%2)")
                    .arg(QString::fromLatin1(InstanceRequests::message(request)),
                         answer.isEmpty() ? QStringLiteral("no answer")
                                          : QString::fromLatin1(answer.trimmed())));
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
            if (!isSameUser(client->socketDescriptor())) {
                logLine(QStringLiteral("refused a request from another user on %1").arg(path_));
                client->abort();
                client->deleteLater();
                continue;
            }
            connect(client, &QLocalSocket::readyRead, this, [this, client] { take(client); });
            QTimer::singleShot(clientTimeoutMs, client, [client] { client->abort(); });
            take(client); // the line may have come with the connection
        }
    });
    return true;
}

void SingleInstance::take(QLocalSocket* client) {
    if (!client->canReadLine()) {
        if (client->bytesAvailable() > maxLine) client->abort();
        return;
    }
    disconnect(client, &QLocalSocket::readyRead, this, nullptr);
    QByteArray line = client->readLine(maxLine + 1);
    if (!line.endsWith('\n')) {
        client->abort();
        return;
    }
    line.chop(1);
    const std::optional<InstanceRequest> request = InstanceRequests::fromMessage(line);
    if (!request) {
        logLine(QStringLiteral("ignored an unknown request from a later start"));
        client->write("unknown\n");
        client->flush();
        return;
    }
    client->write("ok\n");
    client->flush();
    QTimer::singleShot(0, this, [this, request] { Q_EMIT requested(*request); });
}

} // namespace tessarin
