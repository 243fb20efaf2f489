/*
 * Exercises TransferController against its real HTTP server on loopback. A fixture builds each
 * controller from temporary INI settings (transfer enabled in SetUp), a fake pasteboard, a fake
 * file chooser, a manual clock and a beep hook that only counts. The request helper and
 * LoopbackClient speak raw HTTP/1.1 to the session's port. That lets tests read status codes
 * directly: 200 for the page and state, 404 for a wrong token, 410 once the session has ended.
 * Timed behaviour (expiry, online window, ended grace) is shortened through Options.
 * QTest::qWaitFor then runs the event loop until the next tick shows its effect.
 */
#include "transfer/TransferController.h"
#include "support/ImageFixtures.h"

#include "models/AppSettings.h"
#include "models/PasteboardType.h"
#include "seams/FileChooser.h"
#include "support/FakePasteboard.h"
#include "support/LoopbackClient.h"
#include "support/ManualClock.h"
#include "transfer/TransferSession.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/xattr.h>

using namespace tessarin;
using tessarin::test::ManualClock;
using namespace std::chrono_literals;
using Kind = TransferController::State::Kind;

namespace {

// Stands in for the file dialog. chooseFilesToOpen returns whatever `answer` holds and counts the
// call, so an empty answer plays a cancelled dialog. The XML choosers always return an empty path.
class FakeFileChooser : public FileChooser {
public:
    QList<QUrl> answer;
    int asked = 0;
    QList<QUrl> chooseFilesToOpen() override {
        ++asked;
        return answer;
    }
    QString chooseXMLFileToOpen(const QString&) override { return {}; }
    QString chooseXMLFileToSave(const QString&) override { return {}; }
};

// status stays 0 and body empty when no connection was made or no status line came back. No test
// expects 0, so either case fails.
struct HTTPAnswer {
    int status = 0;
    QByteArray body;
};

// One request over a real socket to the session's server on loopback.
HTTPAnswer request(quint16 port, const QByteArray& method, const QByteArray& target,
                   const QList<QByteArray>& headers = {}, const QByteArray& body = {}) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000)) return {};
    QByteArray head = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const QByteArray& h : headers)
        head += h + "\r\n";
    // Content-Length tells the server where the body ends, since the client keeps its side open
    // while reading the reply.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    socket.write(head + body);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    // Catches bytes that arrived together with the close, after the loop saw the state leave
    // ConnectedState.
    answer += socket.readAll();
    HTTPAnswer result;
    const qsizetype space = answer.indexOf(' ');
    // Reads the three characters after the first space of the status line. For example, "HTTP/1.1
    // 410 Gone" gives 410.
    if (space > 0) result.status = answer.mid(space + 1, 3).toInt();
    const qsizetype split = answer.indexOf("\r\n\r\n");
    if (split >= 0) result.body = answer.mid(split + 4);
    return result;
}

// Member order matters. dir must exist before defaults opens an INI file inside it, and settings
// wraps defaults. Members are built in declaration order, so reordering these would hand a
// not-yet-built object on.
class TransferControllerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    AppSettings settings{defaults};
    test::FakePasteboard pasteboard;
    FakeFileChooser chooser;
    ManualClock clock;
    // Counts calls to the controller's beep hook. Tests use it to see which share attempts were
    // refused.
    int beeps = 0;

    void SetUp() override { settings.setEnablesTransfer(true); }

    TransferController::Options loopback() const {
        TransferController::Options options;
        options.forcedAddress = QStringLiteral("127.0.0.1");
        return options;
    }

    // Passes the fixture's own settings, pasteboard and chooser to the controller, and replaces
    // its beep with a counter. Controllers are made inside test bodies, so they are destroyed
    // before the fixture members.
    std::unique_ptr<TransferController> make(TransferController::Options options) {
        auto controller =
            std::make_unique<TransferController>(settings, &pasteboard, &chooser, options);
        controller->beep = [this] { ++beeps; };
        return controller;
    }
};

} // namespace

