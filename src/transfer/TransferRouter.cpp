#include "transfer/TransferRouter.h"

#include "support/ByteCountFormat.h"
#include "support/Graphemes.h"
#include "support/Utf8.h"
#include "transfer/JsonText.h"
#include "transfer/ReceivedFile.h"
#include "transfer/TransferPage.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tessarin {

namespace {

HTTPResponse notFound() {
    return HTTPResponse::text(404, QStringLiteral("Not Found"));
}

HTTPResponse noStore(HTTPResponse response) {
    response.headers.insert(QStringLiteral("Cache-Control"), QStringLiteral("no-store"));
    return response;
}

// Names as devices send them: controls, line breaks, direction overrides and other invisible
// formatting go, whitespace (and a joiner with nothing to join) is trimmed, and the rest is
// cut to whole user-perceived characters.
QString cleanedPeerName(const QString& raw) {
    QString name;
    name.reserve(raw.size());
    for (char32_t c : raw.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Surrogate ||
            category == QChar::Separator_Line || category == QChar::Separator_Paragraph ||
            (category == QChar::Other_Format && !isVisibleFormat(c)))
            continue;
        name.append(QString::fromUcs4(&c, 1));
    }
    qsizetype start = 0;
    qsizetype end = name.size();
    while (start < end && (name[start].isSpace() || isJoiner(name[start])))
        ++start;
    while (end > start && (name[end - 1].isSpace() || isJoiner(name[end - 1])))
        --end;
    name = name.mid(start, end - start);
    if (name.isEmpty()) return QStringLiteral("访客");
    return leftGraphemes(name, TransferRouter::maxPeerNameCharacters);
}

HTTPResponse cannotStore() {
    return HTTPResponse::text(503, QStringLiteral("无法保存文件"));
}

// Takes the body of a request that the router answers without reading it.
class Discard : public BodySink {
public:
    explicit Discard(TransferRouter& router) : router_(router) {}
    std::optional<HTTPResponse> write(QByteArrayView) override { return std::nullopt; }
    HTTPResponse finish(const HTTPRequest& request) override { return router_.handle(request); }

private:
    TransferRouter& router_;
};

} // namespace

// A file upload, written to disk as it arrives. Until it is done, the bytes still to come
// are reserved: other uploads admitted meanwhile count them as already gone from the disk.
class TransferRouter::FileUpload : public BodySink {
public:
    FileUpload(TransferRouter& router, QString suggestedName, TransferPeer peer, qint64 length)
        : router_(router), suggestedName_(std::move(suggestedName)), peer_(std::move(peer)),
          file_(router.session_->receivedDirectory()), reserved_(length), length_(length) {
        router_.reservedBytes_ += reserved_;
        // The computer's window shows it coming.
        incoming_ = router_.session_->beginIncoming(peer_.id, peer_.name, suggestedName_, length);
        router_.changed();
    }
    ~FileUpload() override {
        unreserve(reserved_);
        router_.session_->endIncoming(incoming_);
        router_.changed();
    }

    std::optional<HTTPResponse> write(QByteArrayView bytes) override {
        // Written bytes show in the free space itself.
        unreserve(std::min<qint64>(reserved_, bytes.size()));
        received_ += bytes.size();
        // Told in steps of a percent: a hundred redraws of the window at most per file.
        if (received_ * 100 / std::max<qint64>(length_, 1) != shown_) {
            shown_ = received_ * 100 / std::max<qint64>(length_, 1);
            router_.session_->advanceIncoming(incoming_, received_);
            router_.changed();
        }
        if (file_.write(bytes)) return std::nullopt;
        return cannotStore();
    }
    HTTPResponse finish(const HTTPRequest&) override {
        unreserve(reserved_);
        return router_.keepFile(file_, suggestedName_, peer_);
    }

private:
    void unreserve(qint64 bytes) {
        reserved_ -= bytes;
        router_.reservedBytes_ -= bytes;
    }

