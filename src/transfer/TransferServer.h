// The transfer server and what its callers hand it or catch from it: the error it throws, the
// sink a streamed body goes into, and the decision about a body still to come.
#pragma once

#include "transfer/HTTPMessage.h"

#include <QByteArrayView>
#include <QHostAddress>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tessarin {

namespace detail {
class ServerEngine;
struct ServerShared;
} // namespace detail

// Why the transfer server could not start, in words for the user.
class ServerError : public std::runtime_error {
public:
    enum class Kind { cannotStart, noPort };

    explicit ServerError(Kind kind);
    Kind kind() const { return kind_; }
    QString description() const { return QString::fromUtf8(what()); }
    static QString description(Kind kind);

private:
    Kind kind_;
};

// Takes a request body piece by piece as it arrives, so that a large upload is never held in
// memory. Used on the server thread only. Destroyed without finish(), the body never came
// whole (the peer left, the transfer stalled): whatever was kept of it must go.
class BodySink {
public:
    virtual ~BodySink() = default;
    // The next bytes of the body. An answer ends the upload: it is sent at once, and the rest
    // of the body is drained unread.
    virtual std::optional<HTTPResponse> write(QByteArrayView bytes) = 0;
    // The whole body was written; `request` has the head and an empty body.
    virtual HTTPResponse finish(const HTTPRequest& request) = 0;
};

// What becomes of a request body that is still to come: held in memory for the handler (the
// default), refused unread with an answer, or streamed into a sink.
struct HeadDecision {
    HeadDecision() = default;
    HeadDecision(std::nullopt_t) {}
    HeadDecision(std::optional<HTTPResponse> refusal) : answer(std::move(refusal)) {}
    HeadDecision(HTTPResponse refusal) : answer(std::move(refusal)) {}
    HeadDecision(std::unique_ptr<BodySink> bodySink) : sink(std::move(bodySink)) {}

    std::optional<HTTPResponse> answer;
    std::unique_ptr<BodySink> sink;
};

// A body or an answer that moves fewer than `minimumBytes` over `window` has stalled: its
// connection is closed, a stalled upload after the answer "传输超时" (408). A peer that sends
// or reads a byte now and then loses its slot as one that stopped does.
struct TransferStallLimit {
    std::chrono::milliseconds window{20'000};
    qint64 minimumBytes = 16 * 1024;
};

// A small HTTP/1.1 server for one transfer session: one request per connection, answered and
// closed. Listener, connections, parsing and the handler all run on the transfer server
// thread, one event at a time, so the handler needs no lock of its own but must not block for
// long. Large bodies move in pieces (BodySink, FileBody), so one transfer never holds up the
// other connections for long.
//
// No peer can take the server away from the others: a connection must deliver its head
// within `headDeadline`, a body or an answer that moves fewer bytes than its StallLimit asks
// for ends its connection (however long a transfer takes that keeps moving), one address holds at
// most half of the connections served and half of the sockets, and all sockets together, answered
// ones still draining included, stay under `maxSockets`. With a trust check, a peer without the
// credentials cannot take it away from one with them either, however many addresses it has: when a
// cap is reached, a connection that has not shown them (yet) is closed to make room for the
// newcomer, the oldest of the address with the most such connections, open now or closed lately;
// one whose credentials already wait unread is read first and kept.
//
// An answer may wait (HTTPResponse::deferred, a long poll): the connection then holds a
// socket but no serving slot, at most `maxHeld` of them at once; beyond that the answer is
// asked for at once.
class TransferServer {
public:
    using StallLimit = TransferStallLimit;

    using Handler = std::function<HTTPResponse(const HTTPRequest&)>;
    // Decides whether a peer may talk to the server at all; others are closed unanswered.
    using PeerCheck = std::function<bool(const QHostAddress&)>;
    // Asked about a request whose body is still to come.
    using HeadCheck = std::function<HeadDecision(const HTTPRequestHead&)>;
    // Whether a complete head carries the credentials of the service.
    using TrustCheck = std::function<bool(const HTTPRequestHead&)>;

    static constexpr std::chrono::milliseconds startupWait{5000};
    static constexpr int maxConnections = 16;
    static constexpr int maxConnectionsPerPeer = maxConnections / 2;
    static constexpr int maxSockets = 64;
    static constexpr int maxSocketsPerPeer = maxSockets / 2;
    static constexpr int maxHeld = maxSockets / 2;
    static constexpr std::chrono::milliseconds headWait{10'000};
    static constexpr qint64 headReadSize = 65536;
    static constexpr qint64 bodyReadSize = 262144;

    TransferServer(qint64 bodyLimit, Handler handler, StallLimit stallLimit = {},
                   PeerCheck isAllowedPeer = &isLocalNetworkAddress,
                   std::chrono::milliseconds headDeadline = headWait);
    // Returns at once, like stop(): connections already accepted go on to their end, or until
    // they stall, on the server thread, and the server's state goes with the last of them.
    ~TransferServer();

    TransferServer(const TransferServer&) = delete;
    TransferServer& operator=(const TransferServer&) = delete;

    // Before start(). Without it every body up to the body limit is held in memory.
    void setHeadCheck(HeadCheck check);
    // Before start(). Without it every connection counts as trusted and none is closed to
    // make room for another.
    void setTrustCheck(TrustCheck check);
    // Asks every waiting answer again. The function may be called on any thread, also after
    // the server is gone, and holds the server only weakly.
    std::function<void()> waker() const;

    // Listens on a port the system picks, on every address. Blocks for at most
    // `startupWait`; throws ServerError. Not restartable.
    void start();
    // Returns at once; from then on nothing new connects. Connections already accepted go on
    // until they end or stall.
    void stop();

    // The listening port; 0 before start() and after stop().
    quint16 port() const;
    // Connections accepted and not yet finished; waiting answers are not among them.
    int activeConnections() const;
    // Connections whose answer waits.
    int heldConnections() const;
    qint64 bodyLimit() const { return bodyLimit_; }

    // Loopback, private IPv4 ranges, IPv4 link-local, IPv6 unique-local and link-local;
    // IPv4-mapped IPv6 addresses count as their IPv4 address.
    static bool isLocalNetworkAddress(const QHostAddress& address);

private:
    const qint64 bodyLimit_;
    std::shared_ptr<detail::ServerShared> shared_;
    detail::ServerEngine* engine_ = nullptr; // lives on the server thread, deleted there
    bool started_ = false;
};

} // namespace tessarin