// While the setting is off, neither activate() nor start() leaves the disabled state, and there is
// no URL or port. Turning it on lets activate() run a session. ignoresEnablesTransfer skips the
// check altogether.
TEST_F(TransferControllerTest, DisabledUntilTheSettingAllowsIt) {
    settings.setEnablesTransfer(false);
    auto controller = make(loopback());
    controller->activate();
    EXPECT_EQ(controller->state(), TransferController::State::disabled());
    EXPECT_FALSE(controller->urlString());
    EXPECT_EQ(controller->port(), 0);
    controller->start();
    EXPECT_EQ(controller->state().kind(), Kind::disabled);

    settings.setEnablesTransfer(true);
    controller->activate();
    EXPECT_EQ(controller->state(), TransferController::State::running());
    controller->stop();
    EXPECT_EQ(controller->state(), TransferController::State::stopped());

    // `tessarin share` runs whatever the setting says.
    settings.setEnablesTransfer(false);
    TransferController::Options options = loopback();
    options.ignoresEnablesTransfer = true;
    auto command = make(options);
    command->activate();
    EXPECT_EQ(command->state().kind(), Kind::running);
}

// An empty address list fails at once with the network message. It publishes exactly one
// stateChanged and leaves no port, URL or session.
TEST_F(TransferControllerTest, WithoutALANAddressNothingStarts) {
    TransferController::Options options;
    options.lanAddresses = [] { return QList<LANAddress>{}; };
    auto controller = make(options);
    QSignalSpy states(controller.get(), &TransferController::stateChanged);
    controller->start();
    EXPECT_EQ(controller->state(),
              TransferController::State::failed(
                  QStringLiteral("没有可用的局域网地址。请确认这台电脑已连接 Wi-Fi 或有线网络。")));
    EXPECT_EQ(states.count(), 1);
    EXPECT_EQ(controller->port(), 0);
    EXPECT_FALSE(controller->urlString());
    EXPECT_FALSE(controller->session());
}

TEST_F(TransferControllerTest, RunningSessionHasItsURLAndServesThePage) {
    TransferController::Options options;
    options.lanAddresses = [] {
        return QList<LANAddress>{{QStringLiteral("en0"), QStringLiteral("127.0.0.1")},
                                 {QStringLiteral("utun0"), QStringLiteral("10.8.0.2")}};
    };
    auto controller = make(options);
    controller->start();
    ASSERT_EQ(controller->state().kind(), Kind::running)
        << controller->state().message().toStdString();
    ASSERT_TRUE(controller->urlString());
    const QRegularExpression shape(
        QStringLiteral("^http://127\\.0\\.0\\.1:(\\d+)/t/([A-Za-z0-9_-]{43})$"));
    const auto match = shape.match(*controller->urlString());
    ASSERT_TRUE(match.hasMatch()) << controller->urlString()->toStdString();
    EXPECT_EQ(match.captured(1).toUInt(), controller->port());
    EXPECT_EQ(match.captured(2), controller->session()->token());
    EXPECT_EQ(controller->address(),
              (LANAddress{QStringLiteral("en0"), QStringLiteral("127.0.0.1")}));
    EXPECT_NEAR(controller->remaining(), 15 * 60, 1);

    const QByteArray base = "/t/" + controller->session()->token().toLatin1();
    EXPECT_EQ(request(controller->port(), "GET", base).status, 200);
    EXPECT_EQ(request(controller->port(), "GET", "/t/wrong-token").status, 404);

    // A second start makes a new session with a new token; the address stays after a stop.
    const QString firstURL = *controller->urlString();
    // start() while running replaces the session, so the token and therefore the URL change.
    controller->start();
    ASSERT_TRUE(controller->urlString());
    EXPECT_NE(*controller->urlString(), firstURL);
    controller->stop();
    EXPECT_FALSE(controller->urlString());
    // stop() drops the URL and port but keeps the chosen address.
    EXPECT_TRUE(controller->address());
    EXPECT_EQ(controller->port(), 0);
}