    TransferRouter& router_;
    const QString suggestedName_;
    const TransferPeer peer_;
    ReceivedFile file_;
    qint64 reserved_;
    const qint64 length_;
    qint64 received_ = 0;
    qint64 shown_ = 0;
    quint64 incoming_ = 0;
};

TransferRouter::TransferRouter(std::shared_ptr<TransferSession> session, qint64 maxFileBytes,
                               QString hostName, qint64 freeSpaceMargin)
    : session_(std::move(session)), maxFileBytes_(maxFileBytes), hostName_(std::move(hostName)),
      freeSpaceMargin_(freeSpaceMargin), state_(hostName_) {}

namespace {

HTTPResponse sessionOver() {
    return HTTPResponse::text(410, QStringLiteral("会话已结束，请在电脑上重新打开传输窗口。"));
}

HTTPResponse namesTaken() {
    return HTTPResponse::text(409,
                              QStringLiteral("接收文件夹里同名的文件太多，请改个文件名再发送"));
}

} // namespace

bool TransferRouter::hasExpired() const {
    // Expired, or ended early: a new session took its place.
    return session_->isOver();
}

bool TransferRouter::presentsToken(const HTTPRequestHead& head) const {
    const QStringList segments = head.path.split(u'/', Qt::SkipEmptyParts);
    return segments.size() >= 2 && segments[0] == QLatin1String("t") &&
           TransferSession::tokenMatches(segments[1], session_->token());
}

void TransferRouter::setOrigin(const QString& origin) {
    std::lock_guard guard(originLock_);
    origin_ = origin;
}

QString TransferRouter::origin() const {
    std::lock_guard guard(originLock_);
    return origin_;
}

std::variant<HTTPResponse, TransferRouter::Routed>
TransferRouter::route(const QString& method, const QString& path,
                      const QMap<QString, QString>& query, const QMap<QString, QString>& headers,
                      qint64 bodySize) {
    if (hasExpired()) return sessionOver();

    const QStringList segments = path.split(u'/', Qt::SkipEmptyParts);
    if (segments.size() < 2 || segments[0] != QLatin1String("t") ||
        !TransferSession::tokenMatches(segments[1], session_->token()))
        return notFound();
    // A device the session has no room for is refused before it is recorded.
    const QString deviceID = headers.value(QStringLiteral("x-tessarin-device"));
    if (isValidPeerID(deviceID) && !session_->admitsPeer(deviceID))
        return HTTPResponse::text(
            403, QStringLiteral("这个传输会话的设备已达上限（%1 台），请在电脑上重新打开传输窗口。")
                     .arg(TransferSession::maxPeers));
    Routed routed{segments.mid(2), identifyPeer(headers)};
    const QStringList& route = routed.route;

    if (method == QLatin1String("GET")) return routed;
    if (method != QLatin1String("POST"))
        return HTTPResponse::text(405, QStringLiteral("Method Not Allowed"));
    if (!routed.peer) return HTTPResponse::text(400, QStringLiteral("缺少设备标识，请刷新页面"));
    if (route.isEmpty()) return notFound();
    if (route[0] == QLatin1String("text")) {
        if (bodySize > maxTextBytes)
            return HTTPResponse::text(413, QStringLiteral("文本超过 512 KB"));
        return routed;
    }
    if (route[0] == QLatin1String("file")) {
        if (bodySize > maxFileBytes_)
            return HTTPResponse::text(413, QStringLiteral("文件超过 ") +
                                               ByteCountFormat::file(maxFileBytes_));
        // Uploads still running will take what they have been promised.
        const std::optional<qint64> free =
            freeSpace ? freeSpace(session_->receivedDirectory()) : std::nullopt;
        if (free && *free - reservedBytes_ - bodySize < freeSpaceMargin_)
            return HTTPResponse::text(507,
                                      QStringLiteral("电脑上的磁盘空间不足，无法接收这个文件"));
        if (session_->namesExhausted(query.value(QStringLiteral("name"), QStringLiteral("文件"))))
            return namesTaken();
        return routed;
    }
    return notFound();
}

