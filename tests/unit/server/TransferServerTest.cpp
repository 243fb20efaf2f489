/*
 * Drives TransferServer end to end over real loopback TCP sockets. Each test builds a server
 * around a handler, usually the Recorder that echoes method, path and body, and starts it on a
 * port the system picks. It then talks to the server through LoopbackClient and compares the raw
 * bytes with answers built by the same HTTPResponse serialisation. Connection counts change apart
 * from the test's own calls, so the tests poll them with waitUntil instead of reading them once.
 * Data shared with the handler, sinks and callbacks is kept behind a mutex or an atomic.
 */
#include "transfer/TransferServer.h"

#include "support/LoopbackClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using tessarin::HTTPRequest;
using tessarin::HTTPResponse;
using tessarin::ServerError;
using tessarin::TransferServer;

namespace {

using Client = tessarin::test::LoopbackClient;

// Answers with what it saw, so tests can check what reached the handler.
struct Recorder {
    // Guards requests: the handler is called on the server side while the test reads count(), so
    // each push and each size read takes this lock.
    std::mutex lock;
    std::vector<HTTPRequest> requests;

    // The lambda captures this, so the Recorder must outlive every server using its handler; each
    // test declares the Recorder before the server so it is destroyed after it.
    TransferServer::Handler handler() {
        return [this](const HTTPRequest& request) {
            std::lock_guard guard(lock);
            requests.push_back(request);
            // The answer body is method, space, path, space and the body decoded as UTF-8. The
            // query is not part of path, so "POST /up?a=1" with body "hello" yields "POST /up
            // hello", and a GET with no body leaves a trailing space, as in "GET /first ".
            return HTTPResponse::text(200, request.method + u' ' + request.path + u' ' +
                                               QString::fromUtf8(request.body));
        };
    }
    size_t count() {
        std::lock_guard guard(lock);
        return requests.size();
    }
};

// Polls every 2 ms until the limit runs out, then checks once more after the deadline. A condition
// that turns true just at the end still counts; false comes back only if that last check fails
// too.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return condition();
}

// Expected wire bytes are header then body from the same HTTPResponse::text, so tests never
// hard-code header lines.
QByteArray plainAnswer(int status, const QString& text) {
    const HTTPResponse response = HTTPResponse::text(status, text);
    return response.headerData() + response.body;
}

// A null check falls back to isLocalNetworkAddress, which accepts the loopback sources every test
// client uses; the body limit defaults to 1000 bytes.
std::unique_ptr<TransferServer> startedServer(Recorder& recorder, qint64 bodyLimit = 1000,
                                              TransferServer::StallLimit stallLimit = {},
                                              TransferServer::PeerCheck check = nullptr) {
    auto server = std::make_unique<TransferServer>(
        bodyLimit, recorder.handler(), stallLimit,
        check ? check : TransferServer::PeerCheck(&TransferServer::isLocalNetworkAddress));
    server->start();
    return server;
}

} // namespace

// The port reads 0 until start binds the listener; after that the system-chosen port is nonzero
// and nothing is connected yet.
TEST(TransferServer, StartsOnASystemPort) {
    Recorder recorder;
    TransferServer server(10, recorder.handler());
    EXPECT_EQ(server.port(), 0);
    server.start();
    EXPECT_NE(server.port(), 0);
    EXPECT_EQ(server.activeConnections(), 0);
}

TEST(TransferServer, HeadAndBodyInOneWriteExtraBytesIgnored) {
    Recorder recorder;
    auto server = startedServer(recorder);
    Client client(server->port());
    ASSERT_TRUE(client.connected());
    // The client keeps its side open: the answer must come without waiting for more bytes.
    client.send("POST /up?a=1 HTTP/1.1\r\nContent-Length: 5\r\n\r\nhelloGET / HTTP/1.1\r\n\r\n");
    // The trailing "GET / ..." lies past the 5 bytes named by Content-Length, so it must be
    // neither answered nor parsed as a second request; the server answers once and closes.
    bool closed = false;
    EXPECT_EQ(client.readAll(&closed), plainAnswer(200, "POST /up hello"));
    EXPECT_TRUE(closed);
    ASSERT_EQ(recorder.count(), 1u);
    EXPECT_EQ(recorder.requests[0].query.value("a"), "1");
    EXPECT_EQ(recorder.requests[0].body, "hello");
    // The server-side close can lag behind the client seeing end of stream, hence the wait rather
    // than a direct check.
    EXPECT_TRUE(waitUntil([&] { return server->activeConnections() == 0; }));
}

