#pragma once

#include "support/Clock.h"
#include "transfer/TransferMessage.h"
#include "transfer/TransferPeer.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace tessarin {

// The shared state of one transfer session: its secret token, its expiry, the conversation,
// the devices seen and a revision that pollers compare. The router changes it on the server
// thread while the controller reads and posts on the main thread; one mutex guards the
// mutable parts and nothing slow runs under it.
class TransferSession {
public:
    static constexpr int maxMessages = 300;
    // Devices one session records; a device beyond them is refused, so that the list every
    // poll carries and the window shows stays small.
    static constexpr int maxPeers = 64;
    // Free names tried for a received file before giving up.
    static constexpr int maxNameCandidates = 10'000;

    // Creates the received folder (mode 0700) and removes the temporary files that uploads of
    // earlier runs left in it. Throws std::runtime_error with a readable description when the
    // folder cannot be made or protected.
    TransferSession(QString token, std::chrono::seconds lifetime, Clock clock = systemNow,
                    std::chrono::milliseconds onlineWindow = TransferPeer::onlineWindow);

    TransferSession(const TransferSession&) = delete;
    TransferSession& operator=(const TransferSession&) = delete;

    // 43 characters of base64url from 32 bytes of OpenSSL's CSPRNG. Throws std::runtime_error
    // when the random source fails.
    static QString makeToken();
    // Compares SHA-256 digests of both texts without an early exit, so the time taken says
    // nothing about how much of a guess was right.
    static bool tokenMatches(const QString& candidate, const QString& token);
    // Downloads/Tessarin of the current user.
    static QString defaultReceivedDirectory();

    const QString& token() const { return token_; }
    const QDateTime& expiresAt() const { return expiresAt_; }
    const QString& receivedDirectory() const { return receivedDirectory_; }
    QDateTime now() const { return clock_(); }
    std::chrono::milliseconds onlineWindow() const { return onlineWindow_; }
    bool isOnline(const TransferPeer& peer) const { return peer.isOnline(now(), onlineWindow_); }

    // Over for devices: expired, or ended by the computer (a new session replaced it).
    bool isOver() const { return ended_ || now() >= expiresAt_; }
    // Ends the session before its time; raises the revision so that waiting pollers look.
    void end();

    TransferMessage post(TransferMessage::Payload payload, TransferMessage::Sender sender);
    // Raises the revision even when no message has this id.
    void removeMessage(const QUuid& id);
    // Records a sign of life; true when the device is new, renamed, or back after being offline.
    // A new device beyond `maxPeers` is not recorded (false).
    bool touchPeer(const QString& id, const QString& name, TransferPeer::Kind kind);
    // Whether the device is known or there is still room for it.
    bool admitsPeer(const QString& id) const;
    // The absolute path of a free name in the received folder for a file a device sent.
    // Chosen, not reserved. Empty when none can be found: the folder cannot be searched, or
    // `maxNameCandidates` names are taken.
    QString destinationURL(const QString& suggestedName) const;

    QList<TransferMessage> messages() const;
    std::optional<TransferMessage> message(const QUuid& id) const;
    // Every device seen, online or not, in natural name order.
    QList<TransferPeer> peers() const;
    QList<TransferPeer> onlinePeers() const;
    qint64 revision() const;

    // The file name part of destinationURL: the suggested name made safe to create.
    static QString sanitizedFileName(const QString& suggestedName);

private:
    const QString token_;
    const Clock clock_;
    const std::chrono::milliseconds onlineWindow_;
    const QDateTime expiresAt_;
    const QString receivedDirectory_;

    std::atomic<bool> ended_ = false;

    mutable std::mutex lock_;
    QList<TransferMessage> messageStorage_;
    std::map<QString, TransferPeer> peerStorage_;
    qint64 nextSeq_ = 1;
    qint64 revisionStorage_ = 0;
};

} // namespace tessarin