std::optional<HTTPResponse> TransferRouter::screen(const HTTPRequestHead& head) {
    auto routed = route(head.method, head.path, head.query, head.headers, head.contentLength);
    if (auto* answer = std::get_if<HTTPResponse>(&routed)) return std::move(*answer);
    return std::nullopt;
}

HeadDecision TransferRouter::intake(const HTTPRequestHead& head) {
    auto routed = route(head.method, head.path, head.query, head.headers, head.contentLength);
    if (auto* answer = std::get_if<HTTPResponse>(&routed)) return std::move(*answer);
    const auto& [route, peer] = std::get<Routed>(routed);
    if (head.method == QLatin1String("POST") && route[0] == QLatin1String("file")) {
        return std::unique_ptr<BodySink>(std::make_unique<FileUpload>(
            *this, head.query.value(QStringLiteral("name"), QStringLiteral("文件")), *peer,
            head.contentLength));
    }
    // Texts are held, within their limit; nothing else reads its body.
    if (head.method == QLatin1String("POST")) return {};
    return std::unique_ptr<BodySink>(std::make_unique<Discard>(*this));
}

HTTPResponse TransferRouter::handle(const HTTPRequest& request) {
    auto routed =
        route(request.method, request.path, request.query, request.headers, request.body.size());
    if (auto* answer = std::get_if<HTTPResponse>(&routed)) return std::move(*answer);
    const auto& [route, peer] = std::get<Routed>(routed);

    if (request.method == QLatin1String("GET")) {
        if (route.isEmpty()) return HTTPResponse::html(TransferPage::html());
        if (route[0] == QLatin1String("state")) return stateResponse(request);
        if (route[0] == QLatin1String("item"))
            return itemResponse(route, request.query.value(QStringLiteral("inline")) ==
                                           QLatin1String("1"));
        return notFound();
    }
    // A POST that passed the routing has a device and goes to "text" or "file".
    if (route[0] == QLatin1String("text")) return receiveText(request.body, *peer);
    return receiveFile(request, *peer);
}

bool TransferRouter::isValidPeerID(const QString& id) {
    if (id.size() < 8 || id.size() > 64) return false;
    for (QChar c : id) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                             (u >= u'0' && u <= u'9') || u == u'-' || u == u'_';
        if (!allowed) return false;
    }
    return true;
}

std::optional<TransferPeer> TransferRouter::identifyPeer(const QMap<QString, QString>& headers) {
    const QString id = headers.value(QStringLiteral("x-tessarin-device"));
    if (!isValidPeerID(id)) return std::nullopt;

    const auto nameHeader = headers.constFind(QStringLiteral("x-tessarin-name"));
    QString name;
    if (nameHeader != headers.cend())
        name = HTTPParser::percentDecode(*nameHeader).value_or(QString());
    name = cleanedPeerName(name);

    const TransferPeer::Kind kind =
        TransferPeer::kindFromText(headers.value(QStringLiteral("x-tessarin-kind")))
            .value_or(TransferPeer::Kind::desktop);

    if (session_->touchPeer(id, name, kind)) changed();
    return TransferPeer{id, name, kind, session_->now()};
}

HTTPResponse TransferRouter::stateResponse(const HTTPRequest& request) {
    const std::optional<qint64> known =
        HTTPParser::parseInteger(request.query.value(QStringLiteral("rev")));
    const qint64 have =
        HTTPParser::parseInteger(request.query.value(QStringLiteral("have"))).value_or(0);
    if (request.query.value(QStringLiteral("wait")) != QLatin1String("1") || !known ||
        *known != session_->revision())
        return stateAnswer(known, have);

    // Up to date and willing to wait: answered when the conversation or the devices online
    // change, or when the wait is over. The wait does not keep the device online: one that
    // left the network without closing its connection must drop out of the list.
    auto deferred = std::make_shared<DeferredAnswer>();
    deferred->hold = longPollHold;
    deferred->recheck = longPollRecheck;
    deferred->next = [this, revision = *known, have,
                      online = onlinePeerIDs()](bool lastCall) -> std::optional<HTTPResponse> {
        if (hasExpired()) return sessionOver();
        if (!lastCall && session_->revision() == revision && onlinePeerIDs() == online)
            return std::nullopt;
        return stateAnswer(revision, have);
    };
    HTTPResponse response;
    response.deferred = std::move(deferred);
    return response;
}

