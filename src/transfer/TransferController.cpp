#include "transfer/TransferController.h"

#include "models/AppSettings.h"
#include "models/PasteboardType.h"
#include "seams/FileChooser.h"
#include "seams/Pasteboard.h"
#include "seams/PasteboardContent.h"
#include "support/Log.h"
#include "transfer/TransferRouter.h"
#include "transfer/TransferServer.h"
#include "transfer/TransferSession.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QSaveFile>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace tessarin {

const QString TransferController::noLANAddressMessage =
    QStringLiteral("没有可用的局域网地址。请确认这台电脑已连接 Wi-Fi 或有线网络。");

namespace {

// The host part of a URL for an address literal; IPv6 goes in brackets.
QString urlHost(const QString& ip) {
    const QHostAddress address(ip);
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return u'[' + address.toString() + u']';
    return ip;
}

// The value of one KEY=VALUE line of an os-release style file, unquoted.
QString unquoted(QString value) {
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front()) {
        const bool doubleQuoted = value.front() == u'"';
        value = value.mid(1, value.size() - 2);
        if (doubleQuoted) {
            QString plain;
            for (qsizetype i = 0; i < value.size(); ++i) {
                if (value[i] == u'\\' && i + 1 < value.size()) ++i;
                plain += value[i];
            }
            value = plain;
        }
    }
    return value;
}

// A private folder of this user in the shared temporary folder. Another user may have
// made one of that name first (a link, or a folder of theirs): then there is none.
std::optional<QString> privateTemporaryFolder(const QString& name) {
    const QString path = QDir::tempPath() + u'/' + name;
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat info;
    if (::lstat(native.constData(), &info) != 0) return std::nullopt;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return std::nullopt;
    if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return std::nullopt;
    return path;
}

// One file message per local file; other locations cannot be served.
QList<TransferMessage::Payload> filePayloads(const QList<QUrl>& locations) {
    QList<TransferMessage::Payload> payloads;
    for (const QUrl& url : locations)
        if (url.isLocalFile())
            payloads.append(TransferMessage::Payload::fromFile(url.toLocalFile()));
    return payloads;
}

} // namespace

TransferController::TransferController(AppSettings& settings, Pasteboard* pasteboard,
                                       FileChooser* fileChooser, QObject* parent)
    : TransferController(settings, pasteboard, fileChooser, Options{}, parent) {}

TransferController::TransferController(AppSettings& settings, Pasteboard* pasteboard,
                                       FileChooser* fileChooser, Options options, QObject* parent)
    : QObject(parent), settings_(settings), pasteboard_(pasteboard), fileChooser_(fileChooser),
      options_(std::move(options)), hostName_(computerName(options_.machineInfoPath)) {}

TransferController::~TransferController() {
    ticker_.reset();
    if (link_) link_->cut();
    server_.reset();
    endedServers_.clear();
}

void TransferController::Link::refresh() {
    std::lock_guard guard(lock_);
    // Changes that come faster than the main thread takes them (a device posting many
    // texts at once) become one refresh: the window gets them in one batch.
    if (controller_ && !controller_->refreshPending_.exchange(true))
        QMetaObject::invokeMethod(controller_, &TransferController::refreshFromServer,
                                  Qt::QueuedConnection);
}

void TransferController::refreshFromServer() {
    refreshPending_ = false;
    refreshFromSession();
}

void TransferController::Link::cut() {
    std::lock_guard guard(lock_);
    controller_ = nullptr;
}

QString TransferController::computerName(const QString& machineInfoPath) {
    QFile file(machineInfoPath);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (!line.startsWith(QLatin1String("PRETTY_HOSTNAME="))) continue;
            const QString name = unquoted(line.mid(16)).trimmed();
            if (!name.isEmpty()) return name;
        }
    }
    const QString host = QSysInfo::machineHostName().trimmed();
    if (!host.isEmpty() && host != QLatin1String("localhost")) return host;
    return QStringLiteral("电脑");
}

bool TransferController::transferEnabled() const {
    return options_.ignoresEnablesTransfer || settings_.enablesTransfer();
}

quint16 TransferController::port() const {
    return server_ ? server_->port() : 0;
}

QList<TransferPeer> TransferController::onlinePeers() const {
    // The session knows when each device last spoke; the published list may be a poll behind.
    if (session_) return session_->onlinePeers();
    const QDateTime now = options_.clock();
    QList<TransferPeer> online;
    for (const TransferPeer& peer : peers_)
        if (peer.isOnline(now, options_.onlineWindow)) online.append(peer);
    return online;
}

void TransferController::setState(State state) {
    if (state_ == state) return;
    state_ = std::move(state);
    Q_EMIT stateChanged();
}

void TransferController::setDraft(const QString& draft) {
    if (draft_ == draft) return;
    draft_ = draft;
    Q_EMIT draftChanged();
}

void TransferController::setOfflineText(const QString& text) {
    if (offlineText_ == text) return;
    offlineText_ = text;
    Q_EMIT offlineTextChanged();
}

void TransferController::activate() {
    if (!transferEnabled()) {
        setState(State::disabled());
        return;
    }
    if (state_.kind() != State::Kind::running) start();
}

