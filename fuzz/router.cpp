// Whole requests through the transfer router on a temporary session: the head is parsed as
// the server would, "/t/~" in the target stands for the session's token so that the fuzzer
// reaches every route, and what follows the head is the body. An input may hold up to eight
// requests separated by the byte 0x1E, served in order by one fresh session, so that every input
// replays alone. Every other request takes the path of a body still to come: the router's
// intake decides, and a streamed body is fed in pieces whose sizes the body's own bytes pick;
// a body shorter than announced is a peer that left half-way. No temporary upload file may
// outlive its request.
#include "transfer/HTTPMessage.h"
#include "transfer/TransferRouter.h"
#include "transfer/TransferSession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace tessarin;

namespace {

constexpr qint64 maxFileBytes = 4096;
const QString token = QStringLiteral("fuzzfuzzfuzzfuzzfuzzfuzzfuzzfuzzfuzzfuzzfuz");

QTemporaryDir* home = nullptr;
qint64 clockMillis = 0;

void checkResponse(const HTTPResponse& response) {
    if (response.status < 200 || response.status > 599) std::abort();
    if (!response.headerData().startsWith("HTTP/1.1 ")) std::abort();
    // Nothing a peer sends may break a response header line.
    for (auto it = response.headers.cbegin(); it != response.headers.cend(); ++it) {
        if (it.key().contains(u'\r') || it.key().contains(u'\n') || it.value().contains(u'\r') ||
            it.value().contains(u'\n'))
            std::abort();
    }
}

// The way the server feeds a body that is still to come.
void streamOne(TransferRouter& router, const HTTPRequestHead& head, const QByteArray& body) {
    HeadDecision decision = router.intake(head);
    if (decision.answer) {
        checkResponse(*decision.answer);
        return;
    }
    if (!decision.sink) {
        // Held in memory, as the server does for texts.
        if (body.size() == head.contentLength)
            checkResponse(router.handle(HTTPRequest(head, body)));
        return;
    }
    qsizetype at = 0;
    while (at < body.size()) {
        const qsizetype piece = std::min<qsizetype>(1 + uchar(body[at]) % 97, body.size() - at);
        if (std::optional<HTTPResponse> refusal =
                decision.sink->write(QByteArrayView(body).sliced(at, piece))) {
            checkResponse(*refusal);
            return;
        }
        at += piece;
    }
    if (body.size() == head.contentLength)
        checkResponse(decision.sink->finish(HTTPRequest(head, QByteArray())));
}

bool temporaryFilesLeft(const TransferSession& session) {
    return !QDir(session.receivedDirectory())
                .entryList({QStringLiteral(".tessarin-upload-*")}, QDir::Files | QDir::Hidden)
                .isEmpty();
}

void serveOne(TransferRouter& router, QByteArray buffer, bool streamed) {
    const qsizetype target = buffer.indexOf(" /t/~");
    if (target >= 0 && target < buffer.indexOf("\r\n\r\n"))
        buffer.replace(target + 4, 1, token.toLatin1());

    const HeadParseResult parsed = HTTPParser::parseHead(buffer, 1 << 20);
    if (!parsed.isHead()) return;
    const QByteArray body = buffer.mid(parsed.bodyOffset(), qsizetype(parsed.head().contentLength));
    if (streamed)
        streamOne(router, parsed.head(), body);
    else
        checkResponse(router.handle(HTTPRequest(parsed.head(), body)));
    if (temporaryFilesLeft(*router.session())) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Received files go below a temporary HOME, never into the user's Downloads.
    home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/tessarin-fuzz-XXXXXX"));
    qputenv("HOME", home->path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home->path() + QStringLiteral("/.config")).toUtf8());
    QFile shared(home->filePath(QStringLiteral("shared.png")));
    if (shared.open(QIODevice::WriteOnly)) shared.write("\x89PNG\r\n\x1a\n");
    std::atexit([] { delete home; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    clockMillis = 1'800'000'000'000;
    auto session = std::make_shared<TransferSession>(token, std::chrono::seconds(3600), [] {
        return QDateTime::fromMSecsSinceEpoch(clockMillis, Qt::UTC);
    });
    TransferRouter router(session, maxFileBytes, QStringLiteral("Fuzz"));
    router.onChange = [] {};
    // One message of each kind, so that downloads have something to find.
    session->post(TransferMessage::Payload::fromText(QStringLiteral("hello")),
                  TransferMessage::Sender::mac());
    session->post(TransferMessage::Payload::fromFile(home->filePath(QStringLiteral("shared.png"))),
                  TransferMessage::Sender::mac());

    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QByteArray> requests = input.split('\x1e');
    for (qsizetype i = 0; i < requests.size() && i < 8; ++i) {
        serveOne(router, requests[i], i % 2 == 1);
        // Sometimes past the online window of the devices seen so far.
        clockMillis += requests[i].size() % 4 == 0 ? 11'000 : 7;
    }
    QDir(session->receivedDirectory()).removeRecursively();
    return 0;
}
