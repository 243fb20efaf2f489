// Uploads written to disk as they arrive, the limits a device with the token stays within,
// and a large upload over a real socket.
#include "transfer/ReceivedFile.h"
#include "transfer/TransferRouter.h"
#include "transfer/TransferServer.h"

#include "support/LoopbackClient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/mount.h>
#include <thread>

using namespace tessarin;
using namespace std::chrono_literals;

namespace {

using Headers = QMap<QString, QString>;

// Builds a request head by hand, with no parser, so a test can state any Content-Length without
// sending a body. The target is split at the first '?'. Each '&'-separated pair becomes a query
// entry: the key is the text before the first '=' and the value is everything after it, so a pair
// with no '=' gets an empty value. For example, "/t/abc/file?name=a.bin" gives path "/t/abc/file"
// and query {name: "a.bin"}.
HTTPRequestHead makeHead(const QString& method, const QString& target, const Headers& headers,
                         qint64 length) {
    HTTPRequestHead head;
    head.method = method;
    // With no '?', indexOf returns -1, and left(-1) gives the whole target as the path.
    const qsizetype query = target.indexOf(u'?');
    head.path = target.left(query);
    if (query >= 0) {
        for (const QString& pair : target.mid(query + 1).split(u'&'))
            head.query.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    }
    head.headers = headers;
    // This is only the declared length; it decides whether the router takes or refuses the upload
    // before any byte arrives.
    head.contentLength = length;
    return head;
}

// Identifies device n with an id padded to four digits, so device(7) sends id "device-0007" and
// name "D7". Every id from this helper is 11 characters, inside the 8-to-64 range the peer-id
// check accepts.
Headers device(int n) {
    return {{"x-tessarin-device", QStringLiteral("device-%1").arg(n, 4, 10, QLatin1Char('0'))},
            {"x-tessarin-name", QStringLiteral("D%1").arg(n)}};
}

// Hidden files are listed too, so a file still being written counts even if the router gives it a
// hidden name.
QStringList folderEntries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Each test starts and ends with the default received folder removed, so files from one test never
// satisfy another test's checks.
class TransferRouterUploads : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(TransferSession::defaultReceivedDirectory()).removeRecursively();
        // This session runs on the real clock and lives 600 s, far longer than any test here.
        session = std::make_shared<TransferSession>(TransferSession::makeToken(), 600s);
        base = QStringLiteral("/t/") + session->token();
    }
    void TearDown() override {
        QDir(TransferSession::defaultReceivedDirectory()).removeRecursively();
    }
    // `maxFile` caps the declared upload size, and `margin` is the free space an upload must leave
    // on the disk. `onChange` gets an empty callback, so change notifications do nothing in these
    // tests.
    std::unique_ptr<TransferRouter> makeRouter(qint64 maxFile, qint64 margin = 0) {
        auto router =
            std::make_unique<TransferRouter>(session, maxFile, QStringLiteral("电脑"), margin);
        router->onChange = [] {};
        return router;
    }

    std::shared_ptr<TransferSession> session;
    QString base;
};

} // namespace

