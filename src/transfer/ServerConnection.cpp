#include "transfer/ServerConnection.h"

#include "support/Log.h"
#include "transfer/ServerEngine.h"

#include <QTimerEvent>

#include <algorithm>
#include <cerrno>
#include <new>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace tessarin::detail {

namespace {

// After the answer the connection drains what the peer still sends for this long, so that
// closing with unread bytes does not reset the answer away before the peer read it.
constexpr std::chrono::milliseconds lingerTime{2000};
// Body bytes read, and file bytes sent, per wake-up of one connection before the others get
// their turn: large enough for disk speed, small enough that a poll never waits long.
constexpr qint64 transferBudget = 1024 * 1024;
// Pieces of an answer handed to the kernel in one call.
constexpr int piecesPerWrite = 16;

} // namespace

ServerConnection::ServerConnection(int fd, QByteArray peer, bool counted, ServerEngine* engine)
    : QObject(engine), fd_(fd), peer_(std::move(peer)), counted_(counted), engine_(engine),
      serial_(engine->nextSerial()), trusted_(!engine->checksTrust()),
      readNotifier_(qintptr(fd), QSocketNotifier::Read),
      writeNotifier_(qintptr(fd), QSocketNotifier::Write) {
    writeNotifier_.setEnabled(false);
    readNotifier_.setEnabled(false);
    connect(&readNotifier_, &QSocketNotifier::activated, this, &ServerConnection::onReadable);
    connect(&writeNotifier_, &QSocketNotifier::activated, this, &ServerConnection::onWritable);
    engine->adopt(this, peer_, counted);
}

ServerConnection::~ServerConnection() {
    sink_.reset();
    closeSocket();
    release();
    engine_->forget(this);
}

void ServerConnection::receive() {
    phase_ = Phase::head;
    // A peer that holds a connection without ever asking anything frees it soon.
    headTimer_ = startTimer(engine_->headDeadline());
    readNotifier_.setEnabled(true);
}

void ServerConnection::timerEvent(QTimerEvent* event) {
    const int id = event->timerId();
    if (phase_ == Phase::held && (id == holdTimer_ || id == recheckTimer_)) {
        askAgain(id == holdTimer_);
        return;
    }
    if (id == stallTimer_) {
        if (phase_ != Phase::body && phase_ != Phase::sending) {
            // Waiting and lingering have limits of their own.
            killTimer(id);
            stallTimer_ = 0;
        } else if (moved_ < engine_->stallLimit().minimumBytes) {
            stalled();
        } else {
            moved_ = 0;
        }
        return;
    }
    if (id == lingerTimer_ || (id == headTimer_ && phase_ == Phase::head))
        finish();
    else
        killTimer(id);
}

void ServerConnection::onReadable() {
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

void ServerConnection::readHead() {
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
    watchProgress();
    // curl and other tools wait a second for this before they send a large body.
    if (head_.headers.value(QStringLiteral("expect"))
            .compare(QLatin1String("100-continue"), Qt::CaseInsensitive) == 0) {
        static const char interim[] = "HTTP/1.1 100 Continue\r\n\r\n";
        ::send(fd_, interim, sizeof interim - 1, MSG_NOSIGNAL);
    }
}

void ServerConnection::readBody() {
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
    moved_ += n;
    if (body_.size() >= head_.contentLength) dispatch();
}

void ServerConnection::streamBody() {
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
        moved_ += n;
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

void ServerConnection::dispatch() {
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

void ServerConnection::send(const HTTPResponse& response) {
    if (response.deferred) {
        hold(response.deferred);
        return;
    }
    phase_ = Phase::sending;
    watchProgress();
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

void ServerConnection::watchProgress() {
    if (stallTimer_) killTimer(stallTimer_);
    stallTimer_ = startTimer(engine_->stallLimit().window);
    moved_ = 0;
}

void ServerConnection::stalled() {
    if (phase_ == Phase::sending) {
        // A reader that stopped reading, or reads a trickle: nothing more can reach it.
        finish();
        return;
    }
    // An upload that stopped coming: what arrived of it goes, and the page learns why if it
    // still listens.
    sink_.reset();
    body_ = QByteArray();
    send(HTTPResponse::text(408, QStringLiteral("传输超时")));
}

void ServerConnection::hold(std::shared_ptr<DeferredAnswer> deferred) {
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

void ServerConnection::stopHolding() {
    if (holdTimer_) killTimer(holdTimer_);
    if (recheckTimer_) killTimer(recheckTimer_);
    holdTimer_ = recheckTimer_ = 0;
    engine_->setHeld(this, false);
}

void ServerConnection::askAgain(bool lastCall) {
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

void ServerConnection::flush() {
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
        moved_ += n;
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
        moved_ += n;
        budget -= n;
    }
    writeNotifier_.setEnabled(false);
    out_.clear();
    outFile_.reset();
    linger();
}

void ServerConnection::onWritable() {
    if (phase_ == Phase::sending)
        flush();
    else
        writeNotifier_.setEnabled(false);
}

void ServerConnection::linger() {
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

void ServerConnection::markFinished() {
    if (counted_ && !finished_) engine_->connectionFinished(peer_);
    finished_ = true;
}

void ServerConnection::finish() {
    markFinished();
    closeSocket();
    // Its socket and slot are free from now on, not only once it is deleted.
    release();
    deleteLater();
}

void ServerConnection::release() {
    if (released_) return;
    released_ = true;
    engine_->release(peer_);
}

void ServerConnection::closeSocket() {
    if (phase_ == Phase::held) stopHolding();
    deferred_.reset();
    phase_ = Phase::done;
    if (fd_ < 0) return;
    readNotifier_.setEnabled(false);
    writeNotifier_.setEnabled(false);
    ::close(fd_);
    fd_ = -1;
}

} // namespace tessarin::detail
