#pragma once

#include "transfer/HTTPMessage.h"
#include "transfer/ReceivedFile.h"
#include "transfer/StateDocument.h"
#include "transfer/TransferPeer.h"
#include "transfer/TransferServer.h"
#include "transfer/TransferSession.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace tessarin {

// The HTTP API of one transfer session: the page, the polled state document, downloads of
// messages and uploads of texts and files. Runs on the server thread, one request at a time;
// the session's lock guards what it shares with the controller.
class TransferRouter {
public:
    static constexpr qint64 maxTextBytes = 524288;
    static constexpr qint64 maxServedFileBytes = 209715200;
    static constexpr int maxPeerNameCharacters = 24;
    // The extended attribute that marks a received file as coming from elsewhere.
    static constexpr const char* originAttribute = "user.xdg.origin.url";
    // Free space an upload must leave on the received folder's volume, so that a device
    // cannot fill the disk this computer's own files are written to.
    static constexpr qint64 defaultFreeSpaceMargin = 64LL * 1024 * 1024;
    // A state request that asks to wait ("wait=1") and is up to date is answered when
    // something changes, or after this long with the same up-to-date document. A device counts
    // as seen when it asks, so this stays well inside the online window: a page that is there
    // asks again in time, one that left drops out of the list when its window has passed.
    static constexpr std::chrono::milliseconds longPollHold{6'000};
    // How often a waiting request looks at presence.
    static constexpr std::chrono::milliseconds longPollRecheck{3'000};

    TransferRouter(std::shared_ptr<TransferSession> session, qint64 maxFileBytes, QString hostName,
                   qint64 freeSpaceMargin = defaultFreeSpaceMargin);

    // Called on the server thread after every change the computer's window should show (a
    // device new, renamed or back; a text or file received; a file coming in, by percents). Set it
    // before the server runs; the receiver hands the work to its own thread.
    std::function<void()> onChange;
    // The bytes an unprivileged user may still write on the received folder's volume.
    std::function<std::optional<qint64>(const QString& folder)> freeSpace =
        &ReceivedFile::freeSpace;

    HTTPResponse handle(const HTTPRequest& request);
    // The answer a request gets whatever its body holds, when its head alone decides it
    // (expired session, wrong token, no device, unknown route, over a limit); none when the
    // body is needed. Lets the server refuse a large body before reading a byte of it.
    std::optional<HTTPResponse> screen(const HTTPRequestHead& head);
    // The server's head check: a refusal as screen() gives it, a file upload streamed to disk
    // as it arrives, other bodies in memory (texts, within their limit) or dropped unread
    // (requests that do not use theirs).
    HeadDecision intake(const HTTPRequestHead& head);
    // Whether a request names this session's token: the server's trust check.
    bool presentsToken(const HTTPRequestHead& head) const;
    // Bytes that uploads admitted and still running will write.
    qint64 reservedBytes() const { return reservedBytes_; }

    // Where this session is reached ("http://host:port/"), recorded on received files.
    // Set once the server listens; until then files record only that they came from here.
    void setOrigin(const QString& origin);
    QString origin() const;

    const std::shared_ptr<TransferSession>& session() const { return session_; }
    qint64 maxFileBytes() const { return maxFileBytes_; }
    const QString& hostName() const { return hostName_; }

    // 8 to 64 characters, each an ASCII letter or digit, "-" or "_".
    static bool isValidPeerID(const QString& id);
    // By extension, case-insensitive; "application/octet-stream" for anything not an image.
    static QString imageMIMEType(const QString& extension);
    // Marks a received file with the origin attribute; a file system without extended
    // attributes is ignored.
    static void markQuarantined(const QString& path, const QString& origin);
    // The value of a Content-Disposition attachment for a file name.
    static QString attachmentDisposition(const QString& name);

private:
    struct Routed {
        QStringList route; // the segments after the token
        std::optional<TransferPeer> peer;
    };
    // The steps every request goes through before its body matters.
    std::variant<HTTPResponse, Routed> route(const QString& method, const QString& path,
                                             const QMap<QString, QString>& query,
                                             const QMap<QString, QString>& headers,
                                             qint64 bodySize);
    std::optional<TransferPeer> identifyPeer(const QMap<QString, QString>& headers);
    HTTPResponse stateResponse(const HTTPRequest& request);
    // The state document for a poller that has `known` and the texts up to `have`.
    HTTPResponse stateAnswer(std::optional<qint64> known, qint64 have);
    QStringList onlinePeerIDs() const;
    bool hasExpired() const;
    HTTPResponse itemResponse(const QStringList& route, bool isInline);
    HTTPResponse receiveText(const QByteArray& body, const TransferPeer& peer);
    HTTPResponse receiveFile(const HTTPRequest& request, const TransferPeer& peer);
    // Moves a complete upload under a free name and posts it.
    HTTPResponse keepFile(ReceivedFile& file, const QString& suggestedName,
                          const TransferPeer& peer);
    void changed();

    class FileUpload;

    const std::shared_ptr<TransferSession> session_;
    const qint64 maxFileBytes_;
    const QString hostName_;
    const qint64 freeSpaceMargin_;
    // Server thread only, like everything below.
    StateDocument state_;
    qint64 reservedBytes_ = 0;
    mutable std::mutex originLock_;
    QString origin_;
};

} // namespace tessarin