void TransferController::start() {
    // The old link stops working: its pages learn that its session is over.
    stop();
    if (!transferEnabled()) {
        setState(State::disabled());
        return;
    }

    LANAddress chosen;
    if (options_.forcedAddress) {
        chosen = LANAddress{QString(), *options_.forcedAddress};
    } else {
        const QList<LANAddress> addresses = options_.lanAddresses();
        if (addresses.isEmpty()) {
            setState(State::failed(noLANAddressMessage));
            return;
        }
        chosen = addresses.first();
    }

    const qint64 maxFileBytes = qint64(settings_.maxTransferMB()) * 1'048'576;
    const qint64 bodyLimit = maxFileBytes + 1'048'576;
    std::shared_ptr<TransferSession> session;
    std::unique_ptr<TransferServer> server;
    std::shared_ptr<Link> link;
    try {
        session = std::make_shared<TransferSession>(
            TransferSession::makeToken(),
            std::chrono::seconds(qint64(settings_.transferSessionMinutes()) * 60), options_.clock,
            options_.onlineWindow);
        auto router = std::make_shared<TransferRouter>(session, maxFileBytes, hostName_);
        // Called on the server thread, which may serve the session's last connections after
        // this controller has let it go: the link is cut first, and only a refresh is
        // scheduled through it.
        link = std::make_shared<Link>(this);
        router->onChange = [link = link] { link->refresh(); };
        server = std::make_unique<TransferServer>(
            bodyLimit, [router](const HTTPRequest& request) { return router->handle(request); });
        // Bodies are refused unread, written to disk as they arrive, or held when small.
        server->setHeadCheck(
            [router](const HTTPRequestHead& head) { return router->intake(head); });
        // A device with the token is never pushed out by connections without it.
        server->setTrustCheck(
            [router](const HTTPRequestHead& head) { return router->presentsToken(head); });
        // Waiting state requests hear of every change at once, from this thread too.
        session->setChangeObserver(server->waker());
        server->start();
        router->setOrigin(
            QStringLiteral("http://%1:%2/").arg(urlHost(chosen.ip)).arg(server->port()));
    } catch (const std::exception& error) {
        if (link) link->cut();
        setState(State::failed(QString::fromUtf8(error.what())));
        return;
    }

    link_ = std::move(link);
    session_ = std::move(session);
    server_ = std::move(server);
    address_ = chosen;
    Q_EMIT addressChanged();
    urlString_ = QStringLiteral("http://%1:%2/t/%3")
                     .arg(urlHost(chosen.ip))
                     .arg(server_->port())
                     .arg(session_->token());
    Q_EMIT urlStringChanged();
    setState(State::running());

    ticker_ = std::make_unique<QTimer>();
    ticker_->setInterval(options_.tick);
    connect(ticker_.get(), &QTimer::timeout, this, &TransferController::tick);
    ticker_->start();
    refreshFromSession();
}

void TransferController::stop() {
    // However the session ends (its button, the window closing, a new session, expiry), its
    // pages hear so at once.
    if (server_ && session_) {
        session_->end();
        TransferServer* ended = server_.get();
        endedServers_.push_back(std::move(server_));
        QTimer::singleShot(options_.endedGrace, this, [this, ended] {
            endedServers_.remove_if([ended](const std::unique_ptr<TransferServer>& server) {
                if (server.get() != ended) return false;
                server->stop();
                return true;
            });
        });
    }
    stopSession();
}

void TransferController::stopSession() {
    ticker_.reset();
    if (link_) link_->cut();
    link_.reset();
    // Returns at once: connections already accepted finish on the server thread.
    if (server_) server_->stop();
    server_.reset();
    session_.reset();
    if (urlString_) {
        urlString_.reset();
        Q_EMIT urlStringChanged();
    }
    if (remaining_ != 0) {
        remaining_ = 0;
        Q_EMIT remainingChanged();
    }
    if (!messages_.isEmpty()) {
        messages_.clear();
        Q_EMIT messagesChanged();
    }
    if (!incoming_.isEmpty()) {
        incoming_.clear();
        Q_EMIT incomingChanged();
    }
    if (!peers_.isEmpty()) {
        peers_.clear();
        publishedOnline_.clear();
        Q_EMIT peersChanged();
    }
    if (transferEnabled()) setState(State::stopped());
}

double TransferController::secondsLeft() const {
    if (!session_) return 0;
    const qint64 ms = options_.clock().msecsTo(session_->expiresAt());
    return ms > 0 ? double(ms) / 1000.0 : 0.0;
}

void TransferController::publishRemaining() {
    const double left = secondsLeft();
    if (left == remaining_) return;
    remaining_ = left;
    Q_EMIT remainingChanged();
}

void TransferController::publishPeers(QList<TransferPeer> peers) {
    const QDateTime now = options_.clock();
    QList<bool> online;
    online.reserve(peers.size());
    for (const TransferPeer& peer : peers)
        online.append(peer.isOnline(now, options_.onlineWindow));
    // Compared element by element: QList's own comparison hands memcmp a null pointer when
    // one of two empty lists never had storage.
    const bool changed = peers != peers_ || !std::ranges::equal(online, publishedOnline_);
    peers_ = std::move(peers);
    publishedOnline_ = std::move(online);
    if (changed) Q_EMIT peersChanged();
}