TEST_F(TransferControllerTest, StoppingLetsADownloadFinishAndReturnsAtOnce) {
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("big.bin"));
    // 16 MiB of bytes that do not repeat within a block. For example, byte i=1 is 13 and byte
    // i=65536 is char(851969). A shifted, truncated or reordered body therefore fails the final
    // comparison.
    QByteArray expected(16 << 20, Qt::Uninitialized);
    char* bytes = expected.data(); // raw: a checked index costs far more in the test build
    for (qsizetype i = 0; i < expected.size(); ++i)
        bytes[i] = char(i * 13 + (i >> 16));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(expected);
    }
    auto controller = make(loopback());
    controller->start();
    ASSERT_EQ(controller->state().kind(), Kind::running);
    const quint16 port = controller->port();
    const QByteArray base = "/t/" + controller->session()->token().toLatin1();

    // A received file records where the session is, whatever Host the device sent.
    const HTTPAnswer upload =
        request(port, "POST", base + "/file?name=origin.txt",
                {"X-Tessarin-Device: device-0001", "Host: evil.example"}, "hi");
    ASSERT_EQ(upload.status, 200);
    const QByteArray received =
        QFile::encodeName(controller->session()->receivedDirectory() + "/origin.txt");
    char origin[256] = {};
    const ssize_t n =
        ::getxattr(received.constData(), "user.xdg.origin.url", origin, sizeof origin);
    // getxattr fails where the file system keeps no user attributes. The origin is checked only
    // when it could be read.
    if (n >= 0) {
        EXPECT_EQ(QByteArray(origin, int(n)), "http://127.0.0.1:" + QByteArray::number(port) + "/");
    }

    controller->shareFiles({QUrl::fromLocalFile(path)});
    // The item path takes the message id in upper case, without braces.
    const QByteArray id =
        controller->messages().last().id.toString(QUuid::WithoutBraces).toUpper().toLatin1();
    // A connection that stays open across stop(), unlike request(), which reads to the end before
    // returning.
    test::LoopbackClient client(port, "127.0.0.2");
    client.send("GET " + base + "/item/" + id + " HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(client.readHead().startsWith("HTTP/1.1 200 OK\r\n"));
    // Reads only the first 1 MiB, so most of the file is still unsent when stop() is called.
    QByteArray body = client.read(1 << 20);

    // The device reads nothing until stop() has returned: stop() may not wait for it.
    controller->stop();
    EXPECT_EQ(controller->state().kind(), Kind::stopped);
    EXPECT_EQ(controller->port(), 0);
    // The old port still answers during the ended grace period, now with 410 for the item.
    EXPECT_EQ(request(port, "GET", base + "/item/" + id).status, 410);

    bool closed = false;
    // The rest of the download must still arrive in full and then the connection close, even
    // though the session already stopped.
    body += client.readAll(&closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(body.size(), expected.size());
    EXPECT_TRUE(body == expected);
}

// activate() on a running controller keeps the same session object and URL. It does not start a
// new one the way start() does.
TEST_F(TransferControllerTest, ActivateWhileRunningKeepsTheSession) {
    auto controller = make(loopback());
    controller->activate();
    ASSERT_EQ(controller->state().kind(), Kind::running);
    const QString url = *controller->urlString();
    const auto session = controller->session();
    controller->activate();
    EXPECT_EQ(*controller->urlString(), url);
    EXPECT_EQ(controller->session(), session);
}

// The session is one minute long, and a 10 ms tick reads the manual clock. At 59.5 s one
// half-second remains and it still runs. At 60 s it stops and clears its messages, its peers and
// the session itself.
TEST_F(TransferControllerTest, SessionStopsItselfAtExpiry) {
    settings.setTransferSessionMinutes(1);
    TransferController::Options options = loopback();
    options.clock = clock.clock();
    options.tick = 10ms;
    auto controller = make(options);
    controller->start();
    ASSERT_EQ(controller->state().kind(), Kind::running);
    controller->setDraft(QStringLiteral("hello"));
    controller->sendDraft();
    ASSERT_EQ(controller->messages().size(), 1);
    EXPECT_DOUBLE_EQ(controller->remaining(), 60);

    clock.advance(59'500ms);
    // remaining() changes only when a tick reads the advanced clock, not when advance() is called.
    // Hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->remaining() == 0.5; }, 2000));
    EXPECT_EQ(controller->state().kind(), Kind::running);

    clock.advance(500ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->state().kind() == Kind::stopped; }, 2000));
    EXPECT_FALSE(controller->urlString());
    EXPECT_TRUE(controller->messages().isEmpty());
    EXPECT_TRUE(controller->peers().isEmpty());
    EXPECT_EQ(controller->remaining(), 0);
    EXPECT_FALSE(controller->session());
}

