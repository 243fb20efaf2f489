// Whole requests through the transfer router on a temporary session: the head is parsed as
// the server would, "/t/~" in the target stands for the session's token so that the fuzzer
// reaches every route, and what follows the head is the body.
#include "transfer/HTTPMessage.h"
#include "transfer/TransferRouter.h"
#include "transfer/TransferSession.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace tessarin;

namespace {

constexpr qint64 maxFileBytes = 4096;
const QString token = QStringLiteral("fuzzfuzzfuzzfuzzfuzzfuzzfuzzfuzzfuzzfuzzfuz");

QTemporaryDir* home = nullptr;
std::shared_ptr<TransferSession> session;
std::unique_ptr<TransferRouter> router;
qint64 clockMillis = 1'800'000'000'000;
int runs = 0;

void freshSession() {
    router.reset();
    session.reset();
    QDir(TransferSession::defaultReceivedDirectory()).removeRecursively();
    session = std::make_shared<TransferSession>(token, std::chrono::seconds(3600), [] {
        return QDateTime::fromMSecsSinceEpoch(clockMillis, Qt::UTC);
    });
    router = std::make_unique<TransferRouter>(session, maxFileBytes, QStringLiteral("Fuzz"));
    router->onChange = [] {};
    // One message of each kind, so that downloads have something to find.
    session->post(TransferMessage::Payload::fromText(QStringLiteral("hello")),
                  TransferMessage::Sender::mac());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Received files go below a temporary HOME, never into the user's Downloads.
    home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/tessarin-fuzz-XXXXXX"));
    qputenv("HOME", home->path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home->path() + QStringLiteral("/.config")).toUtf8());
    freshSession();
    std::atexit([] {
        router.reset();
        session.reset();
        delete home;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Keep the received folder and the peer list small over long runs.
    if (++runs % 2000 == 0) freshSession();
    // Time moves a little with every request, sometimes past the online window.
    clockMillis += size % 4 == 0 ? 11'000 : 7;

    QByteArray buffer(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype target = buffer.indexOf(" /t/~");
    if (target >= 0 && target < buffer.indexOf("\r\n\r\n"))
        buffer.replace(target + 4, 1, token.toLatin1());

    const HeadParseResult parsed = HTTPParser::parseHead(buffer, 1 << 20);
    if (!parsed.isHead()) return 0;
    QByteArray body = buffer.mid(parsed.bodyOffset(), qsizetype(parsed.head().contentLength));
    const HTTPResponse response = router->handle(HTTPRequest(parsed.head(), body));
    if (response.status < 200 || response.status > 599) std::abort();
    const QByteArray head = response.headerData();
    if (!head.startsWith("HTTP/1.1 ")) std::abort();
    // Nothing a peer sends may break a response header line.
    for (auto it = response.headers.cbegin(); it != response.headers.cend(); ++it) {
        if (it.key().contains(u'\r') || it.key().contains(u'\n') || it.value().contains(u'\r') ||
            it.value().contains(u'\n'))
            std::abort();
    }
    return 0;
}
