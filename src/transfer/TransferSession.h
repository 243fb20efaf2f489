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
#include <functional>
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
    // The texts one session keeps, counted as the state document writes them (escapes
    // included): beyond it the oldest texts leave, so that every state answer stays small.
    static constexpr qint64 maxTextBytes = 24LL * 1024 * 1024;
    // Devices one session records; a device beyond them is refused, so that the list every
    // poll carries and the window shows stays small.
    static constexpr int maxPeers = 64;
    // Free names tried for a received file before giving up.
    static constexpr int maxNameCandidates = 10'000;

    // A file a device is sending, for the computer's window to show while it comes.
    struct Incoming {
        quint64 id = 0;
        QString peerID;
        QString peerName;
        QString name;
        qint64 received = 0;
        qint64 total = 0;
        friend bool operator==(const Incoming&, const Incoming&) = default;
    };

    // The conversation and its revision, read together.
    struct Snapshot {
        qint64 revision = 0;
        QList<TransferMessage> messages;
    };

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
    // Called after every change a poller would see (the revision moves, a device comes, is
    // renamed or comes back), on the thread that made it and outside the lock. Set it before
    // the session is shared.
    void setChangeObserver(std::function<void()> observer);

    TransferMessage post(TransferMessage::Payload payload, TransferMessage::Sender sender);
    // Raises the revision even when no message has this id.
    void removeMessage(const QUuid& id);
    // Records a sign of life; true when the device is new, renamed, or back after being offline.
    // A new device beyond `maxPeers` takes the place of the one gone longest, if that one is
    // offline; when every known device is online it is not recorded (false).
    bool touchPeer(const QString& id, const QString& name, TransferPeer::Kind kind);
    // Whether the device is known or there is room for it (see touchPeer).
    bool admitsPeer(const QString& id) const;
    // The absolute path of a free name in the received folder for a file a device sent.
    // Chosen, not reserved. Empty when none can be found: the folder cannot be searched, or
    // `maxNameCandidates` names are taken. The search for a name goes on where the last one
    // for the same name ended, so a name sent again and again costs no more each time.
    QString destinationURL(const QString& suggestedName) const;
    // Whether every candidate for this name is known to be taken.
    bool namesExhausted(const QString& suggestedName) const;

    // Files on their way in. Their progress is no news for the devices: the revision stays.
    quint64 beginIncoming(const QString& peerID, const QString& peerName, const QString& name,
                          qint64 total);
    void advanceIncoming(quint64 id, qint64 received);
    void endIncoming(quint64 id);
    QList<Incoming> incoming() const;

    QList<TransferMessage> messages() const;
    Snapshot snapshot() const;
    // Texts kept, as the state document writes them.
    qint64 textBytes() const;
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

    void changed() const;
    // Under the lock: the peer seen least recently when it is offline, else end().
    std::map<QString, TransferPeer>::const_iterator longestGone(const QDateTime& now) const;
    // Under the lock: whether a new peer fits, freeing the place of one gone when full.
    bool makeRoomForPeer(const QDateTime& now);

    std::function<void()> observer_;

    mutable std::mutex lock_;
    QList<TransferMessage> messageStorage_;
    std::map<QString, TransferPeer> peerStorage_;
    qint64 nextSeq_ = 1;
    qint64 revisionStorage_ = 0;
    qint64 textBytes_ = 0;
    QList<Incoming> incoming_;
    quint64 nextIncoming_ = 1;

    // Sanitized name -> the counter its last search ended at. A lock of its own: the
    // searches look at the file system.
    mutable std::mutex namesLock_;
    mutable std::map<QString, int> nameCounters_;
};

} // namespace tessarin