// True when a TCP connection to the loopback port opens within one second. Used to see when the
// ended session's server has closed.
bool listens(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(1000);
}

// A page still open on a session that ended, however it ended, hears that it is over (410)
// for a moment, so it can say so; then nothing listens.
TEST_F(TransferControllerTest, AnEndedSessionTellsItsDevicesForAMoment) {
    settings.setTransferSessionMinutes(1);
    // The three ways a session ends. Each runs with a fresh controller sharing the one manual
    // clock.
    const std::pair<const char*, std::function<void(TransferController&)>> endings[] = {
        {"new session", [](TransferController& c) { c.start(); }},
        {"expiry", [this](TransferController&) { clock.advance(60s); }},
        {"stop (its button, the window closing)", [](TransferController& c) { c.stop(); }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        TransferController::Options options = loopback();
        options.clock = clock.clock();
        options.tick = 10ms;
        // The 410 window after an end lasts 600 ms. After that the port closes, which the final
        // wait allows three seconds for.
        options.endedGrace = 600ms;
        auto controller = make(options);
        controller->start();
        const quint16 port = controller->port();
        const QByteArray state = "/t/" + controller->session()->token().toLatin1() + "/state";
        ASSERT_EQ(request(port, "GET", state).status, 200);
        end(*controller);
        // A new session keeps a session but moves to another port. Expiry and stop() leave no
        // session. Either way, the old port now belongs to the ended session.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return controller->session() == nullptr || controller->port() != port; }, 2000));
        EXPECT_EQ(request(port, "GET", state).status, 410);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !listens(port); }, 3000));
    }
}

// Devices are identified by the X-Tessarin-Device header. Their name header is percent-encoded
// UTF-8, and it must come back decoded as the expected Chinese name. With a 400 ms online window
// and a 20 ms tick, presence is recomputed on ticks and not only on new messages.
TEST_F(TransferControllerTest, DevicesAppearAndDropOutWithoutNewMessages) {
    TransferController::Options options = loopback();
    options.tick = 20ms;
    options.onlineWindow = 400ms;
    auto controller = make(options);
    controller->start();
    ASSERT_EQ(controller->state().kind(), Kind::running);
    QSignalSpy peerChanges(controller.get(), &TransferController::peersChanged);

    const QByteArray state = "/t/" + controller->session()->token().toLatin1() + "/state";
    const QList<QByteArray> device{"X-Tessarin-Device: phone-0001",
                                   "X-Tessarin-Name: %E6%89%8B%E6%9C%BA", "X-Tessarin-Kind: phone"};
    ASSERT_EQ(request(controller->port(), "GET", state, device).status, 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->peers().size() == 1; }, 2000));
    EXPECT_EQ(controller->onlinePeers().size(), 1);
    EXPECT_EQ(controller->peers().first().name, QStringLiteral("手机"));
    EXPECT_EQ(controller->peers().first().kind, TransferPeer::Kind::phone);
    EXPECT_GE(peerChanges.count(), 1);

    // A device that keeps polling stays listed at every tick, long past its first window.
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(request(controller->port(), "GET", state, device).status, 200);
        QTest::qWait(100);
        ASSERT_EQ(controller->onlinePeers().size(), 1) << "poll " << i;
    }

    // Silence: the device drops out of the online list within a window and a tick, and
    // that is published (the sidebar redraws on it).
    QList<qsizetype> onlineWhenPublished;
    // Passing the controller as context disconnects this lambda when the controller is destroyed,
    // before the captured list goes away.
    QObject::connect(controller.get(), &TransferController::peersChanged, controller.get(),
                     [&] { onlineWhenPublished.append(controller->onlinePeers().size()); });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !onlineWhenPublished.isEmpty() && onlineWhenPublished.last() == 0; }, 2000));
    EXPECT_EQ(controller->peers().size(), 1); // still known, only offline
    const qsizetype afterSilence = peerChanges.count();
    QTest::qWait(100);
    // 100 ms is five ticks. None of them may publish peersChanged when the lists have not changed.
    EXPECT_EQ(peerChanges.count(), afterSilence); // unchanged lists cause no update

    // An uploaded text reaches the conversation through the change callback.
    const QByteArray text = "/t/" + controller->session()->token().toLatin1() + "/text";
    // A POST to /text from the known device becomes a peer message with the device's id and
    // decoded name as sender.
    ASSERT_EQ(request(controller->port(), "POST", text, device, "来自手机").status, 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->messages().size() == 1; }, 2000));
    EXPECT_EQ(controller->messages().first().payload.text, QStringLiteral("来自手机"));
    EXPECT_EQ(controller->messages().first().sender,
              TransferMessage::Sender::peer(QStringLiteral("phone-0001"), QStringLiteral("手机")));
}