QStringList TransferRouter::onlinePeerIDs() const {
    QStringList ids;
    for (const TransferPeer& peer : session_->onlinePeers())
        ids.append(peer.id);
    return ids;
}

HTTPResponse TransferRouter::stateAnswer(std::optional<qint64> known, qint64 have) {
    const TransferSession::Snapshot snapshot = session_->snapshot();
    state_.update(snapshot);

    QByteArray fields;
    fields += "{\"rev\":";
    fields += QByteArray::number(snapshot.revision);
    fields += ",\"expiresAt\":";
    fields += QByteArray::number(session_->expiresAt().toSecsSinceEpoch());
    fields += ",\"host\":";
    JsonText::appendString(fields, hostName_);
    // Lets the page refuse a file that is too large before sending any of it.
    fields += ",\"maxFileBytes\":";
    fields += QByteArray::number(maxFileBytes_);
    // And say of a larger file of this computer's that it cannot be downloaded.
    fields += ",\"maxServedBytes\":";
    fields += QByteArray::number(maxServedFileBytes);
    fields += ",\"peers\":[";
    bool first = true;
    for (const TransferPeer& peer : session_->onlinePeers()) {
        fields += first ? "{\"id\":" : ",{\"id\":";
        first = false;
        JsonText::appendString(fields, peer.id);
        fields += ",\"name\":";
        JsonText::appendString(fields, peer.name);
        fields += ",\"kind\":";
        JsonText::appendString(fields, TransferPeer::kindText(peer.kind));
        fields += '}';
    }
    fields += ']';

    HTTPResponse response;
    // Pollers that are up to date get presence only.
    response.bodyParts = state_.body(
        fields, known && *known == snapshot.revision ? std::nullopt : std::optional<qint64>(have));
    response.status = 200;
    response.headers.insert(QStringLiteral("Content-Type"),
                            QStringLiteral("application/json; charset=utf-8"));
    return noStore(std::move(response));
}

QString TransferRouter::imageMIMEType(const QString& extension) {
    const QString lower = extension.toLower();
    if (lower == QLatin1String("png")) return QStringLiteral("image/png");
    if (lower == QLatin1String("jpg") || lower == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (lower == QLatin1String("gif")) return QStringLiteral("image/gif");
    if (lower == QLatin1String("heic")) return QStringLiteral("image/heic");
    if (lower == QLatin1String("webp")) return QStringLiteral("image/webp");
    if (lower == QLatin1String("bmp")) return QStringLiteral("image/bmp");
    return QStringLiteral("application/octet-stream");
}

QString TransferRouter::attachmentDisposition(const QString& name) {
    // Letters, marks and digits of every script stay as they are, like "-._~"; everything
    // else, control characters and quotes included, is percent-encoded UTF-8.
    QString encoded;
    for (char32_t c : name.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        const bool kept =
            (category >= QChar::Mark_NonSpacing && category <= QChar::Number_Other) ||
            (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other) || c == U'-' ||
            c == U'.' || c == U'_' || c == U'~';
        if (kept) {
            encoded.append(QString::fromUcs4(&c, 1));
            continue;
        }
        for (char byte : QString::fromUcs4(&c, 1).toUtf8())
            encoded += QStringLiteral("%%1").arg(uchar(byte), 2, 16, QLatin1Char('0')).toUpper();
    }
    if (encoded.isEmpty()) encoded = QStringLiteral("file");
    return QStringLiteral("attachment; filename*=UTF-8''") + encoded;
}

HTTPResponse TransferRouter::itemResponse(const QStringList& route, bool isInline) {
    const HTTPResponse missing = HTTPResponse::text(404, QStringLiteral("内容不存在"));
    // Only the canonical 36-character form is an id, as the state document writes it.
    if (route.size() < 2 || route[1].size() != 36) return missing;
    const QUuid id = QUuid::fromString(route[1]);
    if (id.isNull()) return missing;
    const std::optional<TransferMessage> message = session_->message(id);
    if (!message) return missing;

    if (message->payload.isText()) return noStore(HTTPResponse::text(200, message->payload.text));

    const HTTPResponse unreadable =
        HTTPResponse::text(404, QStringLiteral("文件不可读或超过 200 MB"));
    const QString& path = message->payload.filePath;
    // Sent from the file as the peer reads, never read into memory whole. Opened without
    // waiting, so that a pipe in place of the file cannot hold up the server.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return unreadable;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxServedFileBytes) {
        ::close(fd);
        return unreadable;
    }
    HTTPResponse response;
    response.bodyFile = std::make_shared<FileBody>(fd, qint64(info.st_size));
    response.status = 200;
    if (isInline && message->isImage()) {
        response.headers.insert(QStringLiteral("Content-Type"),
                                imageMIMEType(QFileInfo(path).suffix()));
        response.headers.insert(QStringLiteral("Content-Disposition"), QStringLiteral("inline"));
    } else {
        response.headers.insert(QStringLiteral("Content-Type"),
                                QStringLiteral("application/octet-stream"));
        response.headers.insert(QStringLiteral("Content-Disposition"),
                                attachmentDisposition(message->name));
    }
    response.headers.insert(QStringLiteral("X-Content-Type-Options"), QStringLiteral("nosniff"));
    response.headers.insert(QStringLiteral("Cache-Control"),
                            QStringLiteral("private, max-age=600"));
    return response;
}