// The stored file appears under its name only when the sink finishes, and a sink dropped part-way
// leaves nothing behind.
TEST_F(TransferRouterUploads, StreamedFileLandsWholeOrNotAtAll) {
    auto router = makeRouter(1 << 20);
    const QString folder = session->receivedDirectory();
    // A byte pattern of i % 251 does not repeat on 64 KiB boundaries, so a chunk written twice,
    // dropped or misplaced changes the stored bytes.
    QByteArray body(300'000, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char(i % 251);

    // When the head is accepted, `intake` returns no answer but a sink that will receive the body.
    HeadDecision decision =
        router->intake(makeHead("POST", base + "/file?name=whole.bin", device(1), body.size()));
    ASSERT_FALSE(decision.answer);
    ASSERT_TRUE(decision.sink);
    // While it comes, the computer's window can show who sends what and how far it is.
    ASSERT_EQ(session->incoming().size(), 1);
    EXPECT_EQ(session->incoming().first().peerName, "D1");
    EXPECT_EQ(session->incoming().first().name, "whole.bin");
    EXPECT_EQ(session->incoming().first().total, body.size());
    // 300,000 bytes in 65,536-byte pieces is four full writes and a last one of 37,856 bytes. An
    // empty result from `write` means the piece was stored.
    for (qsizetype at = 0; at < body.size(); at += 65536)
        ASSERT_FALSE(decision.sink->write(
            QByteArrayView(body).sliced(at).first(std::min<qsizetype>(65536, body.size() - at))));
    // No message exists while the body is still arriving; only `finish` posts one.
    EXPECT_TRUE(session->messages().isEmpty());
    EXPECT_EQ(session->incoming().first().received, body.size());
    // The sink already holds the body, so `finish` is given an empty request.
    const HTTPResponse done = decision.sink->finish(HTTPRequest());
    EXPECT_EQ(done.status, 200);
    ASSERT_EQ(session->messages().size(), 1);
    // The entry in `incoming` goes away once the sink itself is released, not when `finish` is
    // called.
    decision.sink.reset();
    EXPECT_TRUE(session->incoming().isEmpty());
    QFile stored(folder + QStringLiteral("/whole.bin"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll() == body);
    EXPECT_EQ(session->messages().first().size, body.size());

    // The peer leaves half-way: nothing of it stays, under any name.
    HeadDecision abandoned =
        router->intake(makeHead("POST", base + "/file?name=half.bin", device(1), body.size()));
    ASSERT_TRUE(abandoned.sink);
    ASSERT_FALSE(abandoned.sink->write(QByteArrayView(body).first(1000)));
    // Two entries at this point: whole.bin and the file still being written for half.bin.
    EXPECT_EQ(folderEntries(folder).size(), 2);
    // Releasing a sink that never finished throws away its partial file and its incoming entry.
    abandoned.sink.reset();
    EXPECT_TRUE(session->incoming().isEmpty());
    EXPECT_EQ(folderEntries(folder), QStringList{QStringLiteral("whole.bin")});
    EXPECT_EQ(session->messages().size(), 1);

    // Requests that do not use their body never keep it; texts are held for the handler.
    HeadDecision poll = router->intake(makeHead("GET", base + "/state", {}, 5'000'000));
    ASSERT_TRUE(poll.sink);
    EXPECT_FALSE(poll.sink->write(QByteArray(100, 'x')));
    EXPECT_EQ(poll.sink->finish(HTTPRequest(makeHead("GET", base + "/state", {}, 0), {})).status,
              200);
    // A text upload gets neither a sink nor an answer: the server reads the body into memory and
    // passes the whole request to the handler.
    HeadDecision text = router->intake(makeHead("POST", base + "/text", device(1), 1000));
    EXPECT_FALSE(text.sink);
    EXPECT_FALSE(text.answer);
}

TEST_F(TransferRouterUploads, TooLittleFreeSpaceRefusesBeforeTheBody) {
    // Asks for the disk's real free space so the margin can be set just below it.
    const std::optional<qint64> free = ReceivedFile::freeSpace(session->receivedDirectory());
    ASSERT_TRUE(free);
    // A margin the upload would cut into.
    auto router = makeRouter(1 << 20, *free - 1000);
    const QString refusal = QStringLiteral("电脑上的磁盘空间不足，无法接收这个文件");
    HeadDecision decision =
        router->intake(makeHead("POST", base + "/file?name=big.bin", device(1), 500'000));
    ASSERT_TRUE(decision.answer);
    EXPECT_EQ(decision.answer->status, 507);
    EXPECT_EQ(QString::fromUtf8(decision.answer->body), refusal);
    // The refusal came before anything was created in the folder.
    EXPECT_TRUE(folderEntries(session->receivedDirectory()).isEmpty());
    EXPECT_TRUE(session->messages().isEmpty());
}

TEST_F(TransferRouterUploads, UploadsRunningReserveTheirRoom) {
    constexpr qint64 MiB = 1 << 20;
    // Each upload declares 90 MiB against a 100 MiB limit, with 64 MiB kept free.
    auto router = makeRouter(100 * MiB, 64 * MiB);
    // A 200 MiB disk that only fills as bytes are written.
    qint64 written = 0;
    // Replaces the disk query so free space falls only as `written` grows, which models a 200 MiB
    // disk.
    router->freeSpace = [&](const QString&) { return std::optional<qint64>(200 * MiB - written); };
    auto upload = [&](const QString& name) {
        return router->intake(makeHead("POST", base + "/file?name=" + name, device(1), 90 * MiB));
    };
    // The first upload fits: 200 − 90 = 110 MiB would stay free, above the 64 MiB margin.
    HeadDecision first = upload("a.bin");
    ASSERT_TRUE(first.sink);
    // Admitted together, a second one would leave 20 MiB.
    HeadDecision second = upload("b.bin");
    ASSERT_TRUE(second.answer);
    EXPECT_EQ(second.answer->status, 507);

    // What the first has written counts once, whether as reserved or as gone from the disk.
    const QByteArray piece(MiB, 'a');
    for (int i = 0; i < 30; ++i) {
        ASSERT_FALSE(first.sink->write(piece));
        written += piece.size();
    }
    // After 30 MiB is written, the disk shows 170 MiB free and the reservation has shrunk to 90 −
    // 30 = 60 MiB, so no byte is counted twice.
    EXPECT_EQ(router->reservedBytes(), 60 * MiB);
    // A third upload would leave 170 − 60 − 90 = 20 MiB, so it is still refused.
    EXPECT_TRUE(upload("c.bin").answer);

    // An upload that ends, either way, gives its room back.
    first.sink.reset();
    // Setting `written` back to 0 models the partial file being deleted when its sink is released.
    written = 0;
    EXPECT_EQ(router->reservedBytes(), 0);
    HeadDecision third = upload("d.bin");
    EXPECT_TRUE(third.sink);
    // A fresh upload reserves its full declared size again.
    EXPECT_EQ(router->reservedBytes(), 90 * MiB);
}

TEST_F(TransferRouterUploads, ExhaustedNamesAreRefusedClearly) {
    auto router = makeRouter(1000);
    const QString folder = session->receivedDirectory();
    ASSERT_TRUE(QDir().mkpath(folder));
    // Takes every candidate name the router would try: a.txt first, then a-2.txt up to
    // a-maxNameCandidates.txt.
    for (int n = 1; n <= TransferSession::maxNameCandidates; ++n) {
        const QString name = n == 1 ? QStringLiteral("a.txt") : QStringLiteral("a-%1.txt").arg(n);
        QFile file(folder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << n;
    }
    const QString refusal = QStringLiteral("接收文件夹里同名的文件太多，请改个文件名再发送");
    auto upload = [&](const QString& name) {
        // Goes through `handle` with the full three-byte body, the path a request takes once its
        // body has been read.
        return router->handle(HTTPRequest(
            makeHead("POST", base + "/file?name=" + name, device(1), 3), QByteArray("abc")));
    };
    // The search that finds every name taken says so...
    const HTTPResponse searched = upload("a.txt");
    EXPECT_EQ(searched.status, 409);
    EXPECT_EQ(QString::fromUtf8(searched.body), refusal);
    // ...and from then on the name is refused before its body.
    HeadDecision next = router->intake(makeHead("POST", base + "/file?name=a.txt", device(1), 500));
    ASSERT_TRUE(next.answer);
    EXPECT_EQ(next.answer->status, 409);
    // Other names are not affected; a name sent again goes on where it left off.
    EXPECT_EQ(upload("b.txt").status, 200);
    // The second b.txt is stored as b-2.txt, so names other than a.txt are still searched as
    // usual.
    EXPECT_EQ(upload("b.txt").status, 200);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/b-2.txt")));
    EXPECT_EQ(session->messages().size(), 2);
}

TEST_F(TransferRouterUploads, NearlyFullDiskLeavesNothingPartial) {
    const QString folder = session->receivedDirectory();
    // Mounts a 4 MiB tmpfs over the received folder to get a disk that is really nearly full. This
    // needs privileges, and the test is skipped without them.
    if (::mount("tessarin-test", QFile::encodeName(folder).constData(), "tmpfs", 0,
                "size=4m,mode=0700") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                     << "); run as root to test a nearly full disk";
    }
    // The guard detaches the mount on every way out of the test, including a failed ASSERT that
    // returns early.
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(folder)};

    // Sets an 8 MiB file limit and keeps 1 MiB free.
    auto router = makeRouter(8 << 20, 1 << 20);
    const QString refusal = QStringLiteral("电脑上的磁盘空间不足，无法接收这个文件");
    // 4 MiB of room and 1 MiB kept free: a 3.5 MiB upload is refused before its body.
    HeadDecision tooLarge =
        router->intake(makeHead("POST", base + "/file?name=a.bin", device(1), 3'500'000));
    ASSERT_TRUE(tooLarge.answer);
    EXPECT_EQ(tooLarge.answer->status, 507);
    EXPECT_EQ(QString::fromUtf8(tooLarge.answer->body), refusal);

    // One that fits when it starts, while something else fills the disk under it.
    HeadDecision fits =
        router->intake(makeHead("POST", base + "/file?name=b.bin", device(1), 2'500'000));
    ASSERT_TRUE(fits.sink);
    {
        QFile filler(folder + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        // Another writer takes 2.5 MB of the room the accepted upload was counting on.
        filler.write(QByteArray(2'500'000, 'f'));
    }
    std::optional<HTTPResponse> failed;
    const QByteArray piece(262'144, 'b');
    // Up to ten 256 KiB writes; the loop stops at the first write that reports a failure.
    for (int i = 0; i < 10 && !failed; ++i)
        failed = fits.sink->write(piece);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 503);
    EXPECT_EQ(QString::fromUtf8(failed->body), QStringLiteral("无法保存文件"));
    // Releasing the failed sink removes its partial b.bin, so only the filler remains.
    fits.sink.reset();
    EXPECT_EQ(folderEntries(folder), QStringList{QStringLiteral("filler")});
    EXPECT_TRUE(session->messages().isEmpty());
}

// Each of `maxPeers` distinct devices is admitted once. After that, a new device is refused with
// 403, whether it polls or posts.
TEST_F(TransferRouterUploads, DevicesPerSessionAreCapped) {
    auto router = makeRouter(1000);
    auto poll = [&](const Headers& headers) {
        return router->handle(
            HTTPRequest(makeHead("GET", base + "/state", headers, 0), QByteArray()));
    };
    for (int n = 0; n < TransferSession::maxPeers; ++n)
        ASSERT_EQ(poll(device(n)).status, 200) << n;
    const QString full =
        QStringLiteral("这个传输会话的设备已达上限（64 台），请在电脑上重新打开传输窗口。");
    // Ids run from device-0000, so device(maxPeers) is the first one not yet seen.
    const HTTPResponse refused = poll(device(TransferSession::maxPeers));
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(QString::fromUtf8(refused.body), full);
    const HTTPResponse upload = router->handle(
        HTTPRequest(makeHead("POST", base + "/text", device(100), 2), QByteArray("hi")));
    EXPECT_EQ(upload.status, 403);
    // The refused devices were not added to the peer list.
    EXPECT_EQ(session->peers().size(), TransferSession::maxPeers);
    EXPECT_TRUE(session->messages().isEmpty());
    // Devices already known go on as before; so does a page load without a device.
    EXPECT_EQ(poll(device(3)).status, 200);
    // A request with no device headers does not count toward the cap.
    EXPECT_EQ(poll({}).status, 200);
}

namespace {

// Peak resident memory of this process since the last reset, in KiB.
qint64 peakResidentKiB() {
    // Reads the VmHWM line, for example "VmHWM:   12345 kB": the text after "VmHWM:" is trimmed
    // and its first word, 12345, is parsed. Returns -1 when the file cannot be read or has no such
    // line.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

bool resetPeakResident() {
    // On Linux, writing "5" to clear_refs resets the peak resident size. The result is true only
    // when that write succeeded, so the memory check runs only where the reset worked.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace

TEST_F(TransferRouterUploads, LargeUploadStreamsToDiskWithFlatMemory) {
    constexpr qint64 size = 200'000'000;
    // The router is shared so the request handler and the head check can both keep it alive.
    auto router = std::shared_ptr<TransferRouter>(makeRouter(size));
    TransferServer server(size + (1 << 20),
                          [router](const HTTPRequest& request) { return router->handle(request); });
    // Heads reach `intake` before their bodies, so the upload body goes to the sink rather than
    // into memory.
    server.setHeadCheck([router](const HTTPRequestHead& head) { return router->intake(head); });
    server.start();

    const bool measured = resetPeakResident();
    const qint64 before = peakResidentKiB();
    QCryptographicHash sent(QCryptographicHash::Sha256);
    {
        // Sends the raw request over a real socket from 127.0.0.2.
        test::LoopbackClient client(server.port(), "127.0.0.2", 30);
        const QByteArray head = "POST " + base.toUtf8() +
                                "/file?name=large.bin HTTP/1.1\r\n"
                                "X-Tessarin-Device: uploader-01\r\n"
                                "Content-Length: " +
                                QByteArray::number(size) + "\r\n\r\n";
        ASSERT_TRUE(client.send(head));
        QByteArray block(1 << 20, Qt::Uninitialized);
        char* bytes = block.data();
        // Fills the 1 MiB block with a pattern of index bits.
        for (qsizetype i = 0; i < block.size(); ++i)
            bytes[i] = char(i * 31 + (i >> 9));
        // 200,000,000 bytes is 190 full MiB blocks and a last block of 770,560 bytes.
        for (qint64 done = 0; done < size; done += block.size()) {
            const qsizetype n = qsizetype(std::min<qint64>(block.size(), size - done));
            // Writing the running offset into each block's first bytes makes every block
            // different. A block stored twice or out of order then changes the hash.
            std::memcpy(block.data(), &done, sizeof done); // no two blocks alike
            // Only the n bytes actually sent are hashed, so the short last block is counted
            // correctly.
            sent.addData(QByteArrayView(block).first(n));
            ASSERT_TRUE(client.send(block.constData(), n)) << done;
        }
        const QByteArray answer = client.readAll();
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.toStdString();
    }
    // Growth is measured after the client has closed, so it covers the whole upload and its reply.
    const qint64 growthKiB = peakResidentKiB() - before;

    QFile stored(session->receivedDirectory() + QStringLiteral("/large.bin"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.size(), size);
    QCryptographicHash received(QCryptographicHash::Sha256);
    // Hashes the stored file by reading it from disk, then compares it with the hash of what was
    // sent.
    received.addData(&stored);
    EXPECT_EQ(received.result(), sent.result());
    stored.remove();
    // Not a speed or memory target (those are benchmarks): a body held whole would show as
    // 200 MB here.
    if (measured) {
        // A limit of 64 MiB sits far below the 200 MB a body held whole in memory would add.
        EXPECT_LT(growthKiB, 64 * 1024) << "peak resident memory grew by KiB";
    }
}