// Covers what each clipboard item turns into. PNG and TIFF become PNG files, file URLs become one
// message each, and plain text is kept verbatim while HTML beside it is ignored. Anything else
// only beeps. Before a session exists, share() does nothing at all.
TEST_F(TransferControllerTest, SharesImagesFilesAndTextsFromThisComputer) {
    auto controller = make(loopback());
    // Without a session nothing happens, not even a beep.
    controller->share(ClipContent({{{PasteboardType::plainText, "x"}}}));
    EXPECT_TRUE(controller->messages().isEmpty());
    EXPECT_EQ(beeps, 0);

    // A temporary folder of the test's own, so that earlier runs leave no images behind.
    QTemporaryDir temporary;
    const QByteArray savedTemporary = qgetenv("TMPDIR");
    // QDir::tempPath follows TMPDIR, so the shared images go under this test's own folder. The
    // scope guard puts TMPDIR back on every exit.
    qputenv("TMPDIR", temporary.path().toUtf8());
    const auto restore = qScopeGuard([&] { qputenv("TMPDIR", savedTemporary); });

    TransferController::Options options = loopback();
    options.clock = clock.clock();
    // Replaces the sessionless controller with one on the manual clock. The clock does not move,
    // so every image lands in the same second.
    controller = make(options);
    controller->start();
    ASSERT_EQ(controller->state().kind(), Kind::running);

    controller->share(ClipContent({{{PasteboardType::png, test::encodedImage(3, 2)}}}));
    // Two images within one second keep two files.
    controller->share(ClipContent({{{PasteboardType::png, test::encodedImage(5, 4)}}}));
    ASSERT_EQ(controller->messages().size(), 2);
    // Image files are named after the current second. A second image within that second gets the
    // suffix "-2" instead of overwriting the first.
    EXPECT_EQ(controller->messages()[1].name,
              QStringLiteral("图片-%1-2.png").arg(clock.now().toSecsSinceEpoch()));
    const QString stem = QStringLiteral("图片-%1").arg(clock.now().toSecsSinceEpoch());
    const TransferMessage first = controller->messages()[0];
    EXPECT_EQ(first.name, stem + QStringLiteral(".png"));
    EXPECT_TRUE(first.sender.isMac());
    EXPECT_TRUE(first.isImage());
    EXPECT_EQ(QFileInfo(first.payload.filePath).absolutePath(),
              QDir::tempPath() + QStringLiteral("/Tessarin-share"));
    EXPECT_EQ(QImage(first.payload.filePath).size(), QSize(3, 2));
    EXPECT_EQ(QImage(controller->messages()[1].payload.filePath).size(), QSize(5, 4));
    // The share folder must be unreadable by group and others. Masking out everything else makes
    // the expected value an empty permission set.
    EXPECT_EQ(QFileInfo(QDir::tempPath() + QStringLiteral("/Tessarin-share")).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions());

    // A TIFF image is shared as PNG too.
    QImage tiffSource(7, 7, QImage::Format_RGB32);
    tiffSource.fill(Qt::blue);
    QByteArray tiff;
    QBuffer buffer(&tiff);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(tiffSource.save(&buffer, "TIFF"));
    controller->share(ClipContent({{{PasteboardType::tiff, tiff}}}));
    ASSERT_EQ(controller->messages().size(), 3);
    EXPECT_TRUE(controller->messages()[2].name.endsWith(QStringLiteral(".png")));
    EXPECT_EQ(QImage(controller->messages()[2].payload.filePath).size(), QSize(7, 7));

    // A file item posts each file.
    QTemporaryDir files;
    const QString a = files.filePath(QStringLiteral("a.pdf")),
                  b = files.filePath(QStringLiteral("b c.txt"));
    QFile(a).open(QIODevice::WriteOnly);
    QFile(b).open(QIODevice::WriteOnly);
    controller->share(
        ClipContent({{{PasteboardType::fileURL, QUrl::fromLocalFile(a).toEncoded()}},
                     {{PasteboardType::fileURL, QUrl::fromLocalFile(b).toEncoded()}}}));
    // Two file URL items add two messages, 3 and 4. Each file is shared in place by its path, and
    // its name keeps the space.
    ASSERT_EQ(controller->messages().size(), 5);
    EXPECT_EQ(controller->messages()[3].payload.filePath, a);
    EXPECT_EQ(controller->messages()[4].name, QStringLiteral("b c.txt"));

    // A text item posts its text.
    controller->share(ClipContent({{{PasteboardType::plainText, "  some text "},
                                    {PasteboardType::html, "<b>some text</b>"}}}));
    ASSERT_EQ(controller->messages().size(), 6);
    EXPECT_EQ(controller->messages()[5].payload.text, QStringLiteral("  some text "));
    EXPECT_EQ(beeps, 0);

    // Nothing to share: no file, no text, or an image that does not decode.
    controller->share(ClipContent({{{PasteboardType::html, "<b>x</b>"}}}));
    controller->share(ClipContent({{{PasteboardType::png, "not a png"}}}));
    controller->share(ClipContent({{{PasteboardType::fileURL, "https://example.com/a.txt"}}}));
    // Three refused shares beep three times: HTML without plain text, bytes that do not decode as
    // PNG, and a URL that is not a local file. None adds a message.
    EXPECT_EQ(beeps, 3);
    EXPECT_EQ(controller->messages().size(), 6);
}

