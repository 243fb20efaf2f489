#include "transfer/TransferServer.h"

#include "support/Log.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QSemaphore>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <new>
#include <optional>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace tessarin {

namespace {

// After the answer the connection drains what the peer still sends for this long, so that
// closing with unread bytes does not reset the answer away before the peer read it.
constexpr std::chrono::milliseconds lingerTime{2000};
// Connections taken from the backlog per wake-up, so a burst does not starve the others.
constexpr int acceptBatch = 64;
// Body bytes read, and file bytes sent, per wake-up of one connection before the others get
// their turn: large enough for disk speed, small enough that a poll never waits long.
constexpr qint64 transferBudget = 1024 * 1024;
// Connections closed to make room per wake-up: the ones just admitted get to deliver their
// heads before a burst behind them pushes them out in turn.
constexpr int evictionsPerRound = 16;
// Pieces of an answer handed to the kernel in one call.
constexpr int piecesPerWrite = 16;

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
    std::atomic<int> heldConnections{0};
    // A wake-up is on its way to the server thread: later ones join it.
    std::atomic<bool> wakePending{false};
    // Guards the three below against the engine going away on the server thread.
    std::mutex lock;
    bool engineAlive = true;
    int listenFd = -1;
    ServerEngine* engine = nullptr;
};

namespace {

// What start() waits for: the listener's first report, taken once.
struct StartupResult {
    QSemaphore semaphore;
    std::mutex lock;
    std::optional<ServerError::Kind> error;
    bool finished = false;
};

// The one thread every transfer server runs on. It starts with the first server and runs
// until the application ends, so that no server has to wait for a thread of its own to end:
// a server that is let go finishes its connections here while the main thread goes on.
class ServerThread {
public:
    static QThread* get() {
        std::lock_guard guard(lock());
        if (!instance()) {
            instance() = new ServerThread;
            static bool cleanupRegistered = false;
            if (!cleanupRegistered) {
                cleanupRegistered = true;
                // Whichever comes first: the application object going, or the process ending.
                qAddPostRoutine(&ServerThread::end);
                std::atexit(&ServerThread::end);
            }
        }
        return &instance()->thread_;
    }

    static void add(detail::ServerEngine* engine) {
        std::lock_guard guard(lock());
        engines().insert(engine);
    }
    static void remove(detail::ServerEngine* engine) {
        std::lock_guard guard(lock());
        engines().erase(engine);
    }

    // Cuts whatever still runs and ends the thread. At the end of the process only.
    static void end();

private:
    ServerThread() {
        thread_.setObjectName(QStringLiteral("Tessarin.transfer.server"));
        thread_.start();
    }

    static std::mutex& lock() {
        static std::mutex mutex;
        return mutex;
    }
    static ServerThread*& instance() {
        static ServerThread* running = nullptr;
        return running;
    }
    static std::unordered_set<detail::ServerEngine*>& engines() {
        static std::unordered_set<detail::ServerEngine*> all;
        return all;
    }

    QThread thread_;
};

class Connection;

} // namespace

class detail::ServerEngine : public QObject {
public:
    ServerEngine(qint64 bodyLimit, TransferServer::Handler handler,
                 std::chrono::milliseconds deadline, std::chrono::milliseconds headDeadline,
                 TransferServer::PeerCheck isAllowedPeer, std::shared_ptr<ServerShared> shared)
        : bodyLimit_(bodyLimit), handler_(std::move(handler)), deadline_(deadline),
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
    std::chrono::milliseconds deadline() const { return deadline_; }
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
    void setHeld(Connection* connection, bool held);
    void wakeHeld();
    // One read buffer for every connection: they run one at a time.
    char* scratch() { return scratch_.get(); }

    // Each accepted connection gets the next number: lower is older.
    quint64 nextSerial() { return ++serial_; }
    void adopt(Connection* connection, const QByteArray& peer, bool counted);
    // The socket of a connection of `peer` is closed.
    void release(const QByteArray& peer);
    // A connection is deleted.
    void forget(Connection* connection);
    void connectionFinished(const QByteArray& peer);

private:
    struct PeerLoad {
        int sockets = 0;
        int counted = 0;
    };

