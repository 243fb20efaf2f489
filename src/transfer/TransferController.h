#pragma once

#include "models/ClipContent.h"
#include "support/Clock.h"
#include "transfer/LANAddress.h"
#include "transfer/TransferMessage.h"
#include "transfer/TransferPeer.h"
#include "transfer/TransferSession.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace tessarin {

class AppSettings;
class FileChooser;
class Pasteboard;
class TransferServer;

// Runs transfer sessions for the transfer window and for `tessarin share`: owns the session,
// its router and the HTTP server, picks the address, counts the session down and ends it at
// expiry, and is this computer's side of the conversation. Main thread only; no widgets.
class TransferController : public QObject {
    Q_OBJECT
public:
    class State {
    public:
        enum class Kind { disabled, stopped, running, failed };

        static State disabled() { return State(Kind::disabled); }
        static State stopped() { return State(Kind::stopped); }
        static State running() { return State(Kind::running); }
        static State failed(QString message) { return State(Kind::failed, std::move(message)); }

        Kind kind() const { return kind_; }
        // The text shown to the user; only `failed` has one.
        const QString& message() const { return message_; }
        friend bool operator==(const State&, const State&) = default;

    private:
        explicit State(Kind kind, QString message = {})
            : kind_(kind), message_(std::move(message)) {}
        Kind kind_;
        QString message_;
    };

    static constexpr std::chrono::milliseconds countdownPeriod{1000};
    // A few of the page's polls (one each 1.5 s).
    static constexpr std::chrono::milliseconds defaultEndedGrace{5000};
    static const QString noLANAddressMessage;

    struct Options {
        Clock clock = systemNow;
        std::chrono::milliseconds tick = countdownPeriod;
        std::chrono::milliseconds onlineWindow = TransferPeer::onlineWindow;
        // The address for the URL instead of the best LAN address (--address,
        // --transfer-address). An IPv4 or IPv6 literal.
        std::optional<QString> forcedAddress;
        // The LAN addresses, best first.
        std::function<QList<LANAddress>()> lanAddresses = LANAddresses::current;
        // /etc/machine-info by default.
        QString machineInfoPath = QStringLiteral("/etc/machine-info");
        // When set, transfer counts as enabled whatever the setting says (`tessarin share`:
        // running the command is the user's consent).
        bool ignoresEnablesTransfer = false;
        // How long a session that ended (stopped, expired, replaced by a new one) still answers
        // its devices that it is over (410), so their pages say so instead of "connection
        // lost".
        std::chrono::milliseconds endedGrace = defaultEndedGrace;
    };

    // `settings` must outlive the controller; `pasteboard` and `fileChooser` may be null
    // (no desktop), and must otherwise outlive it too.
    TransferController(AppSettings& settings, Pasteboard* pasteboard, FileChooser* fileChooser,
                       Options options, QObject* parent = nullptr);
    TransferController(AppSettings& settings, Pasteboard* pasteboard, FileChooser* fileChooser,
                       QObject* parent = nullptr);
    ~TransferController() override;

    const State& state() const { return state_; }
    const std::optional<QString>& urlString() const { return urlString_; }
    const QList<TransferMessage>& messages() const { return messages_; }
    // Every device seen in the session, in name order, online or not.
    const QList<TransferPeer>& peers() const { return peers_; }
    // Files devices are sending now, oldest first.
    const QList<TransferSession::Incoming>& incoming() const { return incoming_; }
    QList<TransferPeer> onlinePeers() const;
    // Seconds until the session expires; never negative.
    double remaining() const { return remaining_; }
    const std::optional<LANAddress>& address() const { return address_; }
    const QString& draft() const { return draft_; }
    void setDraft(const QString& draft);
    const QString& offlineText() const { return offlineText_; }
    void setOfflineText(const QString& text);
    const QString& hostName() const { return hostName_; }
    // The running session, if any (its conversation and received folder).
    std::shared_ptr<TransferSession> session() const { return session_; }
    // The server's port while running, else 0.
    quint16 port() const;

    // Starts a session if transfer is allowed and none runs.
    void activate();
    // Ends any session and starts a new one.
    void start();
    // Ends the session and clears what the window shows. Its devices hear that it is over
    // (410) for `endedGrace`, then nothing listens; transfers under way go on to their end.
    void stop();

    void share(const ClipContent& content);
    void shareFiles(const QList<QUrl>& locations);
    void shareCurrentClipboard();
    void chooseFilesToShare();
    void sendDraft();
    void copy(const TransferMessage& message);
    void removeMessage(const TransferMessage& message);

    // Sounds when there was nothing to share. The application sets the desktop's beep.
    std::function<void()> beep;

    // PRETTY_HOSTNAME of a machine-info file, else the host name, else "电脑".
    static QString computerName(const QString& machineInfoPath);

Q_SIGNALS:
    void stateChanged();
    void urlStringChanged();
    void messagesChanged();
    void peersChanged();
    void incomingChanged();
    void remainingChanged();
    void addressChanged();
    void draftChanged();
    void offlineTextChanged();

private:
    // The router's way back to the controller, from the server thread. Cut on stop, so that
    // connections a stopped session still serves never reach a controller that is gone.
    class Link {
    public:
        explicit Link(TransferController* controller) : controller_(controller) {}
        void refresh();
        void cut();

    private:
        std::mutex lock_;
        TransferController* controller_;
    };

    bool transferEnabled() const;
    void stopSession();
    void setState(State state);
    void refreshFromSession();
    void refreshFromServer();
    void tick();
    void publishPeers(QList<TransferPeer> peers);
    void publishRemaining();
    double secondsLeft() const;
    void post(const QList<TransferMessage::Payload>& payloads);
    std::optional<QString> writeTemporaryImage(const QByteArray& data);
    void soundBeep();

    AppSettings& settings_;
    Pasteboard* pasteboard_;
    FileChooser* fileChooser_;
    Options options_;

    State state_ = State::stopped();
    std::optional<QString> urlString_;
    QList<TransferMessage> messages_;
    QList<TransferPeer> peers_;
    QList<TransferSession::Incoming> incoming_;
    // The online flags of peers_ as they were when published.
    QList<bool> publishedOnline_;
    double remaining_ = 0;
    std::optional<LANAddress> address_;
    QString draft_;
    QString offlineText_;
    QString hostName_;

    // A refresh asked for by the server thread is waiting in the main thread's queue.
    std::atomic<bool> refreshPending_ = false;
    std::shared_ptr<TransferSession> session_;
    std::shared_ptr<Link> link_;
    std::unique_ptr<TransferServer> server_;
    std::unique_ptr<QTimer> ticker_;
    // Servers of sessions that ended a moment ago, telling their devices so.
    std::list<std::unique_ptr<TransferServer>> endedServers_;
};

} // namespace tessarin