// Sizes are checked by route().
HTTPResponse TransferRouter::receiveText(const QByteArray& body, const TransferPeer& peer) {
    const QString text = isValidUtf8(body) ? QString::fromUtf8(body) : QString();
    if (text.trimmed().isEmpty())
        return HTTPResponse::text(400, QStringLiteral("内容为空或不是 UTF-8 文本"));
    session_->post(TransferMessage::Payload::fromText(text),
                   TransferMessage::Sender::peer(peer.id, peer.name));
    // Encoded for the state answers now, at the sender's cost: left to the next poll, a burst
    // of long texts would all be encoded while that poll waits.
    state_.update(session_->snapshot());
    changed();
    return HTTPResponse::text(200, QStringLiteral("ok"));
}

HTTPResponse TransferRouter::receiveFile(const HTTPRequest& request, const TransferPeer& peer) {
    if (request.body.isEmpty()) return HTTPResponse::text(400, QStringLiteral("文件为空"));
    ReceivedFile file(session_->receivedDirectory());
    if (!file.write(request.body)) return cannotStore();
    return keepFile(file, request.query.value(QStringLiteral("name"), QStringLiteral("文件")),
                    peer);
}

HTTPResponse TransferRouter::keepFile(ReceivedFile& file, const QString& suggestedName,
                                      const TransferPeer& peer) {
    const QString path = file.commit([&] { return session_->destinationURL(suggestedName); });
    if (path.isEmpty())
        return session_->namesExhausted(suggestedName) ? namesTaken() : cannotStore();
    markQuarantined(path, origin());
    session_->post(TransferMessage::Payload::fromFile(path),
                   TransferMessage::Sender::peer(peer.id, peer.name));
    changed();
    return HTTPResponse::text(200, QStringLiteral("ok"));
}

void TransferRouter::markQuarantined(const QString& path, const QString& origin) {
    // Browsers record where a download came from in this attribute; file managers show it
    // and desktop safeguards read it. Without an address the value still names us.
    const QByteArray value =
        origin.isEmpty() ? QByteArrayLiteral("tessarin:transfer") : origin.toUtf8();
    ::setxattr(QFile::encodeName(path).constData(), originAttribute, value.constData(),
               size_t(value.size()), 0);
}

void TransferRouter::changed() {
    if (onChange) onChange();
}

} // namespace tessarin