// Sharing from an empty clipboard beeps. A cancelled chooser adds nothing, and a non-local URL in
// its answer is dropped. A whitespace-only draft is neither sent nor cleared, while any other
// draft is sent verbatim and cleared. Copying a text gives one plain-text item, and copying a file
// gives only a file URL.
TEST_F(TransferControllerTest, ClipboardChosenFilesDraftsCopiesAndRemovals) {
    auto controller = make(loopback());
    controller->start();
    ASSERT_EQ(controller->state().kind(), Kind::running);
    const qint64 revision = controller->session()->revision();

    controller->shareCurrentClipboard(); // empty clipboard
    EXPECT_EQ(beeps, 1);
    pasteboard.copyFromOtherApp({{{PasteboardType::plainText, "from the clipboard"}}});
    controller->shareCurrentClipboard();
    ASSERT_EQ(controller->messages().size(), 1);
    EXPECT_EQ(controller->messages()[0].payload.text, QStringLiteral("from the clipboard"));

    controller->chooseFilesToShare(); // cancelled
    EXPECT_EQ(chooser.asked, 1);
    EXPECT_EQ(controller->messages().size(), 1);
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("notes.md"));
    QFile(path).open(QIODevice::WriteOnly);
    chooser.answer = {QUrl::fromLocalFile(path), QUrl(QStringLiteral("https://example.com/x"))};
    controller->chooseFilesToShare();
    ASSERT_EQ(controller->messages().size(), 2);
    EXPECT_EQ(controller->messages()[1].payload.filePath, path);

    controller->setDraft(QStringLiteral(" \n\t "));
    controller->sendDraft();
    EXPECT_EQ(controller->messages().size(), 2);
    EXPECT_EQ(controller->draft(), QStringLiteral(" \n\t "));
    controller->setDraft(QStringLiteral("  hi  "));
    controller->sendDraft();
    ASSERT_EQ(controller->messages().size(), 3);
    EXPECT_EQ(controller->messages()[2].payload.text, QStringLiteral("  hi  "));
    EXPECT_TRUE(controller->draft().isEmpty());

    controller->copy(controller->messages()[2]);
    EXPECT_EQ(pasteboard.plainText(), QStringLiteral("  hi  "));
    EXPECT_EQ(pasteboard.itemCount(), 1);
    controller->copy(controller->messages()[1]);
    EXPECT_EQ(pasteboard.types(), QStringList{PasteboardType::fileURL});
    EXPECT_EQ(pasteboard.itemData(0, PasteboardType::fileURL),
              QUrl::fromLocalFile(path).toEncoded());

    const TransferMessage removed = controller->messages()[1];
    controller->removeMessage(removed);
    EXPECT_EQ(controller->messages().size(), 2);
    EXPECT_TRUE(QFileInfo::exists(path));
    // Four changes since the start: the clipboard text, the chosen file, the sent draft and the
    // removal. Removing a message leaves its file on disk.
    EXPECT_EQ(controller->session()->revision(), revision + 4);
}