    void acceptPending();
    void accept(int fd, const sockaddr_storage& address);
    // Closes a connection without the credentials, of `peer` if given, holding a serving
    // slot if `serving`: the oldest of the address that holds the most. False when there is
    // none.
    bool evict(const QByteArray* peer, bool serving);

    const qint64 bodyLimit_;
    const TransferServer::Handler handler_;
    const std::chrono::milliseconds deadline_;
    const std::chrono::milliseconds headDeadline_;
    const TransferServer::PeerCheck isAllowedPeer_;
    TransferServer::HeadCheck headCheck_;
    TransferServer::TrustCheck trustCheck_;
    const std::shared_ptr<ServerShared> shared_;
    const std::unique_ptr<char[]> scratch_{new char[TransferServer::bodyReadSize]};
    int listenFd_ = -1;
    QSocketNotifier* acceptNotifier_ = nullptr;
    std::unordered_set<Connection*> connections_;
    QHash<QByteArray, PeerLoad> load_;
    std::unordered_set<Connection*> held_;
    int sockets_ = 0;
    quint64 serial_ = 0;
    int evictedThisRound_ = 0;
    bool retired_ = false;
    bool destroying_ = false;
};

namespace {

// One accepted connection: reads the head and the body, hands the request to the engine,
// writes the answer, then closes. Lives on the server thread.
class Connection : public QObject {
public:
    Connection(int fd, QByteArray peer, bool counted, detail::ServerEngine* engine);
    ~Connection() override {
        sink_.reset();
        closeSocket();
        release();
        engine_->forget(this);
    }

    void receive();
    void readNow() {
        if (phase_ == Phase::head) readHead();
    }
    void send(const HTTPResponse& response);
    // Asks a held answer again; `lastCall` when its time is up.
    void askAgain(bool lastCall);
    // Closed to make room for another connection.
    void evict() { finish(); }