void TransferController::refreshFromSession() {
    if (!session_) return;
    QList<TransferMessage> messages = session_->messages();
    if (messages != messages_) {
        messages_ = std::move(messages);
        Q_EMIT messagesChanged();
    }
    publishPeers(session_->peers());
    QList<TransferSession::Incoming> incoming = session_->incoming();
    if (incoming != incoming_) {
        incoming_ = std::move(incoming);
        Q_EMIT incomingChanged();
    }
    publishRemaining();
}

void TransferController::tick() {
    if (!session_) return;
    publishRemaining();
    if (remaining_ <= 0) {
        stop();
        return;
    }
    // Only a change of who is there, or of who is online, is worth a redraw. The published
    // list must also still tell the truth now: a device that keeps polling has a fresh
    // `lastSeen` in the session while the published copy ages out.
    const QList<TransferPeer> peers = session_->peers();
    const QDateTime now = options_.clock();
    bool differs = peers.size() != peers_.size();
    for (qsizetype i = 0; !differs && i < peers.size(); ++i) {
        const bool online = peers[i].isOnline(now, options_.onlineWindow);
        differs = peers[i].id != peers_[i].id || online != publishedOnline_[i] ||
                  online != peers_[i].isOnline(now, options_.onlineWindow);
    }
    if (differs) publishPeers(peers);
}

void TransferController::soundBeep() {
    if (beep) beep();
}

void TransferController::post(const QList<TransferMessage::Payload>& payloads) {
    for (const TransferMessage::Payload& payload : payloads)
        session_->post(payload, TransferMessage::Sender::mac());
    refreshFromSession();
}

void TransferController::share(const ClipContent& content) {
    if (!session_) return;
    QList<TransferMessage::Payload> payloads;
    if (content.kind() == ClipKind::file) {
        payloads = filePayloads(content.fileURLs());
    } else if (std::optional<QString> text = content.plainText()) {
        payloads.append(TransferMessage::Payload::fromText(*text));
    } else {
        std::optional<QByteArray> image = content.representation(PasteboardType::png);
        if (!image) image = content.representation(PasteboardType::tiff);
        if (image) {
            if (std::optional<QString> path = writeTemporaryImage(*image))
                payloads.append(TransferMessage::Payload::fromFile(*path));
        }
    }
    if (payloads.isEmpty()) {
        soundBeep();
        return;
    }
    post(payloads);
}

std::optional<QString> TransferController::writeTemporaryImage(const QByteArray& data) {
    const QImage image = QImage::fromData(data);
    if (image.isNull()) return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return std::nullopt;

    const std::optional<QString> folder = privateTemporaryFolder(QStringLiteral("Tessarin-share"));
    if (!folder) return std::nullopt;
    const QString stem = QStringLiteral("图片-%1").arg(options_.clock().toSecsSinceEpoch());
    // A second image within the same second must not replace the first one's file, which
    // an earlier message still points at.
    QString path = *folder + u'/' + stem + QStringLiteral(".png");
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = *folder + u'/' + stem + u'-' + QString::number(n) + QStringLiteral(".png");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit()) {
        logLine(QStringLiteral("could not write %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    return path;
}

void TransferController::shareFiles(const QList<QUrl>& locations) {
    if (!session_) return;
    post(filePayloads(locations));
}

void TransferController::shareCurrentClipboard() {
    std::optional<ClipContent> content;
    if (pasteboard_) {
        static const QSet<QString> types{PasteboardType::plainText, PasteboardType::rtf,
                                         PasteboardType::rtfd,      PasteboardType::html,
                                         PasteboardType::png,       PasteboardType::tiff,
                                         PasteboardType::fileURL};
        content = readClipContent(*pasteboard_, types);
    }
    if (!content) {
        soundBeep();
        return;
    }
    share(*content);
}

void TransferController::chooseFilesToShare() {
    if (!fileChooser_) return;
    const QList<QUrl> chosen = fileChooser_->chooseFilesToOpen();
    if (!chosen.isEmpty()) shareFiles(chosen);
}

void TransferController::sendDraft() {
    if (draft_.trimmed().isEmpty() || !session_) return;
    session_->post(TransferMessage::Payload::fromText(draft_), TransferMessage::Sender::mac());
    setDraft(QString());
    refreshFromSession();
}

void TransferController::copy(const TransferMessage& message) {
    if (!pasteboard_) return;
    pasteboard_->clearContents();
    if (message.payload.isFile()) {
        pasteboard_->writeItems({ClipContent::Item{
            {PasteboardType::fileURL, QUrl::fromLocalFile(message.payload.filePath).toEncoded()}}});
    } else {
        pasteboard_->setString(message.payload.text, PasteboardType::plainText);
    }
}

void TransferController::removeMessage(const TransferMessage& message) {
    if (session_) session_->removeMessage(message.id);
    refreshFromSession();
}

} // namespace tessarin