TEST_F(TransferControllerTest, ASessionThatCannotBeMadeFailsWithItsReason) {
    const QByteArray savedHome = qgetenv("HOME");
    QTemporaryDir home;
    // A plain file named Downloads in the fake home makes the session's folder impossible to
    // create, so start() must fail.
    QFile blocker(home.filePath(QStringLiteral("Downloads")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("HOME", home.path().toUtf8());
    auto controller = make(loopback());
    controller->start();
    // HOME is restored right after start(), since the failure is already decided and later tests
    // need the real HOME.
    qputenv("HOME", savedHome);
    EXPECT_EQ(controller->state().kind(), Kind::failed);
    EXPECT_TRUE(controller->state().message().contains(QStringLiteral("Tessarin")));
    EXPECT_FALSE(controller->urlString());
    EXPECT_EQ(controller->port(), 0);
}

// computerName reads PRETTY_HOSTNAME from the given file. It accepts double quotes with backslash
// escapes, single quotes, or no quotes, and ignores other keys. Without the file it falls back to
// the host name, unless that name is empty or "localhost", in which case a fixed Chinese word is
// used.
TEST(TransferControllerName, ComesFromMachineInfoThenTheHostName) {
    QTemporaryDir dir;
    struct Case {
        QByteArray file;
        QString expected;
    };
    const Case cases[] = {
        {"PRETTY_HOSTNAME=\"Tom's \\\"Laptop\\\"\"\nICON_NAME=computer\n",
         QStringLiteral("Tom's \"Laptop\"")},
        {"CHASSIS=laptop\nPRETTY_HOSTNAME='小明的电脑'\n", QStringLiteral("小明的电脑")},
        {"PRETTY_HOSTNAME=plain\n", QStringLiteral("plain")},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("machine-info"));
        QFile file(path);
        // Truncate lets each row reuse the same file without leftovers from a longer earlier row.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.file);
        file.close();
        EXPECT_EQ(TransferController::computerName(path), c.expected);
    }
    const QString fallback = TransferController::computerName(dir.filePath(QStringLiteral("none")));
    EXPECT_FALSE(fallback.isEmpty());
    const QString host = QSysInfo::machineHostName();
    if (!host.isEmpty() && host != QLatin1String("localhost")) {
        EXPECT_EQ(fallback, host);
    } else {
        EXPECT_EQ(fallback, QStringLiteral("电脑"));
    }
}
