#include "transfer/TransferServer.h"

#include "support/Log.h"

#include <QMetaObject>
#include <QPointer>
#include <QSemaphore>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <new>
#include <optional>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <unordered_set>

namespace tessarin {

namespace {

// After the answer the connection drains what the peer still sends for this long, so that
// closing with unread bytes does not reset the answer away before the peer read it.
constexpr std::chrono::milliseconds lingerTime{2000};
// Connections taken from the backlog per wake-up, so a burst does not starve the others.
constexpr int acceptBatch = 64;

// Large bodies fill with far fewer page faults in 2 MiB pages, where the system offers them.
void adviseHugePages(QByteArray& buffer) {
    constexpr quintptr huge = 2 * 1024 * 1024;
    if (buffer.capacity() < qsizetype(2 * huge)) return;
    const auto begin = reinterpret_cast<quintptr>(buffer.data());
    const quintptr first = (begin + huge - 1) & ~(huge - 1);
    const quintptr last = (begin + quintptr(buffer.capacity())) & ~(huge - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

ServerError::ServerError(Kind kind)
    : std::runtime_error(description(kind).toStdString()), kind_(kind) {}

QString ServerError::description(Kind kind) {
    switch (kind) {
    case Kind::cannotStart:
        return QStringLiteral("无法启动本地服务（端口被占用或网络不可用）");
    case Kind::noPort:
        break;
    }
    return QStringLiteral("本地服务没有分配到端口");
}

// State read from the owner's thread while the engine changes it.
struct detail::ServerShared {
    std::atomic<quint16> port{0};
    std::atomic<int> activeConnections{0};
};

namespace {

// What start() waits for: the listener's first report, taken once.
struct StartupResult {
    QSemaphore semaphore;
    std::mutex lock;
    std::optional<ServerError::Kind> error;
    bool finished = false;
};

class Connection;

} // namespace

class detail::ServerEngine : public QObject {
public:
    ServerEngine(qint64 bodyLimit, TransferServer::Handler handler,
                 std::chrono::milliseconds deadline, TransferServer::PeerCheck isAllowedPeer,
                 std::shared_ptr<ServerShared> shared)
        : bodyLimit_(bodyLimit), handler_(std::move(handler)), deadline_(deadline),
          isAllowedPeer_(std::move(isAllowedPeer)), shared_(std::move(shared)) {}

    ~ServerEngine() override { shutdown(); }

    void listen(const std::shared_ptr<StartupResult>& result);
    void closeListener();
    // Ends every connection at once; the server is going away.
    void shutdown();

    qint64 bodyLimit() const { return bodyLimit_; }
    std::chrono::milliseconds deadline() const { return deadline_; }
    HTTPResponse respond(const HTTPRequest& request);
    std::optional<HTTPResponse> screen(const HTTPRequestHead& head);
    void setHeadCheck(TransferServer::HeadCheck check) { headCheck_ = std::move(check); }
    void adopt(Connection* connection) { connections_.insert(connection); }
    void forget(Connection* connection) { connections_.erase(connection); }
    void connectionFinished() {
        const int now = shared_->activeConnections.load() - 1;
        shared_->activeConnections.store(std::max(0, now));
    }

private:
    void acceptPending();
    void accept(int fd, const sockaddr_storage& address);

    const qint64 bodyLimit_;
    const TransferServer::Handler handler_;
    const std::chrono::milliseconds deadline_;
    const TransferServer::PeerCheck isAllowedPeer_;
    TransferServer::HeadCheck headCheck_;
    const std::shared_ptr<ServerShared> shared_;
    int listenFd_ = -1;
    QSocketNotifier* acceptNotifier_ = nullptr;
    std::unordered_set<Connection*> connections_;
};

namespace {

// One accepted connection: reads the head and the body, hands the request to the engine,
// writes the answer, then closes. Lives on the server thread.
class Connection : public QObject {
public:
    Connection(int fd, bool counted, detail::ServerEngine* engine);
    ~Connection() override {
        closeSocket();
        engine_->forget(this);
    }

    void receive();
    void send(const HTTPResponse& response);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    enum class Phase { head, body, sending, lingering, done };

    void onReadable();
    void onWritable();
    void readHead();
    void readBody();
    void dispatch();
    void linger();
    void flush();
    // The exchange is over for the count: uncounts the connection once.
    void markFinished();
    // Uncounts the connection if still counted, closes it and deletes it later.
    void finish();
    void closeSocket();

    int fd_;
    const bool counted_;
    detail::ServerEngine* engine_;
    Phase phase_ = Phase::head;
    QSocketNotifier readNotifier_;
    QSocketNotifier writeNotifier_;
    int deadlineTimer_ = 0;
    int lingerTimer_ = 0;

    QByteArray buffer_;
    HTTPRequestHead head_;
    QByteArray body_;
    QByteArray outHead_;
    QByteArray outBody_;
    qsizetype sent_ = 0;
    bool finished_ = false;
    // The whole request was read (the answer is not a refusal of an unread body).
    bool requestRead_ = false;
};

Connection::Connection(int fd, bool counted, detail::ServerEngine* engine)
    : QObject(engine), fd_(fd), counted_(counted), engine_(engine),
      readNotifier_(qintptr(fd), QSocketNotifier::Read),
      writeNotifier_(qintptr(fd), QSocketNotifier::Write) {
    writeNotifier_.setEnabled(false);
    readNotifier_.setEnabled(false);
    connect(&readNotifier_, &QSocketNotifier::activated, this, &Connection::onReadable);
    connect(&writeNotifier_, &QSocketNotifier::activated, this, &Connection::onWritable);
    // The lifetime counts from acceptance and is not cut short when the exchange ends early:
    // it also ends a transfer still going on by then.
    deadlineTimer_ = startTimer(engine->deadline());
    engine->adopt(this);
}

void Connection::receive() {
    phase_ = Phase::head;
    readNotifier_.setEnabled(true);
}

void Connection::timerEvent(QTimerEvent* event) {
    if (event->timerId() == deadlineTimer_) {
        finish();
    } else if (event->timerId() == lingerTimer_) {
        finish();
    }
}

void Connection::onReadable() {
    switch (phase_) {
    case Phase::head:
        readHead();
        break;
    case Phase::body:
        readBody();
        break;
    case Phase::lingering: {
        char sink[16384];
        const ssize_t n = ::read(fd_, sink, sizeof sink);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) finish();
        break;
    }
    case Phase::sending:
    case Phase::done:
        readNotifier_.setEnabled(false);
        break;
    }
}

void Connection::readHead() {
    // One read buffer for every connection of the thread: most heads are a few hundred
    // bytes, and only those are kept.
    static thread_local char scratch[TransferServer::headReadSize];
    const ssize_t n = ::read(fd_, scratch, sizeof scratch);
    if (n > 0) buffer_.append(scratch, qsizetype(n));
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) return;
        finish();
        return;
    }
    const bool peerClosed = n == 0;
    HeadParseResult result = HTTPParser::parseHead(buffer_, engine_->bodyLimit());
    if (result.isInvalid()) {
        send(HTTPResponse::text(result.status(), HTTPStatus::text(result.status())));
        return;
    }
    if (result.isIncomplete()) {
        if (peerClosed) send(HTTPResponse::text(400, QStringLiteral("请求无效")));
        return;
    }
    head_ = std::move(result.head());
    const qint64 length = head_.contentLength;
    const qsizetype inHand =
        qsizetype(std::min<qint64>(buffer_.size() - result.bodyOffset(), length));
    if (inHand >= length) {
        body_ = buffer_.mid(result.bodyOffset(), inHand);
        buffer_ = QByteArray();
        dispatch();
        return;
    }
    if (peerClosed) {
        finish();
        return;
    }
    if (std::optional<HTTPResponse> refusal = engine_->screen(head_)) {
        buffer_ = QByteArray();
        send(*refusal);
        return;
    }
    // The whole body is held in memory for the handler: reserve it once so that it grows
    // without copies. Pages are only touched as bytes arrive.
    try {
        body_.reserve(qsizetype(length));
    } catch (const std::bad_alloc&) {
        logLine(QStringLiteral("transfer server: no memory for a body of %1 bytes").arg(length));
        buffer_ = QByteArray();
        send(HTTPResponse::text(503, HTTPStatus::text(503)));
        return;
    }
    adviseHugePages(body_);
    body_.append(buffer_.constData() + result.bodyOffset(), inHand);
    buffer_ = QByteArray();
    phase_ = Phase::body;
    // curl and other tools wait a second for this before they send a large body.
    if (head_.headers.value(QStringLiteral("expect"))
            .compare(QLatin1String("100-continue"), Qt::CaseInsensitive) == 0) {
        static const char interim[] = "HTTP/1.1 100 Continue\r\n\r\n";
        ::send(fd_, interim, sizeof interim - 1, MSG_NOSIGNAL);
    }
}

void Connection::readBody() {
    const qsizetype old = body_.size();
    const qint64 want = std::min<qint64>(TransferServer::bodyReadSize, head_.contentLength - old);
    body_.resize(old + qsizetype(want));
    const ssize_t n = ::read(fd_, body_.data() + old, size_t(want));
    body_.resize(old + std::max<ssize_t>(n, 0));
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) return;
        finish();
        return;
    }
    if (n == 0) {
        // The peer gave up before the whole body: nobody waits for an answer.
        finish();
        return;
    }
    if (body_.size() >= head_.contentLength) dispatch();
}

