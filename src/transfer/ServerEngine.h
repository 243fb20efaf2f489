// The inside of a TransferServer on the server thread: the engine that listens, admits and
// answers, and the two small records it shares with its owner on the main thread.
#pragma once

#include "transfer/ServerThread.h"
#include "transfer/TransferServer.h"

#include <QHash>
#include <QObject>
#include <QSemaphore>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <unordered_set>

class QSocketNotifier;

namespace tessarin::detail {

class ServerConnection;

// State read from the owner's thread while the engine changes it.
struct ServerShared {
    std::atomic<quint16> port{0};
    std::atomic<int> activeConnections{0};
    std::atomic<int> heldConnections{0};
    // A wake-up is on its way to the server thread: later ones join it.
    std::atomic<bool> wakePending{false};
    // Guards the three below against the engine going away on the server thread.
    std::mutex lock;
    bool engineAlive = true;
    int listenFd = -1;
    ServerEngine* engine = nullptr;
};

// Runs `call` with the engine on the server thread, unless the engine is gone by then. From
// any thread.
void postToEngine(const std::shared_ptr<ServerShared>& shared,
                  std::function<void(ServerEngine&)> call);

// What start() waits for: the listener's first report, taken once.
struct StartupResult {
    QSemaphore semaphore;
    std::mutex lock;
    std::optional<ServerError::Kind> error;
    bool finished = false;
};

class ServerEngine : public QObject {
public:
    ServerEngine(qint64 bodyLimit, TransferServer::Handler handler,
                 TransferServer::StallLimit stallLimit, std::chrono::milliseconds headDeadline,
                 TransferServer::PeerCheck isAllowedPeer, std::shared_ptr<ServerShared> shared)
        : bodyLimit_(bodyLimit), handler_(std::move(handler)), stallLimit_(stallLimit),
          headDeadline_(headDeadline), isAllowedPeer_(std::move(isAllowedPeer)),
          shared_(std::move(shared)) {
        ServerThread::add(this);
    }

    ~ServerEngine() override;

    void listen(const std::shared_ptr<StartupResult>& result);
    void closeListener();
    // The owner let go: no new connections; the engine goes once the open ones have ended.
    void retire();

    qint64 bodyLimit() const { return bodyLimit_; }
    const TransferServer::StallLimit& stallLimit() const { return stallLimit_; }
    std::chrono::milliseconds headDeadline() const { return headDeadline_; }
    HTTPResponse respond(const HTTPRequest& request);
    HeadDecision screen(const HTTPRequestHead& head);
    HTTPResponse finishBody(BodySink& sink, const HTTPRequest& request);
    std::optional<HTTPResponse> writeBody(BodySink& sink, QByteArrayView bytes);
    std::optional<HTTPResponse> askDeferred(DeferredAnswer& deferred, bool lastCall);
    void setHeadCheck(TransferServer::HeadCheck check) { headCheck_ = std::move(check); }
    void setTrustCheck(TransferServer::TrustCheck check) { trustCheck_ = std::move(check); }
    bool checksTrust() const { return bool(trustCheck_); }
    bool trusts(const HTTPRequestHead& head);
    // Held answers: whether another may wait, and the count of those waiting.
    bool hasHoldRoom() const { return int(held_.size()) < TransferServer::maxHeld; }
    void setHeld(ServerConnection* connection, bool held);
    void wakeHeld();
    // One read buffer for every connection: they run one at a time.
    char* scratch() { return scratch_.get(); }

    // Each accepted connection gets the next number: lower is older.
    quint64 nextSerial() { return ++serial_; }
    void adopt(ServerConnection* connection, const QByteArray& peer, bool counted);
    // The socket of a connection of `peer` is closed.
    void release(const QByteArray& peer);
    // A connection is deleted.
    void forget(ServerConnection* connection);
    void connectionFinished(const QByteArray& peer);

private:
    struct PeerLoad {
        int sockets = 0;
        int counted = 0;
    };

    void acceptPending();
    void accept(int fd, const sockaddr_storage& address);
    // Makes room by closing a connection without the credentials, of `peer` if given, holding
    // a serving slot if `serving`: the oldest of the address with the most such connections,
    // open now or closed lately. False when there is none.
    bool evict(const QByteArray* peer, bool serving);
    ServerConnection* evictionCandidate(const QByteArray* peer, bool serving);
    // Connections of `peer` closed lately for want of the credentials.
    int strikes(const QByteArray& peer);
    void strike(const QByteArray& peer);
    void forgetOldStrikes();

    const qint64 bodyLimit_;
    const TransferServer::Handler handler_;
    const TransferServer::StallLimit stallLimit_;
    const std::chrono::milliseconds headDeadline_;
    const TransferServer::PeerCheck isAllowedPeer_;
    TransferServer::HeadCheck headCheck_;
    TransferServer::TrustCheck trustCheck_;
    const std::shared_ptr<ServerShared> shared_;
    const std::unique_ptr<char[]> scratch_{new char[TransferServer::bodyReadSize]};
    int listenFd_ = -1;
    QSocketNotifier* acceptNotifier_ = nullptr;
    std::unordered_set<ServerConnection*> connections_;
    QHash<QByteArray, PeerLoad> load_;
    std::unordered_set<ServerConnection*> held_;
    int sockets_ = 0;
    quint64 serial_ = 0;
    int evictedThisRound_ = 0;
    // Strikes of this period and of the one before it.
    QHash<QByteArray, int> strikes_;
    QHash<QByteArray, int> formerStrikes_;
    std::chrono::steady_clock::time_point strikesSince_ = std::chrono::steady_clock::now();
    bool retired_ = false;
    bool destroying_ = false;
};

} // namespace tessarin::detail