TEST(TransferServer, SlowClientByteByByte) {
    Recorder recorder;
    auto server = startedServer(recorder);
    Client client(server->port());
    const QByteArray request = "POST /slow HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc";
    // A 1 ms pause after each byte makes the head arrive across many reads, so parsing has to
    // resume from partial lines.
    for (char c : request) {
        client.send(QByteArray(1, c));
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(client.readAll(), plainAnswer(200, "POST /slow abc"));
}

TEST(TransferServer, ContinueIsSentToClientsThatAwaitIt) {
    Recorder recorder;
    auto server = startedServer(recorder);
    Client client(server->port());
    client.send("POST /up HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
    const QByteArray interim = "HTTP/1.1 100 Continue\r\n\r\n";
    // Reads exactly the size of the interim answer before sending the body, so the final answer is
    // not mixed into it.
    EXPECT_EQ(client.read(interim.size()), interim);
    client.send("data");
    EXPECT_EQ(client.readAll(), plainAnswer(200, "POST /up data"));
}

TEST(TransferServer, HeadCheckRefusesBodiesUnread) {
    Recorder recorder;
    TransferServer server(1000, recorder.handler());
    std::atomic<int> asked{0};
    // The check sees only the head. Returning a response refuses the request without reading its
    // body; nullopt lets it go on to the handler.
    server.setHeadCheck([&](const tessarin::HTTPRequestHead& head) -> std::optional<HTTPResponse> {
        ++asked;
        if (head.path == "/refused") return HTTPResponse::text(403, "no");
        return std::nullopt;
    });
    server.start();
    {
        Client client(server.port());
        // Only the head of a 900-byte body is ever sent, so the 403 must come from the check and
        // not after a body read.
        client.send("POST /refused HTTP/1.1\r\nContent-Length: 900\r\n\r\n");
        EXPECT_EQ(client.readAll(), plainAnswer(403, "no"));
    }
    {
        Client client(server.port());
        client.send("POST /allowed HTTP/1.1\r\nContent-Length: 4\r\n\r\n");
        // The pause makes the head arrive alone, so the server has to ask the check before any
        // body byte arrives.
        std::this_thread::sleep_for(20ms);
        client.send("body");
        EXPECT_EQ(client.readAll(), plainAnswer(200, "POST /allowed body"));
    }
    {
        // A body that came with its head needs no asking.
        Client client(server.port());
        client.send("POST /refused HTTP/1.1\r\nContent-Length: 2\r\n\r\nok");
        EXPECT_EQ(client.readAll(), plainAnswer(200, "POST /refused ok"));
    }
    // Two askings: the refused and the allowed requests. The third request brought its body with
    // its head and was not asked, even on the refused path; the recorder saw the allowed and the
    // third.
    EXPECT_EQ(asked.load(), 2);
    EXPECT_EQ(recorder.count(), 2u);
}

TEST(TransferServer, LargeBodyArrivesWhole) {
    Recorder recorder;
    auto server = startedServer(recorder, 3'000'000);
    Client client(server->port());
    // A letter every 4099 bytes marks positions, e.g. index 4099 gets 'a'+17 = 'r', so a lost,
    // doubled or shifted segment changes the compared body.
    QByteArray body(3'000'000, 'x');
    for (qsizetype i = 0; i < body.size(); i += 4099)
        body[i] = char('a' + i % 26);
    // Sending 3 MB from its own thread lets the test read the answer at the same time, so neither
    // side blocks on full socket buffers.
    std::thread writer(
        [&] { client.send("POST /big HTTP/1.1\r\nContent-Length: 3000000\r\n\r\n" + body); });
    const QByteArray answer = client.readAll();
    writer.join();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n"));
    ASSERT_EQ(recorder.count(), 1u);
    EXPECT_EQ(recorder.requests[0].body, body);
}

TEST(TransferServer, BadHeadsGetTheParserStatus) {
    Recorder recorder;
    auto server = startedServer(recorder, 100);
    // With a limit of 100: 101 bytes gives 413 before any body; chunked framing gives 415; a
    // request line without a version gives 400; 40000 bytes of head with no blank line gives 400.
    const std::pair<QByteArray, QByteArray> cases[] = {
        // Over the body limit: answered at once, no body byte is ever sent.
        {"POST /up HTTP/1.1\r\nContent-Length: 101\r\n\r\n", plainAnswer(413, "Payload Too Large")},
        {"POST /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
         plainAnswer(415, "Unsupported Media Type")},
        {"GET /\r\n\r\n", plainAnswer(400, "Bad Request")},
        {"GET / HTTP/1.1\r\n" + QByteArray(40000, 'a'), plainAnswer(400, "Bad Request")},
    };
    for (const auto& [request, answer] : cases) {
        Client client(server->port());
        client.send(request);
        bool closed = false;
        EXPECT_EQ(client.readAll(&closed), answer) << request.left(60).toStdString();
        EXPECT_TRUE(closed);
    }
    // None of the bad heads reaches the handler.
    EXPECT_EQ(recorder.count(), 0u);
}

TEST(TransferServer, RefusedUploadStillReadsItsAnswer) {
    Recorder recorder;
    auto server = startedServer(recorder, 100);
    Client client(server->port());
    // The client does not wait for an interim answer: body bytes are on the way when the
    // refusal goes out; the server drains them rather than reading them as a request.
    std::thread writer([&] {
        client.send("POST /up HTTP/1.1\r\nContent-Length: 400000\r\n\r\n" +
                    QByteArray(400000, 'b'));
    });
    bool closed = false;
    EXPECT_EQ(client.readAll(&closed), plainAnswer(413, "Payload Too Large"));
    EXPECT_TRUE(closed);
    writer.join();
    EXPECT_EQ(recorder.count(), 0u);
}

TEST(TransferServer, PeerClosingEarly) {
    Recorder recorder;
    auto server = startedServer(recorder);
    {
        Client client(server->port());
        // The head stops mid-line and the write side is shut, so the server answers 400 to an
        // incomplete head.
        client.send("GET /half HTTP/1.1\r\nHo");
        client.closeWrite();
        EXPECT_EQ(client.readAll(), plainAnswer(400, QStringLiteral("请求无效")));
    }
    {
        Client client(server->port());
        // The head is complete but only 5 of 10 body bytes come before the half-close; the
        // connection is closed with no answer at all.
        client.send("POST /half HTTP/1.1\r\nContent-Length: 10\r\n\r\nabcde");
        client.closeWrite();
        bool closed = false;
        EXPECT_EQ(client.readAll(&closed), QByteArray());
        EXPECT_TRUE(closed);
    }
    EXPECT_EQ(recorder.count(), 0u);
    EXPECT_TRUE(waitUntil([&] { return server->activeConnections() == 0; }));
}

TEST(TransferServer, SeventeenthConnectionRefusedUntilOneFinishes) {
    Recorder recorder;
    auto server = startedServer(recorder);
    // Two devices with their full share each.
    std::vector<std::unique_ptr<Client>> open;
    for (int i = 0; i < TransferServer::maxConnections; ++i)
        open.push_back(std::make_unique<Client>(server->port(), i % 2 ? "127.0.0.2" : nullptr));
    ASSERT_TRUE(waitUntil([&] { return server->activeConnections() == 16; }));

    {
        // A third address finds every slot taken and gets 429 and a close; the count stays at 16,
        // so refused peers hold no slot.
        Client extra(server->port(), "127.0.0.3");
        bool closed = false;
        EXPECT_EQ(extra.readAll(&closed), plainAnswer(429, QStringLiteral("连接过多，请稍后再试")));
        EXPECT_TRUE(closed);
    }
    EXPECT_EQ(server->activeConnections(), 16);

    // Serving one held connection frees its slot; once the count drops to 15, a new peer is
    // accepted and answered.
    open.front()->send("GET /first HTTP/1.1\r\n\r\n");
    EXPECT_EQ(open.front()->readAll(), plainAnswer(200, "GET /first "));
    open.erase(open.begin());
    EXPECT_TRUE(waitUntil([&] { return server->activeConnections() == 15; }));

    Client next(server->port(), "127.0.0.3");
    next.send("GET /next HTTP/1.1\r\n\r\n");
    EXPECT_EQ(next.readAll(), plainAnswer(200, "GET /next "));
}

TEST(TransferServer, OneDeviceCannotLockOthersOut) {
    Recorder recorder;
    auto server = startedServer(recorder);
    std::vector<std::unique_ptr<Client>> idle;
    // All sixteen come from one address; the last is refused, and the slots in use equal
    // maxConnectionsPerPeer, not maxConnections.
    for (int i = 0; i < TransferServer::maxConnections; ++i)
        idle.push_back(std::make_unique<Client>(server->port()));
    // Past its share the same address is refused, and the slots it holds stay few.
    EXPECT_EQ(idle.back()->readAll(), plainAnswer(429, QStringLiteral("连接过多，请稍后再试")));
    EXPECT_EQ(server->activeConnections(), TransferServer::maxConnectionsPerPeer);

    // A second address still gets a slot, so one peer filling its share cannot lock out others.
    Client phone(server->port(), "127.0.0.2");
    phone.send("GET /poll HTTP/1.1\r\n\r\n");
    EXPECT_EQ(phone.readAll(), plainAnswer(200, "GET /poll "));
}

// Descriptors of this process, clients of the test included.
int openDescriptors() {
    // Counts entries of /proc/self/fd, which holds both the test's client sockets and the server's
    // sockets in this one process.
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::NoDotAndDotDot | QDir::System)
                   .size());
}