void Connection::dispatch() {
    readNotifier_.setEnabled(false);
    requestRead_ = true;
    HTTPResponse response;
    {
        const HTTPRequest request(head_, std::move(body_));
        body_ = QByteArray();
        response = engine_->respond(request);
    }
    send(response);
}

void Connection::send(const HTTPResponse& response) {
    phase_ = Phase::sending;
    readNotifier_.setEnabled(false);
    outHead_ = response.headerData();
    outBody_ = response.body;
    sent_ = 0;
    flush();
}

void Connection::flush() {
    const qsizetype total = outHead_.size() + outBody_.size();
    while (sent_ < total) {
        iovec parts[2];
        int count = 0;
        if (sent_ < outHead_.size()) {
            parts[count++] = {const_cast<char*>(outHead_.constData()) + sent_,
                              size_t(outHead_.size() - sent_)};
            if (!outBody_.isEmpty())
                parts[count++] = {const_cast<char*>(outBody_.constData()), size_t(outBody_.size())};
        } else {
            const qsizetype offset = sent_ - outHead_.size();
            parts[count++] = {const_cast<char*>(outBody_.constData()) + offset,
                              size_t(outBody_.size() - offset)};
        }
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = size_t(count);
        const ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                writeNotifier_.setEnabled(true);
                return;
            }
            finish();
            return;
        }
        sent_ += n;
    }
    writeNotifier_.setEnabled(false);
    outHead_ = QByteArray();
    outBody_ = QByteArray();
    linger();
}

