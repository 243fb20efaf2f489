#include "transfer/ServerEngine.h"

#include "support/Log.h"
#include "transfer/ServerConnection.h"

#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tessarin::detail {

namespace {

// Connections taken from the backlog per wake-up, so a burst does not starve the others.
constexpr int acceptBatch = 64;
// Connections closed to make room per wake-up: the ones just admitted get to deliver their
// heads before a burst behind them pushes them out in turn.
constexpr int evictionsPerRound = 16;
// Connections closed for want of the credentials are remembered by address for one to two of
// these periods, and for at most this many addresses per period.
constexpr std::chrono::seconds strikePeriod{10};
constexpr qsizetype maxStruckAddresses = 4096;

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The part of a peer's address that names the device: IPv4-mapped addresses as IPv4.
QByteArray peerKey(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address).sin_addr;
        return QByteArray(reinterpret_cast<const char*>(&v4), sizeof v4);
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&v6))
            return QByteArray(reinterpret_cast<const char*>(&v6) + 12, 4);
        return QByteArray(reinterpret_cast<const char*>(&v6), sizeof v6);
    }
    return QByteArray();
}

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

ServerEngine::~ServerEngine() {
    destroying_ = true;
    {
        std::lock_guard guard(shared_->lock);
        shared_->engineAlive = false;
        shared_->engine = nullptr;
    }
    closeListener();
    while (!connections_.empty())
        delete *connections_.begin();
    held_.clear();
    shared_->activeConnections.store(0);
    shared_->heldConnections.store(0);
    ServerThread::remove(this);
}

void ServerEngine::listen(const std::shared_ptr<StartupResult>& result) {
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
    if (result->finished || error || retired_) {
        // Failed, or start() gave up waiting, or the owner already let go: nothing may stay
        // listening.
        if (fd >= 0) ::close(fd);
        if (!result->finished) {
            result->error = error ? error : ServerError::Kind::cannotStart;
            result->finished = true;
            result->semaphore.release();
        }
        return;
    }
    listenFd_ = fd;
    {
        std::lock_guard sharedGuard(shared_->lock);
        shared_->listenFd = fd;
    }
    acceptNotifier_ = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(acceptNotifier_, &QSocketNotifier::activated, this, &ServerEngine::acceptPending);
    shared_->port.store(port);
    result->finished = true;
    result->semaphore.release();
}

void ServerEngine::closeListener() {
    if (acceptNotifier_) {
        acceptNotifier_->setEnabled(false);
        delete acceptNotifier_;
        acceptNotifier_ = nullptr;
    }
    if (listenFd_ >= 0) {
        std::lock_guard guard(shared_->lock);
        shared_->listenFd = -1;
        ::close(listenFd_);
        listenFd_ = -1;
    }
    shared_->port.store(0);
}

void ServerEngine::retire() {
    retired_ = true;
    closeListener();
    // Nothing more is coming for those waiting: they are answered now, not when their wait
    // is over.
    const std::vector<ServerConnection*> waiting(held_.begin(), held_.end());
    for (ServerConnection* connection : waiting)
        if (held_.count(connection)) connection->askAgain(true);
    if (connections_.empty()) deleteLater();
}

void ServerEngine::adopt(ServerConnection* connection, const QByteArray& peer, bool counted) {
    connections_.insert(connection);
    ++sockets_;
    PeerLoad& load = load_[peer];
    ++load.sockets;
    if (counted) {
        ++load.counted;
        shared_->activeConnections.fetch_add(1);
    }
}

void ServerEngine::connectionFinished(const QByteArray& peer) {
    const int now = shared_->activeConnections.load() - 1;
    shared_->activeConnections.store(std::max(0, now));
    auto load = load_.find(peer);
    if (load != load_.end()) load->counted = std::max(0, load->counted - 1);
}

void ServerEngine::release(const QByteArray& peer) {
    --sockets_;
    auto load = load_.find(peer);
    if (load != load_.end() && --load->sockets <= 0) load_.erase(load);
}

void ServerEngine::forget(ServerConnection* connection) {
    if (connections_.erase(connection) == 0) return;
    if (retired_ && !destroying_ && connections_.empty()) deleteLater();
}