TEST(TransferServer, IdleFloodStaysUnderTheSocketCap) {
    Recorder recorder;
    auto server = startedServer(recorder);
    const int before = openDescriptors();
    // 300 idle connections from one address go far past the per-peer share and wait in the listen
    // backlog or get refused.
    constexpr int flood = 300;
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < flood; ++i) {
        idle.push_back(std::make_unique<Client>(server->port()));
        ASSERT_TRUE(idle.back()->connected());
    }
    // Every connection has been taken from the backlog once one behind them is answered.
    Client phone(server->port(), "127.0.0.2");
    phone.send("GET /poll HTTP/1.1\r\n\r\n");
    EXPECT_EQ(phone.readAll(), plainAnswer(200, "GET /poll "));
    // Descriptor growth minus the 300 flood clients and the one phone leaves the server-side
    // sockets still open, which must stay within maxSockets.
    EXPECT_LE(openDescriptors() - before - flood - 1, TransferServer::maxSockets);
}

// Connections from `addresses` loopback addresses that never show the token: each sends part
// of a head and is opened again as soon as the server closes it.
class Flood {
public:
    Flood(quint16 port, int addresses, int perAddress) {
        for (int a = 0; a < addresses; ++a)
            for (int k = 0; k < perAddress; ++k)
                sources_.push_back("127.0.1." + QByteArray::number(a + 1));
        thread_ = std::thread([this, port] { run(port); });
    }
    // run checks stop_ after each poll of at most 5 ms, so the join returns soon.
    ~Flood() {
        stop_ = true;
        thread_.join();
    }
    int reopened() const { return reopened_.load(); }

private:
    // Makes one flood connection: a 1 s send timeout, a bind to the given loopback source with
    // port 0 for an ephemeral port, then a connect to the server. A successful connect is followed
    // by the first 24 bytes of a head that never ends. The socket turns nonblocking so run's recv
    // calls do not wait, and the descriptor comes back whether or not connect succeeded.
    static int open(quint16 port, const QByteArray& source) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval timeout{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.constData(), &local.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            ::send(fd, "GET / HTTP/1.1\r\nX-Slow: ", 24, MSG_NOSIGNAL | MSG_DONTWAIT);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        return fd;
    }
    void run(quint16 port) {
        // fds[i] stays paired with sources_[i], so a reopened connection keeps its source address.
        std::vector<pollfd> fds;
        for (const QByteArray& source : sources_)
            fds.push_back({open(port, source), POLLIN, 0});
        while (!stop_) {
            ::poll(fds.data(), fds.size(), 5);
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                char buffer[4096];
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                // Data or EAGAIN means the connection is still open and it is kept. A return of 0
                // means the server closed it, and any other error is handled the same way: the
                // socket is closed, opened again from the same source and counted.
                if (n > 0 || (n < 0 && errno == EAGAIN)) continue;
                ::close(fds[i].fd);
                fds[i].fd = open(port, sources_[i]);
                ++reopened_;
            }
        }
        for (const pollfd& p : fds)
            ::close(p.fd);
    }

    std::vector<QByteArray> sources_;
    std::atomic<bool> stop_{false};
    std::atomic<int> reopened_{0};
    std::thread thread_;
};