    const QByteArray& peer() const { return peer_; }
    bool isOpen() const { return fd_ >= 0; }
    quint64 serial() const { return serial_; }
    bool isTrusted() const { return trusted_; }
    // Holds one of the connections served at once.
    bool holdsSlot() const { return counted_ && !finished_; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    enum class Phase { head, body, held, sending, lingering, done };

    void onReadable();
    void onWritable();
    void readHead();
    void readBody();
    void streamBody();
    void dispatch();
    void hold(std::shared_ptr<DeferredAnswer> deferred);
    void stopHolding();
    void linger();
    void flush();
    // The exchange is over for the count: uncounts the connection once.
    void markFinished();
    // Uncounts the connection if still counted, closes it and deletes it later.
    void finish();
    void closeSocket();
    // Gives the socket back to the engine's counts, once.
    void release();

    int fd_;
    const QByteArray peer_;
    const bool counted_;
    detail::ServerEngine* engine_;
    const quint64 serial_;
    bool trusted_;
    Phase phase_ = Phase::head;
    QSocketNotifier readNotifier_;
    QSocketNotifier writeNotifier_;
    int deadlineTimer_ = 0;
    int headTimer_ = 0;
    int lingerTimer_ = 0;
    int holdTimer_ = 0;
    int recheckTimer_ = 0;
    std::shared_ptr<DeferredAnswer> deferred_;

    QByteArray buffer_;
    HTTPRequestHead head_;
    QByteArray body_;
    std::unique_ptr<BodySink> sink_;
    qint64 bodyReceived_ = 0;
    // The answer in memory: its head, then its body pieces.
    QList<QByteArray> out_;
    qsizetype outIndex_ = 0;
    qsizetype outOffset_ = 0;
    std::shared_ptr<const FileBody> outFile_;
    qint64 fileSent_ = 0;
    bool finished_ = false;
    bool released_ = false;
    // The whole request was read (the answer is not a refusal of an unread body).
    bool requestRead_ = false;
};

Connection::Connection(int fd, QByteArray peer, bool counted, detail::ServerEngine* engine)
    : QObject(engine), fd_(fd), peer_(std::move(peer)), counted_(counted), engine_(engine),
      serial_(engine->nextSerial()), trusted_(!engine->checksTrust()),
      readNotifier_(qintptr(fd), QSocketNotifier::Read),
      writeNotifier_(qintptr(fd), QSocketNotifier::Write) {
    writeNotifier_.setEnabled(false);
    readNotifier_.setEnabled(false);
    connect(&readNotifier_, &QSocketNotifier::activated, this, &Connection::onReadable);
    connect(&writeNotifier_, &QSocketNotifier::activated, this, &Connection::onWritable);
    // The lifetime counts from acceptance and is not cut short when the exchange ends early:
    // it also ends a transfer still going on by then.
    deadlineTimer_ = startTimer(engine->deadline());
    engine->adopt(this, peer_, counted);
}

void Connection::receive() {
    phase_ = Phase::head;
    // A peer that holds a connection without ever asking anything frees it soon.
    headTimer_ = startTimer(engine_->headDeadline());
    readNotifier_.setEnabled(true);
}

void Connection::timerEvent(QTimerEvent* event) {
    const int id = event->timerId();
    if (phase_ == Phase::held && (id == holdTimer_ || id == recheckTimer_)) {
        askAgain(id == holdTimer_);
        return;
    }
    if (id == deadlineTimer_ || id == lingerTimer_ || (id == headTimer_ && phase_ == Phase::head))
        finish();
    else
        killTimer(id);
}

void Connection::onReadable() {
    switch (phase_) {
    case Phase::head:
        readHead();
        break;
    case Phase::body:
        if (sink_)
            streamBody();
        else
            readBody();
        break;
    case Phase::held:
    case Phase::lingering: {
        // Whatever the peer still sends is dropped; its leaving ends the connection.
        const ssize_t n = ::read(fd_, engine_->scratch(), TransferServer::bodyReadSize);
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
    // Most heads are a few hundred bytes, and only those are kept.
    const ssize_t n = ::read(fd_, engine_->scratch(), TransferServer::headReadSize);
    if (n > 0) buffer_.append(engine_->scratch(), qsizetype(n));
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
    killTimer(headTimer_);
    headTimer_ = 0;
    head_ = std::move(result.head());
    if (!trusted_) trusted_ = engine_->trusts(head_);
    const qint64 length = head_.contentLength;
    const QByteArrayView inHand =
        QByteArrayView(buffer_)
            .sliced(result.bodyOffset())
            .first(qsizetype(std::min<qint64>(buffer_.size() - result.bodyOffset(), length)));
    if (inHand.size() >= length) {
        body_ = inHand.toByteArray();
        buffer_ = QByteArray();
        dispatch();
        return;
    }
    if (peerClosed) {
        finish();
        return;
    }
    HeadDecision decision = engine_->screen(head_);
    if (decision.answer) {
        buffer_ = QByteArray();
        send(*decision.answer);
        return;
    }
    if (decision.sink) {
        sink_ = std::move(decision.sink);
        bodyReceived_ = inHand.size();
        std::optional<HTTPResponse> refusal;
        if (!inHand.isEmpty()) refusal = engine_->writeBody(*sink_, inHand);
        buffer_ = QByteArray();
        if (refusal) {
            sink_.reset();
            send(*refusal);
            return;
        }
    } else {
        // The handler wants the whole body: reserve it once so that it grows without copies.
        try {
            body_.reserve(qsizetype(length));
        } catch (const std::bad_alloc&) {
            logLine(
                QStringLiteral("transfer server: no memory for a body of %1 bytes").arg(length));
            buffer_ = QByteArray();
            send(HTTPResponse::text(503, HTTPStatus::text(503)));
            return;
        }
        body_.append(inHand);
        buffer_ = QByteArray();
    }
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

void Connection::streamBody() {
    for (qint64 budget = transferBudget; budget > 0;) {
        const qint64 want =
            std::min<qint64>(TransferServer::bodyReadSize, head_.contentLength - bodyReceived_);
        const ssize_t n = ::read(fd_, engine_->scratch(), size_t(want));
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) return;
            finish();
            return;
        }
        if (n == 0) {
            // The peer gave up: the sink, dropped unfinished, removes what it kept.
            finish();
            return;
        }
        bodyReceived_ += n;
        budget -= n;
        if (std::optional<HTTPResponse> refusal =
                engine_->writeBody(*sink_, QByteArrayView(engine_->scratch(), qsizetype(n)))) {
            sink_.reset();
            send(*refusal);
            return;
        }
        if (bodyReceived_ >= head_.contentLength) {
            readNotifier_.setEnabled(false);
            requestRead_ = true;
            const HTTPResponse response = engine_->finishBody(*sink_, HTTPRequest(head_, {}));
            sink_.reset();
            send(response);
            return;
        }
    }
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
    if (response.deferred) {
        hold(response.deferred);
        return;
    }
    phase_ = Phase::sending;
    readNotifier_.setEnabled(false);
    out_.clear();
    out_.reserve(1 + std::max<qsizetype>(1, response.bodyParts.size()));
    out_.append(response.headerData());
    if (response.bodyFile) {
    } else if (!response.bodyParts.isEmpty()) {
        for (const QByteArray& part : response.bodyParts)
            if (!part.isEmpty()) out_.append(part);
    } else if (!response.body.isEmpty()) {
        out_.append(response.body);
    }
    outIndex_ = 0;
    outOffset_ = 0;
    outFile_ = response.bodyFile;
    fileSent_ = 0;
    flush();
}

void Connection::hold(std::shared_ptr<DeferredAnswer> deferred) {
    deferred_ = std::move(deferred);
    if (!engine_->hasHoldRoom()) {
        // Too many wait already: this one is answered as things stand.
        askAgain(true);
        return;
    }
    phase_ = Phase::held;
    // Waiting costs a socket, not one of the slots that serve requests.
    markFinished();
    engine_->setHeld(this, true);
    holdTimer_ = startTimer(deferred_->hold);
    recheckTimer_ = startTimer(deferred_->recheck);
    // Tells when the peer goes away.
    readNotifier_.setEnabled(true);
}

void Connection::stopHolding() {
    if (holdTimer_) killTimer(holdTimer_);
    if (recheckTimer_) killTimer(recheckTimer_);
    holdTimer_ = recheckTimer_ = 0;
    engine_->setHeld(this, false);
}

void Connection::askAgain(bool lastCall) {
    if (!deferred_) return;
    std::optional<HTTPResponse> answer = engine_->askDeferred(*deferred_, lastCall);
    if (!answer) {
        if (!lastCall) return;
        answer = HTTPResponse::text(503, HTTPStatus::text(503));
    }
    if (answer->deferred) answer = HTTPResponse::text(503, HTTPStatus::text(503));
    stopHolding();
    deferred_.reset();
    send(*answer);
}

void Connection::flush() {
    for (qint64 budget = transferBudget; outIndex_ < out_.size();) {
        if (budget <= 0) {
            // A large answer to a fast reader: the others get their turn.
            writeNotifier_.setEnabled(true);
            return;
        }
        iovec parts[piecesPerWrite];
        int count = 0;
        for (qsizetype i = outIndex_; i < out_.size() && count < piecesPerWrite; ++i) {
            const qsizetype skip = i == outIndex_ ? outOffset_ : 0;
            parts[count++] = {const_cast<char*>(out_[i].constData()) + skip,
                              size_t(out_[i].size() - skip)};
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
        budget -= n;
        // Pieces written whole are let go at once: a shared piece costs this answer nothing
        // more once the kernel has it.
        qsizetype left = n;
        while (left > 0 && outIndex_ < out_.size()) {
            const qsizetype rest = out_[outIndex_].size() - outOffset_;
            if (left < rest) {
                outOffset_ += left;
                left = 0;
            } else {
                left -= rest;
                out_[outIndex_] = QByteArray();
                ++outIndex_;
                outOffset_ = 0;
            }
        }
    }
    for (qint64 budget = transferBudget; outFile_ && fileSent_ < outFile_->size();) {
        if (budget <= 0) {
            // The others get their turn; the loop comes back while the socket is writable.
            writeNotifier_.setEnabled(true);
            return;
        }
        off_t offset = off_t(fileSent_);
        const ssize_t n = ::sendfile(fd_, outFile_->fd(), &offset,
                                     size_t(std::min(budget, outFile_->size() - fileSent_)));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                writeNotifier_.setEnabled(true);
                return;
            }
        }
        if (n <= 0) {
            // A read error, or the file shrank since it was measured: the promised length
            // cannot be kept, so the peer must not take what it got for the whole.
            finish();
            return;
        }
        fileSent_ += n;
        budget -= n;
    }
    writeNotifier_.setEnabled(false);
    out_.clear();
    outFile_.reset();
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
    if (counted_ && !finished_) engine_->connectionFinished(peer_);
    finished_ = true;
}

void Connection::finish() {
    markFinished();
    closeSocket();
    // Its socket and slot are free from now on, not only once it is deleted.
    release();
    deleteLater();
}

void Connection::release() {
    if (released_) return;
    released_ = true;
    engine_->release(peer_);
}

void Connection::closeSocket() {
    if (phase_ == Phase::held) stopHolding();
    deferred_.reset();
    phase_ = Phase::done;
    if (fd_ < 0) return;
    readNotifier_.setEnabled(false);
    writeNotifier_.setEnabled(false);
    ::close(fd_);
    fd_ = -1;
}

} // namespace

void ServerThread::end() {
    ServerThread* ending = nullptr;
    {
        std::lock_guard guard(lock());
        std::swap(ending, instance());
    }
    if (!ending) return;
    // The engines live on the thread, so they go there; their connections go with them.
    if (QObject* dispatcher = QAbstractEventDispatcher::instance(&ending->thread_)) {
        QMetaObject::invokeMethod(
            dispatcher,
            [] {
                std::vector<detail::ServerEngine*> left;
                {
                    std::lock_guard guard(lock());
                    left.assign(engines().begin(), engines().end());
                }
                for (detail::ServerEngine* engine : left)
                    delete engine;
            },
            Qt::BlockingQueuedConnection);
    }
    ending->thread_.quit();
    ending->thread_.wait();
    delete ending;
}

detail::ServerEngine::~ServerEngine() {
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

void detail::ServerEngine::closeListener() {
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

void detail::ServerEngine::retire() {
    retired_ = true;
    closeListener();
    // Nothing more is coming for those waiting: they are answered now, not when their wait
    // is over.
    const std::vector<Connection*> waiting(held_.begin(), held_.end());
    for (Connection* connection : waiting)
        if (held_.count(connection)) connection->askAgain(true);
    if (connections_.empty()) deleteLater();
}

void detail::ServerEngine::adopt(Connection* connection, const QByteArray& peer, bool counted) {
    connections_.insert(connection);
    ++sockets_;
    PeerLoad& load = load_[peer];
    ++load.sockets;
    if (counted) {
        ++load.counted;
        shared_->activeConnections.fetch_add(1);
    }
}

void detail::ServerEngine::connectionFinished(const QByteArray& peer) {
    const int now = shared_->activeConnections.load() - 1;
    shared_->activeConnections.store(std::max(0, now));
    auto load = load_.find(peer);
    if (load != load_.end()) load->counted = std::max(0, load->counted - 1);
}

void detail::ServerEngine::release(const QByteArray& peer) {
    --sockets_;
    auto load = load_.find(peer);
    if (load != load_.end() && --load->sockets <= 0) load_.erase(load);
}

void detail::ServerEngine::forget(Connection* connection) {
    if (connections_.erase(connection) == 0) return;
    if (retired_ && !destroying_ && connections_.empty()) deleteLater();
}

void detail::ServerEngine::acceptPending() {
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

void detail::ServerEngine::accept(int fd, const sockaddr_storage& address) {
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
        auto* refused = new Connection(fd, peer, false, this);
        refused->send(HTTPResponse::text(429, QStringLiteral("连接过多，请稍后再试")));
        return;
    }
    auto* connection = new Connection(fd, peer, true, this);
    connection->receive();
    // A head already waiting is read now, so that the connection shows its credentials
    // before a burst of others behind it in the backlog could push it out.
    connection->readNow();
}

bool detail::ServerEngine::evict(const QByteArray* peer, bool serving) {
    // The address holding the most such connections gives up its oldest: a flood from a few
    // addresses never reaches a device that holds one or two, and a device that is new has
    // the longest to show its credentials.
    QHash<QByteArray, int> held;
    std::vector<Connection*> candidates;
    for (Connection* connection : connections_) {
        if (!connection->isOpen() || connection->isTrusted() ||
            (peer && connection->peer() != *peer) || (serving && !connection->holdsSlot()))
            continue;
        candidates.push_back(connection);
        ++held[connection->peer()];
    }
    Connection* chosen = nullptr;
    for (Connection* connection : candidates) {
        if (!chosen) {
            chosen = connection;
            continue;
        }
        const int mine = held.value(connection->peer()), theirs = held.value(chosen->peer());
        if (mine > theirs || (mine == theirs && connection->serial() < chosen->serial()))
            chosen = connection;
    }
    if (!chosen) return false;
    ++evictedThisRound_;
    chosen->evict();
    return true;
}

bool detail::ServerEngine::trusts(const HTTPRequestHead& head) {
    if (!trustCheck_) return true;
    try {
        return trustCheck_(head);
    } catch (...) {
        return false;
    }
}

void detail::ServerEngine::setHeld(Connection* connection, bool held) {
    if (held)
        held_.insert(connection);
    else
        held_.erase(connection);
    shared_->heldConnections.store(int(held_.size()));
}

void detail::ServerEngine::wakeHeld() {
    shared_->wakePending.store(false);
    // Answering changes the set.
    const std::vector<Connection*> waiting(held_.begin(), held_.end());
    for (Connection* connection : waiting)
        if (held_.count(connection)) connection->askAgain(false);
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

HeadDecision detail::ServerEngine::screen(const HTTPRequestHead& head) {
    if (!headCheck_) return {};
    return guarded<HeadDecision>([&] { return headCheck_(head); });
}

HTTPResponse detail::ServerEngine::respond(const HTTPRequest& request) {
    return guarded<HTTPResponse>([&] { return handler_(request); });
}

std::optional<HTTPResponse> detail::ServerEngine::writeBody(BodySink& sink, QByteArrayView bytes) {
    return guarded<std::optional<HTTPResponse>>([&] { return sink.write(bytes); });
}

HTTPResponse detail::ServerEngine::finishBody(BodySink& sink, const HTTPRequest& request) {
    return guarded<HTTPResponse>([&] { return sink.finish(request); });
}

std::optional<HTTPResponse> detail::ServerEngine::askDeferred(DeferredAnswer& deferred,
                                                              bool lastCall) {
    return guarded<std::optional<HTTPResponse>>([&] { return deferred.next(lastCall); });
}

TransferServer::TransferServer(qint64 bodyLimit, Handler handler,
                               std::chrono::milliseconds connectionDeadline,
                               PeerCheck isAllowedPeer, std::chrono::milliseconds headDeadline)
    : bodyLimit_(bodyLimit), shared_(std::make_shared<detail::ServerShared>()) {
    engine_ = new detail::ServerEngine(bodyLimit, std::move(handler), connectionDeadline,
                                       headDeadline, std::move(isAllowedPeer), shared_);
    shared_->engine = engine_;
    engine_->moveToThread(ServerThread::get());
}

TransferServer::~TransferServer() {
    stop();
    std::lock_guard guard(shared_->lock);
    // Gone already when the application has ended the server thread.
    if (!shared_->engineAlive) return;
    detail::ServerEngine* engine = engine_;
    QMetaObject::invokeMethod(
        engine, [engine] { engine->retire(); }, Qt::QueuedConnection);
}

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
        if (!shared || shared->wakePending.exchange(true)) return;
        std::lock_guard guard(shared->lock);
        if (!shared->engineAlive || !shared->engine) return;
        detail::ServerEngine* engine = shared->engine;
        QMetaObject::invokeMethod(
            engine, [engine] { engine->wakeHeld(); }, Qt::QueuedConnection);
    };
}

int TransferServer::heldConnections() const {
    return shared_->heldConnections.load();
}

void TransferServer::start() {
    if (started_) throw ServerError(ServerError::Kind::cannotStart);
    started_ = true;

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
    std::lock_guard guard(shared_->lock);
    if (!shared_->engineAlive) return;
    // Refuses new connections at once without waiting for the server thread, which closes
    // the socket when it next runs. Connections already accepted are not touched.
    if (shared_->listenFd >= 0) ::shutdown(shared_->listenFd, SHUT_RDWR);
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
