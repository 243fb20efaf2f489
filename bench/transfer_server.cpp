// Without arguments: micro-benchmarks of the request path of a state poll (head parsing and
// the router's answer). With --serve: a transfer server with its router on a fresh session on
// this machine, for bench/transfer_server.sh to load from outside; it prints its URL and the
// query of an up-to-date poll, then serves until it is terminated or its parent ends.
#include "support/BenchMain.h"
#include "transfer/HTTPMessage.h"
#include "transfer/TransferRouter.h"
#include "transfer/TransferServer.h"
#include "transfer/TransferSession.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/prctl.h>

using namespace tessarin;

namespace {

constexpr qint64 maxFileBytes = 200LL * 1024 * 1024;

const QByteArray pollHead = "GET /t/TOKEN/state?rev=3&have=3 HTTP/1.1\r\n"
                            "Host: 127.0.0.1:41234\r\n"
                            "User-Agent: Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)\r\n"
                            "Accept: */*\r\n"
                            "X-Tessarin-Device: 0123456789abcdef01234567\r\n"
                            "X-Tessarin-Name: iPhone\r\n"
                            "X-Tessarin-Kind: phone\r\n"
                            "Connection: keep-alive\r\n\r\n";

std::shared_ptr<TransferSession> benchSession() {
    auto session =
        std::make_shared<TransferSession>(TransferSession::makeToken(), std::chrono::hours(1));
    for (const char* text : {"第一条消息", "second message", "third one"})
        session->post(TransferMessage::Payload::fromText(QString::fromUtf8(text)),
                      TransferMessage::Sender::mac());
    return session;
}

void BM_ParseStatePollHead(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(HTTPParser::parseHead(pollHead, maxFileBytes));
}
BENCHMARK(BM_ParseStatePollHead);

void BM_UpToDateStatePoll(benchmark::State& state) {
    auto session = benchSession();
    TransferRouter router(session, maxFileBytes, QStringLiteral("Bench"));
    QByteArray head = pollHead;
    head.replace("TOKEN", session->token().toLatin1());
    const HeadParseResult parsed = HTTPParser::parseHead(head, maxFileBytes);
    const HTTPRequest request(parsed.head(), {});
    for (auto _ : state) {
        const HTTPResponse response = router.handle(request);
        benchmark::DoNotOptimize(response.headerData());
    }
}
BENCHMARK(BM_UpToDateStatePoll);

// A device posting a text of 512 KiB that JSON writes six bytes a character, then another
// device's poll that carries it once: the server thread's work for one text of a flood.
void BM_FloodTextPostAndPoll(benchmark::State& state) {
    auto session = benchSession();
    TransferRouter router(session, maxFileBytes, QStringLiteral("Bench"));
    QByteArray head = "POST /t/TOKEN/text HTTP/1.1\r\nX-Tessarin-Device: bench-flooder-01\r\n"
                      "Content-Length: 524288\r\n\r\n";
    head.replace("TOKEN", session->token().toLatin1());
    const HTTPRequest post(HTTPParser::parseHead(head, maxFileBytes).head(),
                           QByteArray(524288, '\x01'));
    QByteArray pollHeadFor = pollHead;
    pollHeadFor.replace("TOKEN", session->token().toLatin1());
    HTTPRequest poll(HTTPParser::parseHead(pollHeadFor, maxFileBytes).head(), {});
    for (auto _ : state) {
        benchmark::DoNotOptimize(router.handle(post));
        poll.query.insert(QStringLiteral("rev"), QStringLiteral("-1"));
        poll.query.insert(QStringLiteral("have"),
                          QString::number(session->snapshot().messages.last().seq - 1));
        benchmark::DoNotOptimize(router.handle(poll).bodyLength());
    }
}
BENCHMARK(BM_FloodTextPostAndPoll)->Unit(benchmark::kMillisecond);

int serve(int argc, char** argv) {
    // Never outlives the script that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    QCoreApplication app(argc, argv);
    auto session = benchSession();
    auto router = std::make_shared<TransferRouter>(session, maxFileBytes, QStringLiteral("Bench"));
    TransferServer server(maxFileBytes + 1024 * 1024,
                          [router](const HTTPRequest& request) { return router->handle(request); });
    server.setHeadCheck([router](const HTTPRequestHead& head) { return router->intake(head); });
    server.setTrustCheck(
        [router](const HTTPRequestHead& head) { return router->presentsToken(head); });
    session->setChangeObserver(server.waker());
    try {
        server.start();
    } catch (const ServerError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::printf("http://127.0.0.1:%u/t/%s\n", unsigned(server.port()),
                session->token().toLatin1().constData());
    std::printf("rev=%lld&have=3\n", static_cast<long long>(session->revision()));
    std::fflush(stdout);
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) return serve(argc, argv);
    return bench::runBenchmarks(argc, argv, bench::Application::none);
}