TEST(TransferServer, TokenHoldersAreServedThroughAFloodFromManyAddresses) {
    const struct {
        int addresses;
        int perAddress;
    } floods[] = {{2, 48}, {32, 4}};
    for (const auto& f : floods) {
        SCOPED_TRACE(f.addresses);
        Recorder recorder;
        TransferServer server(4'000'000, recorder.handler());
        // Only heads whose path starts with /t/secret/ pass the trust check; the flood's bare "GET
        // /" heads never do.
        server.setTrustCheck([](const tessarin::HTTPRequestHead& head) {
            return head.path.startsWith(QLatin1String("/t/secret/"));
        });
        server.start();
        Flood flood(server.port(), f.addresses, f.perAddress);
        // More than 100 reopenings show the server is already cutting flood connections before the
        // phone starts.
        ASSERT_TRUE(waitUntil([&] { return flood.reopened() > 100; }, 20s));

        const QByteArray upload(2'000'000, 'u');
        for (int round = 0; round < 3; ++round) {
            const struct {
                QByteArray request, answer;
                // A phone busy for a moment sends its head a little after connecting.
                std::chrono::milliseconds late;
            } requests[] = {
                {"GET /t/secret/state HTTP/1.1\r\n\r\n", "GET /t/secret/state ", 0ms},
                {"POST /t/secret/text HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello",
                 "POST /t/secret/text hello", 0ms},
                {"GET /t/secret/state?late HTTP/1.1\r\n\r\n", "GET /t/secret/state ", 100ms},
            };
            for (const auto& [request, answer, late] : requests) {
                Client phone(server.port(), "127.0.0.200");
                // The phone connects first and sends its head only after the pause, while flood
                // connections compete for the slots.
                std::this_thread::sleep_for(late);
                ASSERT_TRUE(phone.send(request));
                EXPECT_EQ(phone.readAll(), plainAnswer(200, QString::fromUtf8(answer)))
                    << round << ' ' << request.left(20).toStdString();
            }
            Client phone(server.port(), "127.0.0.200");
            // The head goes out with the connection, as a browser sends it; the body follows.
            ASSERT_TRUE(
                phone.send("POST /t/secret/file HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n"));
            // The 2 MB body goes from another thread so the answer can be read while it uploads.
            std::thread writer([&] { phone.send(upload); });
            const QByteArray answer = phone.readAll();
            writer.join();
            EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << round;
        }
        // Each flood shape gets a new Recorder: 3 rounds × (3 short requests + 1 upload) = 12
        // handler calls.
        EXPECT_EQ(recorder.count(), 12u);
    }
}