void Connection::onWritable() {
    if (phase_ == Phase::sending)
        flush();
    else
        writeNotifier_.setEnabled(false);
}

void Connection::linger() {
    // The answer is out: the exchange is finished for the count.
    markFinished();
    // A peer whose request was read whole and who sent nothing more can be closed at once.
    // Otherwise (a refusal, extra bytes) closing with unread bytes would reset the
    // connection, and many systems drop an answer not yet read on a reset: drain what the
    // peer still sends until it closes its side.
    int pending = 0;
    if (requestRead_ && ::ioctl(fd_, FIONREAD, &pending) == 0 && pending == 0) {
        finish();
        return;
    }
    phase_ = Phase::lingering;
    ::shutdown(fd_, SHUT_WR);
    readNotifier_.setEnabled(true);
    lingerTimer_ = startTimer(lingerTime);
}

void Connection::markFinished() {
    if (counted_ && !finished_) engine_->connectionFinished();
    finished_ = true;
}

void Connection::finish() {
    markFinished();
    closeSocket();
    deleteLater();
}

void Connection::closeSocket() {
    phase_ = Phase::done;
    if (fd_ < 0) return;
    readNotifier_.setEnabled(false);
    writeNotifier_.setEnabled(false);
    ::close(fd_);
    fd_ = -1;
}

} // namespace

