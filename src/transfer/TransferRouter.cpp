#include "transfer/TransferRouter.h"

#include "support/ByteCountFormat.h"
#include "support/Utf8.h"
#include "transfer/TransferPage.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>
#include <QUrl>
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

// Names as devices send them: control and format characters go, whitespace is trimmed,
// and the rest is cut to whole user-perceived characters.
QString cleanedPeerName(const QString& raw) {
    QString name;
    name.reserve(raw.size());
    for (char32_t c : raw.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Other_Surrogate)
            continue;
        name.append(QString::fromUcs4(&c, 1));
    }
    name = name.trimmed();
    if (name.isEmpty()) return QStringLiteral("访客");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    int characters = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        if (++characters == TransferRouter::maxPeerNameCharacters) {
            name.truncate(end);
            break;
        }
    }
    return name;
}

QString messageID(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Where the upload page was reached, without the session token: what the origin attribute
// of a received file records. None when the Host header is not a plain host and port.
QString originOf(const HTTPRequest& request) {
    const QString host = request.headers.value(QStringLiteral("host"));
    if (host.isEmpty()) return QString();
    const QUrl url(QStringLiteral("http://") + host + u'/', QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() ||
        url.path() != QLatin1String("/") || url.hasQuery() || url.hasFragment())
        return QString();
    return url.toString(QUrl::FullyEncoded);
}

// Writes the body to a hidden temporary file (0600) beside the destination and moves it into
// place without replacing anything that appeared there in the meantime. Returns the final
// path, or an empty text when the file could not be stored.
QString storeReceivedFile(const TransferSession& session, const QString& suggestedName,
                          const QByteArray& body) {
    const QByteArray folder = QFile::encodeName(session.receivedDirectory());
    QByteArray temporary = folder + "/.tessarin-upload-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return QString();
    bool written = ::fchmod(fd, 0600) == 0;
    const char* data = body.constData();
    qsizetype left = body.size();
    while (written && left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            written = false;
            break;
        }
        data += n;
        left -= n;
    }
    if (::close(fd) != 0) written = false;
    if (!written) {
        ::unlink(temporary.constData());
        return QString();
    }

    // The name is chosen, not reserved: another file may take it before the move.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString destination = session.destinationURL(suggestedName);
        const QByteArray target = QFile::encodeName(destination);
        int moved = ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(),
                                RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without no-replace renames: link, which never replaces either.
            moved = ::link(temporary.constData(), target.constData());
            if (moved == 0) ::unlink(temporary.constData());
        }
        if (moved == 0) return destination;
        if (errno != EEXIST) break;
    }
    ::unlink(temporary.constData());
    return QString();
}

} // namespace

TransferRouter::TransferRouter(std::shared_ptr<TransferSession> session, qint64 maxFileBytes,
                               QString hostName)
    : session_(std::move(session)), maxFileBytes_(maxFileBytes), hostName_(std::move(hostName)) {}

std::variant<HTTPResponse, TransferRouter::Routed>
TransferRouter::route(const QString& method, const QString& path,
                      const QMap<QString, QString>& headers, qint64 bodySize) {
    if (session_->now() >= session_->expiresAt())
        return HTTPResponse::text(410, QStringLiteral("会话已结束，请在 Mac 上重新打开传输窗口。"));

    const QStringList segments = path.split(u'/', Qt::SkipEmptyParts);
    if (segments.size() < 2 || segments[0] != QLatin1String("t") ||
        !TransferSession::tokenMatches(segments[1], session_->token()))
        return notFound();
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
        return routed;
    }
    return notFound();
}

std::optional<HTTPResponse> TransferRouter::screen(const HTTPRequestHead& head) {
    auto routed = route(head.method, head.path, head.headers, head.contentLength);
    if (auto* answer = std::get_if<HTTPResponse>(&routed)) return std::move(*answer);
    return std::nullopt;
}