TEST(TransferServer, SilentConnectionsEndAtTheHeadDeadline) {
    Recorder recorder;
    auto server =
        std::make_unique<TransferServer>(1000, recorder.handler(), TransferServer::StallLimit{},
                                         &TransferServer::isLocalNetworkAddress, 300ms);
    server->start();
    Client silent(server->port());
    Client halfHead(server->port());
    halfHead.send("GET / HTTP/1.1\r\nHost:");
    Client slowBody(server->port());
    slowBody.send("POST /slow HTTP/1.1\r\nContent-Length: 4\r\n\r\nab");
    // Three connections: one sends nothing, one part of a head, and one a full head with 2 of 4
    // body bytes.
    ASSERT_TRUE(waitUntil([&] { return server->activeConnections() == 3; }));

    bool closed = false;
    // Both connections without a complete head are closed with no answer once the deadline passes.
    EXPECT_EQ(silent.readAll(&closed), QByteArray());
    EXPECT_TRUE(closed);
    EXPECT_EQ(halfHead.readAll(&closed), QByteArray());
    EXPECT_TRUE(closed);
    // A head delivered in time is not held to that deadline while its body comes.
    EXPECT_TRUE(waitUntil([&] { return server->activeConnections() == 1; }));
    // The remaining body bytes complete the request long after 300 ms, and it is still answered.
    slowBody.send("cd");
    EXPECT_EQ(slowBody.readAll(), plainAnswer(200, "POST /slow abcd"));
}

TEST(TransferServer, SlowTransfersGoOnWhileTheyMoveStalledOnesLoseTheirSlot) {
    // Windows of 400 ms stand for the real 20 s: the throttled upload lasts several of them.
    const TransferServer::StallLimit limit{400ms, 4000};
    Recorder recorder;
    // A 1,000,000-byte body limit leaves room for the 120000-byte throttled upload.
    auto server = startedServer(recorder, 1'000'000, limit);

    Client throttled(server->port());
    const QByteArray piece(4000, 'x');
    constexpr int pieces = 30;
    throttled.send("POST /slow HTTP/1.1\r\nContent-Length: " +
                   QByteArray::number(pieces * piece.size()) + "\r\n\r\n");
    // 4000 bytes every 50 ms is about 32000 bytes per 400 ms window, so each window sees steady
    // progress through the roughly 1.5 s upload.
    for (int i = 0; i < pieces; ++i) {
        ASSERT_TRUE(throttled.send(piece)) << i;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(throttled.readAll(),
              plainAnswer(200, "POST /slow " + QString(piece.repeated(pieces))));

    // A byte now and then keeps no slot: the upload is told why it ended.
    Client trickling(server->port());
    trickling.send("POST /trickle HTTP/1.1\r\nContent-Length: 100000\r\n\r\n");
    std::atomic<bool> answered = false;
    // One byte every 50 ms is about 8 bytes per window. The loop ends after 60 bytes, on a failed
    // send, or once the answer has been read.
    std::thread trickle([&] {
        for (int i = 0; i < 60 && !answered && trickling.send("y"); ++i)
            std::this_thread::sleep_for(50ms);
    });
    bool closed = false;
    // The stalled upload gets 408 and a close rather than a silent drop.
    EXPECT_EQ(trickling.readAll(&closed), plainAnswer(408, "传输超时"));
    answered = true;
    trickle.join();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(waitUntil([&] { return server->activeConnections() == 0; }));
    // Only the throttled upload reached the handler.
    EXPECT_EQ(recorder.count(), 1u);
}

TEST(TransferServer, StopClosesTheListenerButNotAcceptedConnections) {
    Recorder recorder;
    auto server = startedServer(recorder);
    const quint16 port = server->port();
    Client early(port);
    ASSERT_TRUE(waitUntil([&] { return server->activeConnections() == 1; }));

    // After stop the port reads 0 and new connects fail once the listener is gone, which the wait
    // with a fresh Client per try allows for.
    server->stop();
    EXPECT_EQ(server->port(), 0);
    EXPECT_TRUE(waitUntil([&] { return !Client(port).connected(); }));

    // The connection accepted before stop is still served after it.
    early.send("GET /after-stop HTTP/1.1\r\n\r\n");
    EXPECT_EQ(early.readAll(), plainAnswer(200, "GET /after-stop "));
}

TEST(TransferServer, NothingListensOnceDestroyedRightAfterStop) {
    Recorder recorder;
    auto server = startedServer(recorder);
    const quint16 port = server->port();
    Client open(port);
    ASSERT_TRUE(waitUntil([&] { return server->activeConnections() == 1; }));
    server->stop();
    // Destroying right after stop must leave nothing listening: a new connect gets ECONNREFUSED at
    // once.
    server.reset();
    Client late(port);
    EXPECT_FALSE(late.connected());
    EXPECT_EQ(late.connectError(), ECONNREFUSED);
    // The connection accepted before is still served.
    open.send("GET /after HTTP/1.1\r\n\r\n");
    // The accepted connection is still answered after the server object is gone.
    EXPECT_EQ(open.readAll(), plainAnswer(200, "GET /after "));
}

// A file of `size` bytes of a pattern, for downloads.
QString patternFile(const QString& name, qint64 size) {
    const QString path = QDir::temp().filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Writes in 1 MiB blocks; each byte is (offset × 131) >> 5 cut to a char, e.g. offset 1 gives
    // 4. The last block is trimmed to size - done, and the offsets are qint64 so 16 MiB × 131 does
    // not overflow.
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 done = 0; done < size; done += block.size()) {
        char* bytes = block.data(); // raw: a checked index costs far more in the test build
        for (qsizetype i = 0; i < block.size(); ++i)
            bytes[i] = char((done + i) * 131 >> 5);
        file.write(block.constData(), std::min<qint64>(block.size(), size - done));
    }
    return path;
}