void detail::ServerEngine::listen(const std::shared_ptr<StartupResult>& result) {
    std::optional<ServerError::Kind> error;
    quint16 port = 0;

    // One dual-stack socket on every address; IPv4 alone where IPv6 is missing.
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    bool ipv6 = fd >= 0;
    if (!ipv6) fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        logLine(QStringLiteral("transfer server socket failed: ") + systemError(errno));
        error = ServerError::Kind::cannotStart;
    } else {
        const int on = 1, off = 0;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        int bound;
        if (ipv6) {
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_any;
            bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        } else {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_ANY);
            bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        if (bound != 0 || ::listen(fd, SOMAXCONN) != 0) {
            logLine(QStringLiteral("transfer server listen failed: ") + systemError(errno));
            error = ServerError::Kind::cannotStart;
        } else {
            sockaddr_storage local{};
            socklen_t length = sizeof local;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
                port = ntohs(local.ss_family == AF_INET6
                                 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                 : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
            }
            if (port == 0) error = ServerError::Kind::noPort;
        }
    }

    std::lock_guard guard(result->lock);
    if (result->finished || error) {
        // Failed, or start() gave up waiting: nothing may stay listening.
        if (fd >= 0) ::close(fd);
        if (!result->finished) {
            result->error = error;
            result->finished = true;
            result->semaphore.release();
        }
        return;
    }
    listenFd_ = fd;
    acceptNotifier_ = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(acceptNotifier_, &QSocketNotifier::activated, this, &ServerEngine::acceptPending);
    shared_->port.store(port);
    result->finished = true;
    result->semaphore.release();
}

void detail::ServerEngine::closeListener() {
    if (acceptNotifier_) {
        acceptNotifier_->setEnabled(false);
        delete acceptNotifier_;
        acceptNotifier_ = nullptr;
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
    shared_->port.store(0);
}

void detail::ServerEngine::shutdown() {
    closeListener();
    while (!connections_.empty())
        delete *connections_.begin();
    shared_->activeConnections.store(0);
}

void detail::ServerEngine::acceptPending() {
    for (int i = 0; i < acceptBatch && listenFd_ >= 0; ++i) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&address), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            accept(fd, address);
            continue;
        }
        const int error = errno;
        if (error == EINTR || error == ECONNABORTED) continue;
        if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
            // Out of descriptors: pause instead of spinning on a backlog we cannot take.
            logLine(QStringLiteral("transfer server cannot accept: ") + systemError(error));
            acceptNotifier_->setEnabled(false);
            QTimer::singleShot(100, this, [this] {
                if (acceptNotifier_) acceptNotifier_->setEnabled(true);
            });
        }
        return;
    }
}

void detail::ServerEngine::accept(int fd, const sockaddr_storage& address) {
    if (!isAllowedPeer_(QHostAddress(reinterpret_cast<const sockaddr*>(&address)))) {
        ::close(fd);
        return;
    }
    if (shared_->activeConnections.load() >= TransferServer::maxConnections) {
        auto* refused = new Connection(fd, false, this);
        refused->send(HTTPResponse::text(429, QStringLiteral("连接过多，请稍后再试")));
        return;
    }
    shared_->activeConnections.fetch_add(1);
    auto* connection = new Connection(fd, true, this);
    connection->receive();
}