HTTPResponse TransferRouter::handle(const HTTPRequest& request) {
    auto routed = route(request.method, request.path, request.headers, request.body.size());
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
    const qint64 revision = session_->revision();

    QJsonObject document;
    document.insert(QStringLiteral("rev"), revision);
    document.insert(QStringLiteral("expiresAt"), session_->expiresAt().toSecsSinceEpoch());
    document.insert(QStringLiteral("host"), hostName_);
    // Lets the page refuse a file that is too large before sending any of it.
    document.insert(QStringLiteral("maxFileBytes"), maxFileBytes_);
    QJsonArray peers;
    for (const TransferPeer& peer : session_->onlinePeers()) {
        peers.append(QJsonObject{{QStringLiteral("id"), peer.id},
                                 {QStringLiteral("name"), peer.name},
                                 {QStringLiteral("kind"), TransferPeer::kindText(peer.kind)}});
    }
    document.insert(QStringLiteral("peers"), peers);

    const std::optional<qint64> known =
        HTTPParser::parseInteger(request.query.value(QStringLiteral("rev")));
    if (!known || *known != revision) {
        const qint64 have =
            HTTPParser::parseInteger(request.query.value(QStringLiteral("have"))).value_or(0);
        QJsonArray messages;
        for (const TransferMessage& message : session_->messages()) {
            const bool isText = message.payload.isText();
            QJsonObject entry{
                {QStringLiteral("id"), messageID(message.id)},
                {QStringLiteral("seq"), message.seq},
                {QStringLiteral("kind"), isText ? QStringLiteral("text") : QStringLiteral("file")},
                {QStringLiteral("name"), message.name},
                {QStringLiteral("size"), message.size},
                {QStringLiteral("time"), message.date.toMSecsSinceEpoch()},
                {QStringLiteral("image"), message.isImage()},
                {QStringLiteral("from"),
                 message.sender.isMac() ? QStringLiteral("mac") : message.sender.peerID},
                {QStringLiteral("fromName"),
                 message.sender.isMac() ? hostName_ : message.sender.peerName},
            };
            if (isText && message.seq > have)
                entry.insert(QStringLiteral("text"), message.payload.text);
            messages.append(entry);
        }
        document.insert(QStringLiteral("messages"), messages);
    }

    HTTPResponse response;
    response.body = QJsonDocument(document).toJson(QJsonDocument::Compact);
    if (response.body.isEmpty()) return HTTPResponse::text(503, QStringLiteral("状态不可用"));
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
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || info.size() > maxServedFileBytes) return unreadable;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return unreadable;
    HTTPResponse response;
    // One byte more than allowed tells a file that grew since it was measured.
    response.body = file.read(maxServedFileBytes + 1);
    if (file.error() != QFileDevice::NoError || response.body.size() > maxServedFileBytes)
        return unreadable;

    response.status = 200;
    if (isInline && message->isImage()) {
        response.headers.insert(QStringLiteral("Content-Type"), imageMIMEType(info.suffix()));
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
    changed();
    return HTTPResponse::text(200, QStringLiteral("ok"));
}

HTTPResponse TransferRouter::receiveFile(const HTTPRequest& request, const TransferPeer& peer) {
    if (request.body.isEmpty()) return HTTPResponse::text(400, QStringLiteral("文件为空"));

    const QString suggested = request.query.value(QStringLiteral("name"), QStringLiteral("文件"));
    const QString path = storeReceivedFile(*session_, suggested, request.body);
    if (path.isEmpty()) return HTTPResponse::text(503, QStringLiteral("无法保存文件"));

    markQuarantined(path, originOf(request));
    session_->post(TransferMessage::Payload::fromFile(path),
                   TransferMessage::Sender::peer(peer.id, peer.name));
    changed();
    return HTTPResponse::text(200, QStringLiteral("ok"));
}

void TransferRouter::markQuarantined(const QString& path, const QString& origin) {
    // Browsers record where a download came from in this attribute; file managers show it
    // and desktop safeguards read it. Without a usable Host the value still names us.
    const QByteArray value =
        origin.isEmpty() ? QByteArrayLiteral("tessarin:transfer") : origin.toUtf8();
    ::setxattr(QFile::encodeName(path).constData(), originAttribute, value.constData(),
               size_t(value.size()), 0);
}

void TransferRouter::changed() {
    if (onChange) onChange();
}

} // namespace tessarin