HTTPResponse fileAnswer(const QString& path) {
    HTTPResponse response;
    // The open descriptor and the file's size go into a FileBody, so the answer's body is streamed
    // from the file rather than built in memory.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    response.bodyFile = std::make_shared<tessarin::FileBody>(fd, QFileInfo(path).size());
    return response;
}

TEST(TransferServer, DownloadOutlivesTheServerWithoutHoldingUpItsOwner) {
    // 16 << 20 = 16777216 bytes, the Content-Length expected below.
    const QString path = patternFile(QStringLiteral("tessarin-server-download.bin"), 16 << 20);
    QFile source(path);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray expected = source.readAll();
    auto server = std::make_unique<TransferServer>(
        1000, [&](const HTTPRequest&) { return fileAnswer(path); });
    server->start();
    Client client(server->port());
    client.send("GET /file HTTP/1.1\r\n\r\n");
    const QByteArray head = client.readHead();
    EXPECT_TRUE(head.contains("Content-Length: 16777216\r\n")) << head.toStdString();
    // Only 1 MiB is read before stop and reset, leaving most of the file unsent while the client
    // reads nothing.
    QByteArray body = client.read(1 << 20);

    // The client reads nothing while the owner lets go: the server may not wait for it.
    server->stop();
    // reset must return without waiting for the slow client; the transfer carries on after the
    // object is gone.
    server.reset();

    bool closed = false;
    // The rest arrives after reset, then a close, and the whole body must match the file byte for
    // byte.
    body += client.readAll(&closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(body.size(), expected.size());
    EXPECT_TRUE(body == expected);
    QFile::remove(path);
}

TEST(TransferServer, SlowReadersGetTheWholeFileReadersThatStopAreCut) {
    const QString path = patternFile(QStringLiteral("tessarin-server-stall.bin"), 16 << 20);
    auto server = std::make_unique<TransferServer>(
        1000, [&](const HTTPRequest&) { return fileAnswer(path); },
        TransferServer::StallLimit{400ms, 4000});
    server->start();
    {
        Client slow(server->port());
        slow.send("GET /file HTTP/1.1\r\n\r\n");
        slow.readHead();
        qint64 got = 0;
        // 256 KiB every 30 ms is far above the stall threshold, so the slow reader gets all 16
        // MiB.
        for (QByteArray piece; !(piece = slow.read(256 << 10)).isEmpty();) {
            got += piece.size();
            std::this_thread::sleep_for(30ms);
        }
        EXPECT_EQ(got, 16 << 20);
    }
    {
        Client stopped(server->port());
        const int small = 64 << 10;
        ::setsockopt(stopped.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        stopped.send("GET /file HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(waitUntil([&] { return server->activeConnections() == 1; }));
        // The count first shows the stopped reader, then drops to 0 once the stall limit cuts it;
        // what it can still read is less than the file.
        EXPECT_TRUE(waitUntil([&] { return server->activeConnections() == 0; }));
        bool closed = false;
        EXPECT_LT(stopped.readAll(&closed).size(), 16 << 20);
        EXPECT_TRUE(closed);
    }
    QFile::remove(path);
}

// Keeps what arrives, the way the pieces came; tells when it was dropped unfinished.
struct SinkLog {
    // Reached from both the sink on the server side and the test, so every field is read and
    // written under lock.
    std::mutex lock;
    QByteArray body;
    int pieces = 0;
    bool finished = false;
    bool dropped = false;
};

class RecordingSink : public tessarin::BodySink {
public:
    RecordingSink(SinkLog& log, qsizetype refuseAfter) : log_(log), refuseAfter_(refuseAfter) {}
    // A sink destroyed before finish was called marks the log dropped; this is how the tests see
    // an upload cut short.
    ~RecordingSink() override {
        std::lock_guard guard(log_.lock);
        if (!log_.finished) log_.dropped = true;
    }
    // Each call appends one piece and counts it. Once the total passes refuseAfter_, a 507 is
    // returned; that piece is still kept.
    std::optional<HTTPResponse> write(QByteArrayView bytes) override {
        std::lock_guard guard(log_.lock);
        log_.body.append(bytes);
        ++log_.pieces;
        if (log_.body.size() > refuseAfter_) return HTTPResponse::text(507, "full");
        return std::nullopt;
    }
    // The answer carries the path and the total byte count, e.g. "/whole 8000000".
    HTTPResponse finish(const HTTPRequest& request) override {
        std::lock_guard guard(log_.lock);
        log_.finished = true;
        return HTTPResponse::text(200, request.path + u' ' + QString::number(log_.body.size()));
    }

private:
    SinkLog& log_;
    const qsizetype refuseAfter_;
};

TEST(TransferServer, StreamedBodies) {
    Recorder recorder;
    TransferServer server(100'000'000, recorder.handler());
    SinkLog log;
    // The same log serves all three uploads, so each head resets it before a new sink is handed
    // over. Paths other than /small-disk get a limit of 100,000,000 that 8 MB never reaches.
    server.setHeadCheck([&](const tessarin::HTTPRequestHead& head) -> tessarin::HeadDecision {
        std::lock_guard guard(log.lock);
        log.body.clear();
        log.pieces = 0;
        log.finished = log.dropped = false;
        const qsizetype limit = head.path == "/small-disk" ? 1'000'000 : 100'000'000;
        return std::unique_ptr<tessarin::BodySink>(std::make_unique<RecordingSink>(log, limit));
    });
    server.start();
    QByteArray body(8'000'000, Qt::Uninitialized);
    char* bytes = body.data();
    // i × 7 + i / 4096 gives bytes that change with position, so reordered or lost pieces would
    // not compare equal.
    for (qsizetype i = 0; i < body.size(); ++i)
        bytes[i] = char(i * 7 + i / 4096);
    // "%1" is filled with each case's path; QByteArray(head) copies first because replace works in
    // place.
    const QByteArray head = "POST /%1 HTTP/1.1\r\nContent-Length: 8000000\r\n\r\n";
    {
        Client client(server.port());
        std::thread writer([&] { client.send(QByteArray(head).replace("%1", "whole") + body); });
        EXPECT_EQ(client.readAll(), plainAnswer(200, "/whole 8000000"));
        writer.join();
        std::lock_guard guard(log.lock);
        EXPECT_TRUE(log.body == body);
        // More than one piece shows the body went to the sink as it arrived, not in one final
        // call.
        EXPECT_GT(log.pieces, 1);
        EXPECT_FALSE(log.dropped);
    }
    {
        // A sink that cannot take more answers at once; the rest is drained, not kept.
        Client client(server.port());
        std::thread writer(
            [&] { client.send(QByteArray(head).replace("%1", "small-disk") + body); });
        // /small-disk refuses after passing 1,000,000 bytes; the 507 goes out at once and the
        // remaining bytes are read and thrown away.
        EXPECT_EQ(client.readAll(), plainAnswer(507, "full"));
        writer.join();
        std::lock_guard guard(log.lock);
        // The log holds only what came before the refusal; the sink is destroyed without finish,
        // so dropped is set.
        EXPECT_LT(log.body.size(), 2'000'000);
        EXPECT_TRUE(log.dropped);
    }
    {
        // A peer that leaves half-way: the sink is dropped unfinished, nobody is answered.
        Client client(server.port());
        // 3,000,000 of the 8,000,000 promised bytes are sent; the wait makes sure the sink has
        // them all before the half-close.
        client.send(QByteArray(head).replace("%1", "gone") + body.left(3'000'000));
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard guard(log.lock);
            return log.body.size() == 3'000'000;
        }));
        client.closeWrite();
        bool closed = false;
        EXPECT_EQ(client.readAll(&closed), QByteArray());
        EXPECT_TRUE(closed);
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard guard(log.lock);
            return log.dropped;
        }));
    }
    // Bodies given to a sink never go to the handler.
    EXPECT_EQ(recorder.count(), 0u);
}

