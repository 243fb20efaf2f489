/*
 * The public face of the transfer server: each call is relayed to an engine that lives on the
 * server thread. The constructor builds the engine and a shared state block, and every later
 * action (listen, close, wake, retire) is posted to the engine through that block rather than
 * called directly. The port and the connection counters are atomics in the shared block, so
 * callers on any thread read them without waiting. start() posts a listen request and blocks on a
 * semaphore for its result, for at most startupWait.
 */
#include "transfer/TransferServer.h"

#include "transfer/ServerEngine.h"
#include "transfer/ServerThread.h"

#include <cstring>
#include <mutex>
#include <sys/socket.h>

namespace tessarin {

// The user-facing description becomes what(), so description() on an instance returns the same
// words.
ServerError::ServerError(Kind kind)
    : std::runtime_error(description(kind).toStdString()), kind_(kind) {}

QString ServerError::description(Kind kind) {
    switch (kind) {
    case Kind::cannotStart:
        return QStringLiteral("无法启动本地服务（端口被占用或网络不可用）");
    case Kind::noPort:
        break;
    }
    // noPort, and any value the switch does not return for, gets the no-port text.
    return QStringLiteral("本地服务没有分配到端口");
}

TransferServer::TransferServer(qint64 bodyLimit, Handler handler, StallLimit stallLimit,
                               PeerCheck isAllowedPeer, std::chrono::milliseconds headDeadline)
    : bodyLimit_(bodyLimit), shared_(std::make_shared<detail::ServerShared>()) {
    engine_ = new detail::ServerEngine(bodyLimit, std::move(handler), stallLimit, headDeadline,
                                       std::move(isAllowedPeer), shared_);
    shared_->engine = engine_;
    engine_->moveToThread(detail::ServerThread::get());
}

TransferServer::~TransferServer() {
    stop();
    // retire is posted after stop's close, and the destructor does not wait for either.
    detail::postToEngine(shared_, [](detail::ServerEngine& engine) { engine.retire(); });
}

// After start() a new check is dropped without notice.
void TransferServer::setHeadCheck(HeadCheck check) {
    // The engine does nothing before start().
    if (!started_) engine_->setHeadCheck(std::move(check));
}

void TransferServer::setTrustCheck(TrustCheck check) {
    if (!started_) engine_->setTrustCheck(std::move(check));
}

std::function<void()> TransferServer::waker() const {
    return [weak = std::weak_ptr<detail::ServerShared>(shared_)] {
        const std::shared_ptr<detail::ServerShared> shared = weak.lock();
        // Once the server state is gone the lock fails and nothing is posted. Only a call that
        // finds wakePending false posts a wake, so a burst of calls before the engine runs costs
        // one posted task.
        if (!shared || shared->wakePending.exchange(true)) return;
        detail::postToEngine(shared, [](detail::ServerEngine& engine) { engine.wakeHeld(); });
    };
}

int TransferServer::heldConnections() const {
    return shared_->heldConnections.load();
}

void TransferServer::start() {
    if (started_) throw ServerError(ServerError::Kind::cannotStart);
    started_ = true;

    auto result = std::make_shared<detail::StartupResult>();
    detail::postToEngine(shared_,
                         [result](detail::ServerEngine& engine) { engine.listen(result); });
    // QSemaphore takes an int of milliseconds, 5000 here.
    const bool signalled = result->semaphore.tryAcquire(
        1, int(std::chrono::duration_cast<std::chrono::milliseconds>(startupWait).count()));

    // The lock orders this against the engine writing the result, so a listener that finishes
    // after the timeout finds `finished` set.
    std::lock_guard guard(result->lock);
    if (!signalled) {
        // A late listener sees `finished` and closes itself.
        result->finished = true;
        throw ServerError(ServerError::Kind::cannotStart);
    }
    if (result->error) throw ServerError(*result->error);
}

void TransferServer::stop() {
    // Cleared before the lock so port() reads 0 at once, even when the engine is already gone.
    shared_->port.store(0);
    std::lock_guard guard(shared_->lock);
    // With the engine retired there is no listener left to close, and posting would reach no one.
    if (!shared_->engineAlive) return;
    // Refuses new connections at once without waiting for the server thread, which closes
    // the socket when it next runs. Connections already accepted are not touched.
    if (shared_->listenFd >= 0) ::shutdown(shared_->listenFd, SHUT_RDWR);
    detail::postToEngine(shared_, [](detail::ServerEngine& engine) { engine.closeListener(); });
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
    // An IPv4-mapped address is ten zero bytes, then 0xFF 0xFF. Its last four bytes are rebuilt
    // into the host-order IPv4 value that toIPv4Address() would give.
    if (std::memcmp(a.c, mappedPrefix, sizeof mappedPrefix) == 0) {
        return isLocalIPv4(quint32(a[12]) << 24 | quint32(a[13]) << 16 | quint32(a[14]) << 8 |
                           quint32(a[15]));
    }
    static const quint8 loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(a.c, loopback, sizeof loopback) == 0) return true;
    // Both fc and fd pass the 0xFE mask.
    if ((a[0] & 0xFE) == 0xFC) return true;                 // fc00::/7 unique-local
    if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return true; // fe80::/10 link-local
    return false;
}

} // namespace tessarin
