#pragma once

#include "transfer/HTTPMessage.h"

#include <QHostAddress>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QThread;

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

// A small HTTP/1.1 server for one transfer session: one request per connection, answered and
// closed. Listener, connections, parsing and the handler all run on the server's own thread,
// one event at a time, so the handler needs no lock of its own but must not block for long.
class TransferServer {
public:
    using Handler = std::function<HTTPResponse(const HTTPRequest&)>;
    // Decides whether a peer may talk to the server at all; others are closed unanswered.
    using PeerCheck = std::function<bool(const QHostAddress&)>;
    // Asked about a request whose body is still to come: an answer refuses the body
    // unread; none lets it in.
    using HeadCheck = std::function<std::optional<HTTPResponse>(const HTTPRequestHead&)>;

    static constexpr std::chrono::milliseconds startupWait{5000};
    static constexpr int maxConnections = 16;
    static constexpr std::chrono::milliseconds connectionLifetime{120'000};
    static constexpr qint64 headReadSize = 65536;
    static constexpr qint64 bodyReadSize = 262144;

    TransferServer(qint64 bodyLimit, Handler handler,
                   std::chrono::milliseconds connectionDeadline = connectionLifetime,
                   PeerCheck isAllowedPeer = &isLocalNetworkAddress);
    // Closes the listener and every connection still open, then ends the server thread.
    ~TransferServer();

    TransferServer(const TransferServer&) = delete;
    TransferServer& operator=(const TransferServer&) = delete;

    // Before start(). Without it every body up to the body limit is read.
    void setHeadCheck(HeadCheck check);

    // Listens on a port the system picks, on every address. Blocks for at most
    // `startupWait`; throws ServerError. Not restartable.
    void start();
    // Returns at once; the listener closes on the server thread. Connections already
    // accepted go on until they end or reach their deadline.
    void stop();

    // The listening port; 0 before start() and after stop().
    quint16 port() const;
    // Connections accepted and not yet finished.
    int activeConnections() const;
    qint64 bodyLimit() const { return bodyLimit_; }

    // Loopback, private IPv4 ranges, IPv4 link-local, IPv6 unique-local and link-local;
    // IPv4-mapped IPv6 addresses count as their IPv4 address.
    static bool isLocalNetworkAddress(const QHostAddress& address);

private:
    const qint64 bodyLimit_;
    std::shared_ptr<detail::ServerShared> shared_;
    std::unique_ptr<QThread> thread_;
    detail::ServerEngine* engine_ = nullptr; // lives on thread_, deleted there
    bool started_ = false;
};

} // namespace tessarin