TEST(TransferServer, PeersOutsideTheLocalNetworkAreClosedUnanswered) {
    Recorder recorder;
    std::atomic<int> checked{0};
    QHostAddress seen;
    std::mutex seenLock;
    // The check always refuses and records the peer it was shown.
    auto server = startedServer(recorder, 1000, {}, [&](const QHostAddress& peer) {
        std::lock_guard guard(seenLock);
        seen = peer;
        ++checked;
        return false;
    });
    Client client(server->port());
    client.send("GET / HTTP/1.1\r\n\r\n");
    bool closed = false;
    // A refused peer is closed with no bytes at all, is checked exactly once, and takes no slot.
    EXPECT_EQ(client.readAll(&closed), QByteArray());
    EXPECT_TRUE(closed);
    EXPECT_EQ(checked.load(), 1);
    EXPECT_EQ(recorder.count(), 0u);
    EXPECT_EQ(server->activeConnections(), 0);
    std::lock_guard guard(seenLock);
    EXPECT_TRUE(seen.isEqual(QHostAddress(QStringLiteral("127.0.0.1")),
                             QHostAddress::ConvertV4MappedToIPv4));
}

TEST(TransferServer, LocalNetworkAddresses) {
    // True for 127/8, 10/8, 172.16/12 (172.16 to 172.31), 192.168/16, 169.254/16, ::1, fc00::/7
    // and fe80::/10 (up to febf). False for 100.64, 192.0.2, public and unspecified addresses and
    // fec0. A v4-mapped IPv6 address is judged by its IPv4 part.
    const std::pair<const char*, bool> table[] = {
        {"127.0.0.1", true},
        {"127.255.0.9", true},
        {"10.1.2.3", true},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"172.32.0.1", false},
        {"172.15.255.255", false},
        {"192.168.1.20", true},
        {"192.169.1.20", false},
        {"169.254.3.4", true},
        {"100.64.0.1", false},
        {"192.0.2.10", false},
        {"8.8.8.8", false},
        {"0.0.0.0", false},
        {"::1", true},
        {"fd12:3456::1", true},
        {"fc00::1", true},
        {"fe80::1", true},
        {"febf::1", true},
        {"fec0::1", false},
        {"2001:db8::1", false},
        {"::", false},
        {"::ffff:192.168.0.7", true},
        {"::ffff:127.0.0.1", true},
        {"::ffff:8.8.8.8", false},
    };
    for (const auto& [text, local] : table) {
        const QHostAddress address{QString::fromLatin1(text)};
        // A row that fails to parse stops the test instead of being judged as a null address.
        ASSERT_FALSE(address.isNull()) << text;
        EXPECT_EQ(TransferServer::isLocalNetworkAddress(address), local) << text;
    }
}

