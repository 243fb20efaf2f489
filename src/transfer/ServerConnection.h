#pragma once

#include "transfer/TransferServer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace tessarin::detail {

class ServerEngine;

// One accepted connection: reads the head and the body, hands the request to the engine,
// writes the answer, then closes. Lives on the server thread.
class ServerConnection : public QObject {
public:
    ServerConnection(int fd, QByteArray peer, bool counted, ServerEngine* engine);
    ~ServerConnection() override;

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
    // Judges the transfer by the bytes it moves from now on.
    void watchProgress();
    void stalled();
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
    ServerEngine* engine_;
    const quint64 serial_;
    bool trusted_;
    Phase phase_ = Phase::head;
    QSocketNotifier readNotifier_;
    QSocketNotifier writeNotifier_;
    int stallTimer_ = 0;
    // Bytes of the body read, or of the answer sent, since the stall window began.
    qint64 moved_ = 0;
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

} // namespace tessarin::detail