void ServerEngine::acceptPending() {
    evictedThisRound_ = 0;
    for (int i = 0; i < acceptBatch && listenFd_ >= 0 && evictedThisRound_ < evictionsPerRound;
         ++i) {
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
        if (error == EINVAL) {
            // stop() shut the listener down from the owner's thread.
            closeListener();
            return;
        }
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

void ServerEngine::accept(int fd, const sockaddr_storage& address) {
    if (!isAllowedPeer_(QHostAddress(reinterpret_cast<const sockaddr*>(&address)))) {
        ::close(fd);
        return;
    }
    const QByteArray peer = peerKey(address);
    // At a cap the oldest connection that has not shown the credentials makes room. Past the
    // socket caps, with none to close, the newcomer is closed unanswered: an answer would cost
    // a socket that lingers, and the descriptors of the whole program are at stake.
    if ((sockets_ >= TransferServer::maxSockets && !evict(nullptr, false)) ||
        (load_.value(peer).sockets >= TransferServer::maxSocketsPerPeer && !evict(&peer, false))) {
        ::close(fd);
        return;
    }
    if ((shared_->activeConnections.load() >= TransferServer::maxConnections &&
         !evict(nullptr, true)) ||
        (load_.value(peer).counted >= TransferServer::maxConnectionsPerPeer &&
         !evict(&peer, true))) {
        auto* refused = new ServerConnection(fd, peer, false, this);
        refused->send(HTTPResponse::text(429, QStringLiteral("连接过多，请稍后再试")));
        return;
    }
    auto* connection = new ServerConnection(fd, peer, true, this);
    connection->receive();
    // A head already waiting is read now, so that the connection shows its credentials
    // before a burst of others behind it in the backlog could push it out.
    connection->readNow();
}

bool ServerEngine::evict(const QByteArray* peer, bool serving) {
    while (ServerConnection* chosen = evictionCandidate(peer, serving)) {
        // Its head may be waiting unread: a burst of newcomers is taken before the connections
        // accepted earlier get their turn to read.
        chosen->readNow();
        if (!chosen->isOpen() || (serving && !chosen->holdsSlot())) return true;
        if (chosen->isTrusted()) continue;
        ++evictedThisRound_;
        strike(chosen->peer());
        chosen->evict();
        return true;
    }
    return false;
}

ServerConnection* ServerEngine::evictionCandidate(const QByteArray* peer, bool serving) {
    // The address with the most connections without the credentials, open now or closed
    // lately, gives up its oldest: a flood never reaches a device that holds one or two, even
    // when it comes from as many addresses as there are slots, and a device that is new has
    // the longest to show its credentials.
    QHash<QByteArray, int> held;
    std::vector<ServerConnection*> candidates;
    for (ServerConnection* connection : connections_) {
        if (!connection->isOpen() || connection->isTrusted() ||
            (peer && connection->peer() != *peer) || (serving && !connection->holdsSlot()))
            continue;
        candidates.push_back(connection);
        ++held[connection->peer()];
    }
    if (!peer) {
        forgetOldStrikes();
        for (auto count = held.begin(); count != held.end(); ++count)
            count.value() += strikes(count.key());
    }
    ServerConnection* chosen = nullptr;
    for (ServerConnection* connection : candidates) {
        if (!chosen) {
            chosen = connection;
            continue;
        }
        const int mine = held.value(connection->peer()), theirs = held.value(chosen->peer());
        if (mine > theirs || (mine == theirs && connection->serial() < chosen->serial()))
            chosen = connection;
    }
    return chosen;
}

int ServerEngine::strikes(const QByteArray& peer) {
    return strikes_.value(peer) + formerStrikes_.value(peer);
}

void ServerEngine::strike(const QByteArray& peer) {
    forgetOldStrikes();
    // An attacker with countless addresses fills a period early instead of the memory.
    if (strikes_.size() >= maxStruckAddresses) {
        formerStrikes_ = std::exchange(strikes_, {});
        strikesSince_ = std::chrono::steady_clock::now();
    }
    ++strikes_[peer];
}

void ServerEngine::forgetOldStrikes() {
    const auto now = std::chrono::steady_clock::now();
    if (now - strikesSince_ < strikePeriod) return;
    // Two periods without a strike forget an address altogether.
    formerStrikes_ = now - strikesSince_ < 2 * strikePeriod ? std::exchange(strikes_, {})
                                                            : QHash<QByteArray, int>();
    strikes_.clear();
    strikesSince_ = now;
}

bool ServerEngine::trusts(const HTTPRequestHead& head) {
    if (!trustCheck_) return true;
    try {
        return trustCheck_(head);
    } catch (...) {
        return false;
    }
}

void ServerEngine::setHeld(ServerConnection* connection, bool held) {
    if (held)
        held_.insert(connection);
    else
        held_.erase(connection);
    shared_->heldConnections.store(int(held_.size()));
}

void ServerEngine::wakeHeld() {
    shared_->wakePending.store(false);
    // Answering changes the set.
    const std::vector<ServerConnection*> waiting(held_.begin(), held_.end());
    for (ServerConnection* connection : waiting)
        if (held_.count(connection)) connection->askAgain(false);
}

HeadDecision ServerEngine::screen(const HTTPRequestHead& head) {
    if (!headCheck_) return {};
    return guarded<HeadDecision>([&] { return headCheck_(head); });
}

HTTPResponse ServerEngine::respond(const HTTPRequest& request) {
    return guarded<HTTPResponse>([&] { return handler_(request); });
}

std::optional<HTTPResponse> ServerEngine::writeBody(BodySink& sink, QByteArrayView bytes) {
    return guarded<std::optional<HTTPResponse>>([&] { return sink.write(bytes); });
}

HTTPResponse ServerEngine::finishBody(BodySink& sink, const HTTPRequest& request) {
    return guarded<HTTPResponse>([&] { return sink.finish(request); });
}

std::optional<HTTPResponse> ServerEngine::askDeferred(DeferredAnswer& deferred, bool lastCall) {
    return guarded<std::optional<HTTPResponse>>([&] { return deferred.next(lastCall); });
}

} // namespace tessarin::detail