TEST(TransferServer, ErrorsCarryTheirDescriptions) {
    // Each Kind gives its own fixed description.
    EXPECT_EQ(ServerError(ServerError::Kind::cannotStart).description(),
              QStringLiteral("无法启动本地服务（端口被占用或网络不可用）"));
    EXPECT_EQ(ServerError(ServerError::Kind::noPort).description(),
              QStringLiteral("本地服务没有分配到端口"));
}

TEST(TransferServer, HeldAnswersWaitWithoutTakingAServingSlot) {
    std::atomic<bool> changed{false};
    // /wait gets a deferred answer: a 300 ms hold with "short" in the query, 60 s otherwise. next
    // answers "changed" once the flag is set and "same" on the last call; nullopt keeps waiting.
    // Other paths are answered at once.
    auto server = std::make_unique<TransferServer>(1000, [&](const HTTPRequest& request) {
        if (request.path != "/wait") return HTTPResponse::text(200, "now");
        HTTPResponse response;
        response.deferred = std::make_shared<tessarin::DeferredAnswer>();
        // recheck of 60 s keeps timed rechecks out of the test, so only wake, the hold running out
        // or the cap decide when next answers.
        response.deferred->hold = request.query.contains("short") ? 300ms : 60s;
        response.deferred->recheck = 60s;
        response.deferred->next = [&](bool lastCall) -> std::optional<HTTPResponse> {
            if (changed) return HTTPResponse::text(200, "changed");
            if (lastCall) return HTTPResponse::text(200, "same");
            return std::nullopt;
        };
        return response;
    });
    server->start();
    // The waker is taken while the server lives; the copy is called again after reset.
    const std::function<void()> wake = server->waker();

    Client waiting(server->port());
    waiting.send("GET /wait HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return server->heldConnections() == 1; }));
    // A held connection is counted in heldConnections and not in activeConnections, so waiting
    // takes no serving slot.
    EXPECT_EQ(server->activeConnections(), 0);
    {
        // A peer that goes away while it waits gives its socket back.
        Client leaving(server->port());
        leaving.send("GET /wait HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(waitUntil([&] { return server->heldConnections() == 2; }));
    }
    // The leaving client closed its socket, and the held count falls back to 1 without any wake.
    EXPECT_TRUE(waitUntil([&] { return server->heldConnections() == 1; }));
    // Waking without a change answers nothing; the time running out does.
    wake();
    Client other(server->port());
    other.send("GET /other HTTP/1.1\r\n\r\n");
    EXPECT_EQ(other.readAll(), plainAnswer(200, "now"));
    Client brief(server->port());
    brief.send("GET /wait?short=1 HTTP/1.1\r\n\r\n");
    // The 300 ms hold runs out, so next is called as its last call and answers "same".
    EXPECT_EQ(brief.readAll(), plainAnswer(200, "same"));

    changed = true;
    // Waking from a thread of its own shows the waker can be called from outside the test's
    // thread.
    std::thread([&] { wake(); }).join();
    EXPECT_EQ(waiting.readAll(), plainAnswer(200, "changed"));
    EXPECT_TRUE(waitUntil([&] { return server->heldConnections() == 0; }));

    // Beyond the cap a waiting answer is asked for at once.
    changed = false;
    std::vector<std::unique_ptr<Client>> many;
    for (int i = 0; i < TransferServer::maxHeld; ++i) {
        // maxHeld waiting clients alternate between two source addresses.
        many.push_back(std::make_unique<Client>(server->port(), i % 2 ? "127.0.0.2" : "127.0.0.3"));
        many.back()->send("GET /wait HTTP/1.1\r\n\r\n");
    }
    ASSERT_TRUE(waitUntil([&] { return server->heldConnections() == TransferServer::maxHeld; }));
    Client beyond(server->port(), "127.0.0.4");
    beyond.send("GET /wait HTTP/1.1\r\n\r\n");
    // With maxHeld answers already waiting, one more gets its last-call answer "same" at once.
    EXPECT_EQ(beyond.readAll(), plainAnswer(200, "same"));

    // A server let go answers those waiting at once; its waker outlives it harmlessly.
    server.reset();
    EXPECT_EQ(many.front()->readAll(), plainAnswer(200, "same"));
    wake();
}