namespace {

// Runs a callback of the owner; one that throws is logged and answered 503, not let loose on
// the server thread.
template <typename Result, typename Call> Result guarded(Call&& call) {
    try {
        return call();
    } catch (const std::exception& error) {
        logLine(QStringLiteral("transfer request failed: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        logLine(QStringLiteral("transfer request failed"));
    }
    return HTTPResponse::text(503, HTTPStatus::text(503));
}

} // namespace

std::optional<HTTPResponse> detail::ServerEngine::screen(const HTTPRequestHead& head) {
    if (!headCheck_) return std::nullopt;
    return guarded<std::optional<HTTPResponse>>([&] { return headCheck_(head); });
}

HTTPResponse detail::ServerEngine::respond(const HTTPRequest& request) {
    return guarded<HTTPResponse>([&] { return handler_(request); });
}

TransferServer::TransferServer(qint64 bodyLimit, Handler handler,
                               std::chrono::milliseconds connectionDeadline,
                               PeerCheck isAllowedPeer)
    : bodyLimit_(bodyLimit), shared_(std::make_shared<detail::ServerShared>()),
      thread_(std::make_unique<QThread>()) {
    thread_->setObjectName(QStringLiteral("Tessarin.transfer.server"));
    engine_ = new detail::ServerEngine(bodyLimit, std::move(handler), connectionDeadline,
                                       std::move(isAllowedPeer), shared_);
    engine_->moveToThread(thread_.get());
}

TransferServer::~TransferServer() {
    if (thread_->isRunning()) {
        detail::ServerEngine* engine = engine_;
        QMetaObject::invokeMethod(
            engine,
            [engine] {
                engine->shutdown();
                engine->deleteLater();
            },
            Qt::BlockingQueuedConnection);
        thread_->quit();
        thread_->wait();
    } else {
        delete engine_;
    }
    engine_ = nullptr;
}

void TransferServer::setHeadCheck(HeadCheck check) {
    // The engine's thread runs only from start() on.
    if (!started_) engine_->setHeadCheck(std::move(check));
}

void TransferServer::start() {
    if (started_) throw ServerError(ServerError::Kind::cannotStart);
    started_ = true;
    thread_->start();

    auto result = std::make_shared<StartupResult>();
    detail::ServerEngine* engine = engine_;
    QMetaObject::invokeMethod(
        engine, [engine, result] { engine->listen(result); }, Qt::QueuedConnection);
    const bool signalled = result->semaphore.tryAcquire(
        1, int(std::chrono::duration_cast<std::chrono::milliseconds>(startupWait).count()));

    std::lock_guard guard(result->lock);
    if (!signalled) {
        // A late listener sees `finished` and closes itself.
        result->finished = true;
        throw ServerError(ServerError::Kind::cannotStart);
    }
    if (result->error) throw ServerError(*result->error);
}

void TransferServer::stop() {
    shared_->port.store(0);
    if (!thread_->isRunning()) return;
    detail::ServerEngine* engine = engine_;
    QMetaObject::invokeMethod(
        engine, [engine] { engine->closeListener(); }, Qt::QueuedConnection);
}

quint16 TransferServer::port() const {
    return shared_->port.load();
}

int TransferServer::activeConnections() const {
    return shared_->activeConnections.load();
}

bool TransferServer::isLocalNetworkAddress(const QHostAddress& address) {
    auto isLocalIPv4 = [](quint32 v4) {
        return (v4 >> 24) == 127 ||                 // loopback
               (v4 >> 24) == 10 ||                  // 10.0.0.0/8
               (v4 & 0xFFF00000u) == 0xAC100000u || // 172.16.0.0/12
               (v4 & 0xFFFF0000u) == 0xC0A80000u || // 192.168.0.0/16
               (v4 & 0xFFFF0000u) == 0xA9FE0000u;   // 169.254.0.0/16 link-local
    };
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return isLocalIPv4(address.toIPv4Address());
    if (address.protocol() != QAbstractSocket::IPv6Protocol) return false;

    const Q_IPV6ADDR a = address.toIPv6Address();
    static const quint8 mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(a.c, mappedPrefix, sizeof mappedPrefix) == 0) {
        return isLocalIPv4(quint32(a[12]) << 24 | quint32(a[13]) << 16 | quint32(a[14]) << 8 |
                           quint32(a[15]));
    }
    static const quint8 loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(a.c, loopback, sizeof loopback) == 0) return true;
    if ((a[0] & 0xFE) == 0xFC) return true;                 // fc00::/7 unique-local
    if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return true; // fe80::/10 link-local
    return false;
}

} // namespace tessarin
