#include "app/SingleInstance.h"

#include "support/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace tessarin {

namespace {

// Longer than any request; a client that sends more, or no line in time, is dropped.
constexpr qint64 maxLine = 64;
constexpr int clientTimeoutMs = 2000;
// How long a later start waits for the instance holding the lock to answer: it may be
// starting its toolkit, or ending.
constexpr std::chrono::seconds startupWait{10};

// Whether the process at the other end of a connected local socket runs as this user.
bool isSameUser(qintptr descriptor) {
    // The kernel's word on the peer, taken when it connected: no other user can pass it off.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    return peer.uid == ::getuid();
}

// A socket connected to whoever listens at `path`, or -1.
int connectTo(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends the request over a connected socket, which it closes, and waits for the answer; false
// when the other end is not this user or did not take the line.
bool handOver(int fd, InstanceRequest request, int timeoutMs, const QString& path) {
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    if (!isSameUser(fd)) {
        logLine(QStringLiteral("%1 belongs to another user; not handing it anything").arg(path));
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

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), path_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
    // The socket goes before the lock: a start that then takes the lock finds nobody there.
    delete server_;
    if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstance::privateFallbackFolder() {
    return QDir::tempPath() + QStringLiteral("/tessarin-%1").arg(::getuid());
}

QString SingleInstance::homeFallbackFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/tessarin");
}

SingleInstance::Location SingleInstance::defaultLocation() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return {runtime + QStringLiteral("/tessarin.socket"), {}};
    // /tmp is everybody's: a lock or socket planted there by another user would decide who
    // the instance is. A folder only this user can enter leaves them no place to plant it.
    const QString folder = privateFallbackFolder();
    const QString problem = makePrivateFolder(folder);
    if (problem.isEmpty()) return {folder + QStringLiteral("/tessarin.socket"), {}};
    // Somebody made that name first (or opened it to others): not ours to use or remove. The
    // user's own cache folder is out of everybody else's reach, and later starts look there
    // the same way.
    logLine(QStringLiteral("not using %1 (%2)").arg(folder, problem));
    const QString home = homeFallbackFolder();
    QDir().mkpath(QFileInfo(home).path());
    const QString homeProblem = makePrivateFolder(home);
    if (homeProblem.isEmpty()) return {home + QStringLiteral("/tessarin.socket"), {}};
    return {
        {},
        QStringLiteral("Tessarin 找不到只属于你的文件夹来确保只运行一份：%1；%2。请设置 "
                       "XDG_RUNTIME_DIR 为只属于你的文件夹（登录会话通常会设置它），然后再启动。")
            .arg(problem, homeProblem)};
}

QString SingleInstance::makePrivateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const bool created = ::mkdir(native.constData(), 0700) == 0;
    if (!created && errno != EEXIST)
        return QStringLiteral("无法创建文件夹 %1（%2）")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    // Opened without following a link, then checked through the descriptor: what is checked
    // is what is used.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return error == ELOOP || error == ENOTDIR
                   ? QStringLiteral("%1 不是文件夹，而是链接或文件").arg(path)
                   : QStringLiteral("无法打开文件夹 %1（%2）")
                         .arg(path, QString::fromLocal8Bit(std::strerror(error)));
    }
    const auto closeFolder = qScopeGuard([fd] { ::close(fd); });
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return QStringLiteral("无法查看文件夹 %1（%2）")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (info.st_uid != ::getuid())
        return QStringLiteral("文件夹 %1 属于另一个用户（uid %2）").arg(path).arg(info.st_uid);
    // Made by us a moment ago: the umask may have taken the owner's own rights.
    if (created && ::fchmod(fd, 0700) == 0) info.st_mode = S_IFDIR | 0700;
    if ((info.st_mode & 07777) != 0700)
        return QStringLiteral("文件夹 %1 的权限是 %2，而不是只有自己能进入的 700")
            .arg(path)
            .arg(info.st_mode & 07777, 3, 8, QLatin1Char('0'));
    return {};
}

QString SingleInstance::lockPath() const {
    QString base = path_;
    if (base.endsWith(QStringLiteral(".socket"))) base.chop(int(qstrlen(".socket")));
    return base + QStringLiteral(".lock");
}

SingleInstance::Claim SingleInstance::claim() {
    if (lockFd_ >= 0) return Claim::held;
    // Never through a link, and only a file of this user's: in the shared /tmp fallback
    // another user could otherwise hold every start back. Closed on exec: a program started
    // from here must not keep the instance's lock.
    const int fd = ::open(QFile::encodeName(lockPath()).constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        logLine(QStringLiteral("could not open %1: %2")
                    .arg(lockPath(), QString::fromLocal8Bit(std::strerror(errno))));
        return Claim::unavailable;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        logLine(QStringLiteral("%1 belongs to another user; not using it").arg(lockPath()));
        ::close(fd);
        return Claim::unavailable;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return Claim::busy;
        logLine(QStringLiteral("could not lock %1: %2")
                    .arg(lockPath(), QString::fromLocal8Bit(std::strerror(error))));
        return Claim::unavailable;
    }
    lockFd_ = fd;
    return Claim::held;
}

bool SingleInstance::notifyRunning(InstanceRequest request, int timeoutMs) {
    // Plain POSIX: a later start asks before any application object or display exists, so a
    // bound key gets its menu without the cost of starting the toolkit. The one that holds the
    // lock may still be starting its own: ask until it answers.
    const auto deadline = std::chrono::steady_clock::now() + startupWait;
    for (;;) {
        const Claim claimed = claim();
        if (const int fd = connectTo(path_); fd >= 0) {
            if (handOver(fd, request, timeoutMs, path_)) {
                // Someone answers after all (a start that took no lock): it is the instance.
                if (lockFd_ >= 0) ::close(std::exchange(lockFd_, -1));
                return true;
            }
        }
        if (claimed != Claim::busy) return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            // Starting another would write the same history twice.
            logLine(QStringLiteral("the running instance holds %1 but does not answer on %2")
                        .arg(lockPath(), path_));
            return true;
        }
        ::usleep(20000);
    }
}

bool SingleInstance::waitUntilEnded(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const Claim claimed = claim();
        if (claimed != Claim::busy) return claimed == Claim::held;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        ::usleep(20000);
    }
}

bool SingleInstance::listen() {
    if (claim() == Claim::busy) {
        logLine(QStringLiteral("another instance holds %1; not listening").arg(lockPath()));
        return false;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) {
        // A socket left behind by an instance that ended without removing it. Removed only
        // when nobody answers on it, so a live instance is never cut off.
        if (const int fd = connectTo(path_); fd >= 0) {
            ::close(fd);
            logLine(QStringLiteral("another instance answers on %1; not listening").arg(path_));
            return false;
        }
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
