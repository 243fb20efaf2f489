/*
 * Exercises the transfer router through the same entry points the server uses. `handle` takes a
 * whole request, `screen` judges a head alone, and `presentsToken` checks only the path. Requests
 * go through the real head parser, and the session reads its time from the fixture's `now`, so
 * `advance` moves expiry and presence deliberately. The `changes` counter records each `onChange`
 * call, showing which events are reported as news. The tests cover refusals, device-header
 * cleaning, peer presence, the state document with its revision and text filtering, uploads and
 * stored names, downloads, waiting state requests, and the byte-count formatting used in messages.
 */
#include "transfer/TransferRouter.h"
#include "support/ByteCountFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>

using namespace tessarin;
using namespace std::chrono_literals;

namespace {

using Headers = QMap<QString, QString>;

// Ten characters, inside the 8-to-64 range the peer-id check accepts.
const QString phoneID = QStringLiteral("phone-0001");
// The name is sent percent-encoded, and the router decodes it before storing it or showing it.
const Headers phone{{"x-tessarin-device", phoneID},
                    {"x-tessarin-name", "%E6%89%8B%E6%9C%BA%201"}, // "手机 1"
                    {"x-tessarin-kind", "phone"}};

// A request as the server hands it over: the head goes through the real parser.
HTTPRequest makeRequest(const QString& method, const QString& target, const Headers& headers = {},
                        const QByteArray& body = {}) {
    // Builds raw HTTP/1.1 text and parses it, so path cleanup, query decoding and header handling
    // match what the server hands over. The parser is given the largest possible size limit so no
    // test body is cut off.
    QByteArray head = (method + u' ' + target + QStringLiteral(" HTTP/1.1\r\n")).toUtf8();
    head += "Host: 127.0.0.1:8080\r\n";
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        head += (it.key() + QStringLiteral(": ") + it.value() + QStringLiteral("\r\n")).toUtf8();
    // Content-Length always matches the body given, so an empty body declares 0.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    const HeadParseResult parsed = HTTPParser::parseHead(head, std::numeric_limits<qint64>::max());
    EXPECT_TRUE(parsed.isHead()) << target.toStdString();
    return HTTPRequest(parsed.head(), body);
}

// The body as the device receives it, from memory or from the file.
QByteArray bodyOf(const HTTPResponse& response) {
    // File-backed responses are read with pread from offset 0 for the file's size. A failed read
    // gives an empty result instead of negative-length data.
    if (!response.bodyFile) return response.joinedBody();
    QByteArray data(response.bodyFile->size(), Qt::Uninitialized);
    const ssize_t n = ::pread(response.bodyFile->fd(), data.data(), size_t(data.size()), 0);
    data.truncate(std::max<ssize_t>(n, 0));
    return data;
}

// Percent-encodes the UTF-8 bytes, as a device does for query values and the name header.
QString encoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

class TransferRouterTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(TransferSession::defaultReceivedDirectory()).removeRecursively();
        // The session's clock is the fixture's `now`, so `advance` controls expiry, message times
        // and when a peer counts as online.
        session = std::make_shared<TransferSession>(TransferSession::makeToken(), 600s,
                                                    [this] { return now; });
        router = std::make_unique<TransferRouter>(session, maxFile, QStringLiteral("书房电脑"));
        // Counts every `onChange` call, so tests can tell which events the router reports.
        router->onChange = [this] { ++changes; };
        base = QStringLiteral("/t/") + session->token();
    }
    void TearDown() override {
        QDir(TransferSession::defaultReceivedDirectory()).removeRecursively();
    }

    HTTPResponse get(const QString& route, const Headers& headers = {}) {
        return router->handle(makeRequest(QStringLiteral("GET"), base + route, headers));
    }
    HTTPResponse post(const QString& route, const QByteArray& body,
                      const Headers& headers = phone) {
        return router->handle(makeRequest(QStringLiteral("POST"), base + route, headers, body));
    }
    QJsonObject state(const QString& query, const Headers& headers = {}) {
        const HTTPResponse response = get(QStringLiteral("/state") + query, headers);
        EXPECT_EQ(response.status, 200);
        return QJsonDocument::fromJson(bodyOf(response)).object();
    }
    // Moves only the session's clock; nothing here waits in real time.
    void advance(std::chrono::milliseconds by) { now = now.addMSecs(by.count()); }

    // A 1000-byte file limit makes the one-byte-over case a 1001-byte body and keeps the limit
    // text short.
    static constexpr qint64 maxFile = 1000;
    // With this fixed start, expiresAt is 1,800,000,600 s and message times are 1,800,000,000,000
    // ms.
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    std::shared_ptr<TransferSession> session;
    std::unique_ptr<TransferRouter> router;
    QString base;
    int changes = 0;
};

struct Case {
    const char* name;
    QString method;
    // Targets starting with "~" are expanded in the loop below. Targets without it, such as "/t",
    // are sent unchanged.
    QString target; // "~" stands for the session's base path
    Headers headers;
    QByteArray body;
    int status;
    QString text; // expected body when not empty
};

} // namespace

TEST_F(TransferRouterTest, AnswersTable) {
    const QString noDevice = QStringLiteral("缺少设备标识，请刷新页面");
    const QString noItem = QStringLiteral("内容不存在");
    // Every row is refused. Device ids must be 8 to 64 ASCII letters, digits, '-' or '_', so the
    // 7- and 65-character ids and the one containing a dot fail. Texts that are empty, only
    // whitespace (including U+3000), or not valid UTF-8 share one refusal. The limits are checked
    // one byte over.
    const Case cases[] = {
        {"wrong token", "GET", "/t/not-the-token", {}, {}, 404, "Not Found"},
        {"wrong token with a route", "GET", "/t/not-the-token/state", {}, {}, 404, "Not Found"},
        {"no token", "GET", "/t", {}, {}, 404, "Not Found"},
        {"prefix other than t", "GET", "/x" + base.mid(2), {}, {}, 404, "Not Found"},
        {"root", "GET", "/", {}, {}, 404, "Not Found"},
        {"unknown GET route", "GET", "~/nothing", {}, {}, 404, "Not Found"},
        {"GET of an upload route", "GET", "~/text", phone, {}, 404, "Not Found"},
        {"POST without device", "POST", "~/text", {}, "hi", 400, noDevice},
        {"POST to the page without device", "POST", "~", {}, {}, 400, noDevice},
        {"device id of 7",
         "POST",
         "~/text",
         {{"x-tessarin-device", "1234567"}},
         "hi",
         400,
         noDevice},
        {"device id of 65",
         "POST",
         "~/text",
         {{"x-tessarin-device", QString(65, u'a')}},
         "hi",
         400,
         noDevice},
        {"device id with a dot",
         "POST",
         "~/text",
         {{"x-tessarin-device", "abcd.efgh"}},
         "hi",
         400,
         noDevice},
        {"POST to the base path", "POST", "~/", phone, "hi", 404, "Not Found"},
        {"POST to an unknown route", "POST", "~/other", phone, "hi", 404, "Not Found"},
        {"PUT", "PUT", "~/text", phone, "hi", 405, "Method Not Allowed"},
        {"DELETE", "DELETE", "~/item/x", phone, {}, 405, "Method Not Allowed"},
        {"HEAD", "HEAD", "~", {}, {}, 405, "Method Not Allowed"},
        {"item without id", "GET", "~/item", {}, {}, 404, noItem},
        {"item with a malformed id", "GET", "~/item/not-a-uuid", {}, {}, 404, noItem},
        {"item with braces",
         "GET",
         "~/item/{" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "}",
         {},
         {},
         404,
         noItem},
        {"item with an unknown id",
         "GET",
         "~/item/" + QUuid::createUuid().toString(QUuid::WithoutBraces),
         {},
         {},
         404,
         noItem},
        {"blank text", "POST", "~/text", phone, " \r\n\t\u3000\n", 400,
         QStringLiteral("内容为空或不是 UTF-8 文本")},
        {"empty text",
         "POST",
         "~/text",
         phone,
         {},
         400,
         QStringLiteral("内容为空或不是 UTF-8 文本")},
        {"text not UTF-8", "POST", "~/text", phone, "caf\xe9", 400,
         QStringLiteral("内容为空或不是 UTF-8 文本")},
        {"text one byte too long", "POST", "~/text", phone,
         QByteArray(TransferRouter::maxTextBytes + 1, 'a'), 413, QStringLiteral("文本超过 512 KB")},
        {"empty file", "POST", "~/file?name=a.txt", phone, {}, 400, QStringLiteral("文件为空")},
        {"file one byte too long", "POST", "~/file?name=a.bin", phone, QByteArray(maxFile + 1, 'x'),
         413, QStringLiteral("文件超过 1 KB")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString target = c.target;
        // "~" is replaced with the session base, keeping anything after it, such as "/text".
        if (target.startsWith(u'~')) target = base + target.mid(1);
        const HTTPResponse response =
            router->handle(makeRequest(c.method, target, c.headers, c.body));
        EXPECT_EQ(response.status, c.status);
        // Compares the whole body, so the wording of each refusal is checked and not just its
        // status.
        EXPECT_EQ(QString::fromUtf8(response.body), c.text);
        // Even 404 and 405 answers are plain UTF-8 text.
        EXPECT_EQ(response.headers.value("Content-Type"), "text/plain; charset=utf-8");
    }
    // Nothing above was a valid post.
    EXPECT_TRUE(session->messages().isEmpty());
    // No refusal created a message or moved the revision.
    EXPECT_EQ(session->revision(), 0);
}

// What the server asks before it reads a body: the head alone decides these, with the very
// answer the whole request would get.
TEST_F(TransferRouterTest, ScreeningHeadsBeforeTheirBodies) {
    // Parses the request without a body, then sets the declared length by hand. This mirrors a
    // head that has arrived while its body has not.
    auto head = [&](const QString& method, const QString& target, const Headers& headers,
                    qint64 length) {
        HTTPRequestHead h;
        const HTTPRequest parsed = makeRequest(method, target, headers);
        h.method = parsed.method;
        h.path = parsed.path;
        h.query = parsed.query;
        h.headers = parsed.headers;
        h.contentLength = length;
        return h;
    };
    struct Screen {
        const char* name;
        QString method;
        QString target;
        Headers headers;
        qint64 length;
        // 0 means `screen` returns no answer: the request must be read in full.
        int status; // 0: the body is needed
    };
    // A GET with a body still needs it read, as does any upload within its limit.
    const Screen cases[] = {
        {"wrong token", "POST", "/t/wrong/file", phone, 5000, 404},
        {"no device", "POST", base + "/file", {}, 5000, 400},
        {"unknown route", "POST", base + "/other", phone, 10, 404},
        {"PUT", "PUT", base + "/file", phone, 10, 405},
        {"text over the limit", "POST", base + "/text", phone, TransferRouter::maxTextBytes + 1,
         413},
        {"file over the limit", "POST", base + "/file", phone, maxFile + 1, 413},
        {"text within the limit", "POST", base + "/text", phone, TransferRouter::maxTextBytes, 0},
        {"file within the limit", "POST", base + "/file?name=a", phone, maxFile, 0},
        {"GET with a body", "GET", base + "/state", {}, 10, 0},
    };
    for (const Screen& c : cases) {
        SCOPED_TRACE(c.name);
        const HTTPRequestHead h = head(c.method, c.target, c.headers, c.length);
        // An answer from `screen` means the server can reply without reading the body.
        const std::optional<HTTPResponse> early = router->screen(h);
        ASSERT_EQ(early.has_value(), c.status != 0);
        if (!early) continue;
        EXPECT_EQ(early->status, c.status);
        // The same answer as for the whole request.
        const HTTPResponse whole =
            router->handle(makeRequest(c.method, c.target, c.headers, QByteArray(c.length, 'x')));
        EXPECT_EQ(early->status, whole.status);
        EXPECT_EQ(early->body, whole.body);
    }
    EXPECT_TRUE(session->messages().isEmpty());
    // After 600 s the session has ended, and even an upload that would otherwise need its body is
    // refused with 410 at the head.
    advance(600s);
    EXPECT_EQ(router->screen(head("POST", base + "/file", phone, 10))->status, 410);
}

// Once expired, every request is answered 410 with the same text. This includes wrong tokens and
// paths outside /t. No device is recorded either.
TEST_F(TransferRouterTest, ExpiredSessionAnswersGoneToEverything) {
    // 600 s is the session's full lifetime, so this lands exactly at expiry.
    advance(600s);
    const QString gone = QStringLiteral("会话已结束，请在电脑上重新打开传输窗口。");
    for (const QString& target :
         {base, base + "/state", QStringLiteral("/t/wrong/state"), QStringLiteral("/elsewhere")}) {
        for (const QString& method :
             {QStringLiteral("GET"), QStringLiteral("POST"), QStringLiteral("PUT")}) {
            const HTTPResponse response = router->handle(makeRequest(method, target, phone, "x"));
            EXPECT_EQ(response.status, 410) << target.toStdString();
            EXPECT_EQ(QString::fromUtf8(response.body), gone);
        }
    }
    EXPECT_TRUE(session->peers().isEmpty());
}

TEST_F(TransferRouterTest, PageWithAndWithoutTrailingSlash) {
    for (const QString& target :
         {base, base + "/", QStringLiteral("//t//") + session->token() + "//"}) {
        const HTTPResponse response = router->handle(makeRequest("GET", target));
        EXPECT_EQ(response.status, 200);
        // The page's headers are exactly those of HTTPResponse::html.
        EXPECT_EQ(response.headers, HTTPResponse::html(QString()).headers);
        EXPECT_TRUE(response.body.contains("<html lang=\"zh-CN\">"));
    }
    // A GET without a device is served and records nobody.
    EXPECT_TRUE(session->peers().isEmpty());
    EXPECT_EQ(changes, 0);
}

// Each case polls the full state as a new device and checks the name and kind stored for it.
// Undecodable, missing or empty names fall back to one default name. Names are cut to 24 whole
// characters, and control and format characters are removed. Only some kinds are accepted, matched
// case-sensitively, so "watch" and "Phone" become "desktop".
TEST_F(TransferRouterTest, DeviceHeaders) {
    struct DeviceCase {
        const char* name;
        Headers headers;
        QString expectedName;
        QString expectedKind;
    };
    const DeviceCase cases[] = {
        {"decoded name", phone, QStringLiteral("手机 1"), "phone"},
        {"invalid escape", {{"x-tessarin-name", "bad%zzname"}}, QStringLiteral("访客"), "desktop"},
        {"missing name", {}, QStringLiteral("访客"), "desktop"},
        {"only controls and spaces",
         {{"x-tessarin-name", "%01%20%0A%E2%80%8B"}},
         QStringLiteral("访客"),
         "desktop"},
        {"30 characters cut to 24",
         {{"x-tessarin-name", QString(30, u'n')}},
         QString(24, u'n'),
         "desktop"},
        {"controls removed inside",
         {{"x-tessarin-name", "a%0Ab%E2%80%AEc"}, {"x-tessarin-kind", "tablet"}},
         QStringLiteral("abc"),
         "tablet"},
        // Whole characters at the cut, also where Qt's finder splits a surrogate pair.
        {"Thai and an emoji cut to 24",
         {{"x-tessarin-name", encoded(QString(23, QChar(0x0E01)) + QStringLiteral("😀😀"))}},
         QString(23, QChar(0x0E01)) + QStringLiteral("😀"),
         "desktop"},
        // Emoji sequences stay whole; direction overrides and invisible marks still go.
        {"family emoji, heart, flag and a joined script",
         {{"x-tessarin-name",
           encoded(QStringLiteral(
               "👨‍👩‍👧‍👦❤️🏴󠁧󠁢󠁳󠁣󠁴󠁿क्‍ष"))}},
         QStringLiteral("👨‍👩‍👧‍👦❤️🏴󠁧󠁢󠁳󠁣󠁴󠁿क्‍ष"),
         "desktop"},
        {"direction overrides, isolates, marks and a stray joiner",
         {{"x-tessarin-name",
           encoded(QStringLiteral("\u200D\u202Eab\u2066c\u2069\u200F\uFEFFd\u2028e\u200D"))}},
         QStringLiteral("abcde"),
         "desktop"},
        {"kind watch", {{"x-tessarin-name", "W"}, {"x-tessarin-kind", "watch"}}, "W", "desktop"},
        {"kind in upper case",
         {{"x-tessarin-name", "P"}, {"x-tessarin-kind", "Phone"}},
         "P",
         "desktop"},
    };
    int index = 0;
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Headers headers = c.headers;
        const QString id = QStringLiteral("device-%1").arg(index++, 4, 10, QLatin1Char('0'));
        // A case without its own id gets device-0000, device-0001 and so on, so every case is a
        // device seen for the first time.
        if (!headers.contains("x-tessarin-device")) headers.insert("x-tessarin-device", id);
        const int before = changes;
        // rev=-1 asks for the full document, so the peer list is included.
        const QJsonObject document = state(QStringLiteral("?rev=-1"), headers);
        // A device seen for the first time is reported exactly once.
        EXPECT_EQ(changes, before + 1);
        bool found = false;
        // Other peers from earlier cases are still in the list; only the one with this case's id
        // is checked.
        for (const QJsonValue& peer : document.value("peers").toArray()) {
            if (peer["id"].toString() != headers.value("x-tessarin-device")) continue;
            found = true;
            EXPECT_EQ(peer["name"].toString(), c.expectedName);
            EXPECT_EQ(peer["kind"].toString(), c.expectedKind);
        }
        EXPECT_TRUE(found);
    }
}

TEST_F(TransferRouterTest, PeersComeAndGo) {
    // The first sight of the phone is reported.
    state("", phone);
    EXPECT_EQ(changes, 1);
    state("", phone); // seen again within 10 s with the same name: nothing to tell
    EXPECT_EQ(changes, 1);
    // A stored text is news too, which makes two changes.
    ASSERT_EQ(post("/text", "你好").status, 200);
    EXPECT_EQ(changes, 2);

    // After 10 s of silence the phone is outside the online window, so it is dropped from the peer
    // list.
    advance(10s);
    const Headers desk{{"x-tessarin-device", "desk-000001"}, {"x-tessarin-name", "Desk"}};
    QJsonObject document = state("?rev=-1", desk);
    const QJsonArray peers = document["peers"].toArray();
    ASSERT_EQ(peers.size(), 1);
    EXPECT_EQ(peers[0]["id"].toString(), "desk-000001");
    // The silent phone is gone from the peers, its message still carries its name.
    const QJsonArray messages = document["messages"].toArray();
    ASSERT_EQ(messages.size(), 1);
    // The message keeps the sender's id and name from when it was posted, even after the peer has
    // gone.
    EXPECT_EQ(messages[0]["from"].toString(), phoneID);
    EXPECT_EQ(messages[0]["fromName"].toString(), QStringLiteral("手机 1"));

    state("", phone); // back after being offline
    // The desk's arrival and the phone's return each counted once, making 4.
    EXPECT_EQ(changes, 4);
}

TEST_F(TransferRouterTest, StateDocument) {
    // Five messages result: peer texts at seq 1, 3 and 4, a text from the computer at 2 and a file
    // from the computer at 5.
    ASSERT_EQ(post("/text", "first").status, 200);
    session->post(TransferMessage::Payload::fromText(QStringLiteral("second from mac")),
                  TransferMessage::Sender::mac());
    ASSERT_EQ(post("/text", "  third  ").status, 200);
    ASSERT_EQ(post("/text", "fourth\nline").status, 200);
    // The upper-case .PNG extension still marks the file as an image.
    const QString photo = QDir::temp().filePath(QStringLiteral("tessarin-router-photo.PNG"));
    {
        QFile file(photo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("png bytes");
    }
    const TransferMessage file =
        session->post(TransferMessage::Payload::fromFile(photo), TransferMessage::Sender::mac());
    // The file is deleted before the state is read, but its entry still reports 9 bytes, so the
    // size is taken when the message is posted.
    QFile::remove(photo);

    // With have=3, only seq 4 carries its text: seq 1 to 3 are at or below `have`, and seq 5 is a
    // file.
    const HTTPResponse response = get(QStringLiteral("/state?rev=-1&have=3"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.headers.value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(response.headers.value("Cache-Control"), "no-store");
    // The body has no newline; the newline inside a text is written escaped.
    EXPECT_FALSE(bodyOf(response).contains('\n')); // compact

    const QJsonObject document = QJsonDocument::fromJson(bodyOf(response)).object();
    EXPECT_EQ(document["rev"].toInteger(), 5);
    EXPECT_EQ(document["expiresAt"].toInteger(), 1'800'000'600);
    EXPECT_EQ(document["host"].toString(), QStringLiteral("书房电脑"));
    EXPECT_EQ(document["maxFileBytes"].toInteger(), maxFile);
    EXPECT_EQ(document["maxServedBytes"].toInteger(), TransferRouter::maxServedFileBytes);
    const QJsonArray messages = document["messages"].toArray();
    ASSERT_EQ(messages.size(), 5);
    for (int i = 0; i < 5; ++i) {
        const QJsonObject m = messages[i].toObject();
        EXPECT_EQ(m["seq"].toInteger(), i + 1);
        // Texts only above `have`.
        EXPECT_EQ(m.contains("text"), i + 1 > 3 && i + 1 != 5) << i;
        // The clock never moved, so every time is the start value in milliseconds.
        EXPECT_EQ(m["time"].toInteger(), 1'800'000'000'000LL);
    }
    EXPECT_EQ(messages[1]["from"].toString(), "mac");
    EXPECT_EQ(messages[1]["fromName"].toString(), QStringLiteral("书房电脑"));
    EXPECT_EQ(messages[3]["text"].toString(), "fourth\nline");
    // The display name replaces the newline with " ⏎ ", while `text` keeps it as sent.
    EXPECT_EQ(messages[3]["name"].toString(), QStringLiteral("fourth \u23CE line"));
    EXPECT_EQ(messages[3]["kind"].toString(), "text");
    // "fourth\nline" is 6 + 1 + 4 = 11 UTF-8 bytes.
    EXPECT_EQ(messages[3]["size"].toInteger(), 11);
    EXPECT_FALSE(messages[3]["image"].toBool());
    const QJsonObject fileEntry = messages[4].toObject();
    // The id is the UUID without braces, in upper case.
    EXPECT_EQ(fileEntry["id"].toString(), file.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(fileEntry["kind"].toString(), "file");
    EXPECT_EQ(fileEntry["name"].toString(), "tessarin-router-photo.PNG");
    EXPECT_EQ(fileEntry["size"].toInteger(), 9);
    EXPECT_TRUE(fileEntry["image"].toBool());

    // Up to date: presence data only.
    EXPECT_FALSE(state("?rev=5").contains("messages"));
    // The limits are sent even when messages are left out.
    EXPECT_EQ(state("?rev=5")["maxFileBytes"].toInteger(), maxFile);
    EXPECT_FALSE(state("?rev=+5").contains("messages"));
    EXPECT_TRUE(state("?rev=4").contains("messages"));
    EXPECT_TRUE(state("?rev=5x").contains("messages"));
    EXPECT_TRUE(state("").contains("messages"));
    // An unreadable `have` counts as 0: every text is sent.
    const QJsonArray all = state("?have=abc")["messages"].toArray();
    EXPECT_EQ(all[0]["text"].toString(), "first");
    EXPECT_EQ(all[2]["text"].toString(), "  third  ");
}

TEST_F(TransferRouterTest, TextUploadLimits) {
    const QByteArray largest(TransferRouter::maxTextBytes, 'a');
    // A text of exactly maxTextBytes is accepted.
    EXPECT_EQ(post("/text", largest).status, 200);
    // A trailing slash on the route is accepted, and leading and trailing whitespace is kept.
    const HTTPResponse ok = post("/text/", QStringLiteral("  你好\n").toUtf8());
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "ok");
    const QList<TransferMessage> messages = session->messages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].size, TransferRouter::maxTextBytes);
    EXPECT_EQ(messages[1].payload.text, QStringLiteral("  你好\n"));
    // The sender is the peer id with its decoded name.
    EXPECT_EQ(messages[1].sender, TransferMessage::Sender::peer(phoneID, QStringLiteral("手机 1")));
}

// Uploads are stored under cleaned, unused names in the session folder with mode 0600. A repeated
// name gets -2, -3 before its extension. Path pieces cannot climb out of the folder:
// "../../.bashrc" becomes "-.-.bashrc". A name that cleans to nothing takes the default name, and
// a missing name takes the next free form of it. A 200-character name comes out as 120 characters
// with ".txt" kept.
TEST_F(TransferRouterTest, FileUploadsLandPrivatelyUnderFreeNames) {
    const QString folder = session->receivedDirectory();
    struct Upload {
        QString name;         // null: no name in the query
        QString expectedName; // as stored in the received folder
    };
    const QString longName = QString(196, u'a') + QStringLiteral(".txt");
    const Upload uploads[] = {
        {QStringLiteral("photo.jpg"), QStringLiteral("photo.jpg")},
        {QStringLiteral("photo.jpg"), QStringLiteral("photo-2.jpg")},
        {QStringLiteral("photo.jpg"), QStringLiteral("photo-3.jpg")},
        {QStringLiteral("../../.bashrc"), QStringLiteral("-.-.bashrc")},
        {QStringLiteral("/etc/passwd"), QStringLiteral("-etc-passwd")},
        {QStringLiteral("a\u0001b\nc\u202Ed.txt"), QStringLiteral("abcd.txt")},
        {QStringLiteral(" .. "), QStringLiteral("文件")},
        {QString(), QStringLiteral("文件-2")},
        // Cut to 120 characters in its base: the extension stays.
        {longName, QString(116, u'a') + QStringLiteral(".txt")},
    };
    bool first = true;
    for (const Upload& upload : uploads) {
        SCOPED_TRACE(upload.expectedName.left(20).toStdString());
        // A null name sends no query at all, which differs from sending an empty name.
        const QString query =
            upload.name.isNull() ? QString() : QStringLiteral("?name=") + encoded(upload.name);
        const QByteArray body = "content of " + upload.expectedName.toUtf8();
        const int before = changes;
        const HTTPResponse response = post(QStringLiteral("/file") + query, body);
        ASSERT_EQ(response.status, 200) << response.body.toStdString();
        EXPECT_EQ(response.body, "ok");
        // The first upload also introduces the device.
        EXPECT_EQ(changes - before, first ? 2 : 1);
        first = false;

        const TransferMessage message = session->messages().last();
        ASSERT_TRUE(message.payload.isFile());
        const QFileInfo stored(message.payload.filePath);
        EXPECT_EQ(stored.absolutePath(), folder);
        EXPECT_EQ(stored.fileName(), upload.expectedName);
        // The message shows the name the file was stored under, not the name that was sent.
        EXPECT_EQ(message.name, stored.fileName());
        EXPECT_EQ(message.size, body.size());
        QFile file(stored.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), body);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(stored.filePath()).constData(), &info), 0);
        // Exactly 0600: only the owner can read or write it.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
    // The "../../.bashrc" upload created nothing in the home folder.
    EXPECT_FALSE(QFile::exists(QDir::homePath() + QStringLiteral("/.bashrc")));
    // No temporary file is left behind.
    EXPECT_TRUE(QDir(folder)
                    .entryList({QStringLiteral(".tessarin-upload-*")}, QDir::Hidden | QDir::Files)
                    .isEmpty());
    // Long names in a multi-byte script stay within what file systems allow.
    ASSERT_EQ(post("/file?name=" + encoded(QString(196, u'长') + ".txt"), "x").status, 200);
    const QString wide = QFileInfo(session->messages().last().payload.filePath).fileName();
    EXPECT_FALSE(wide.isEmpty());
    // 255 bytes is the usual limit for a file name. Three-byte characters make the cut fall well
    // before 120 characters.
    EXPECT_LE(wide.toUtf8().size(), 255);
    // The cut keeps whole characters and the ".txt" extension.
    EXPECT_EQ(wide, QString(wide.size() - 4, u'长') + QStringLiteral(".txt"));
    // A file of exactly the limit is accepted.
    EXPECT_EQ(post("/file?name=max.bin", QByteArray(maxFile, 'm')).status, 200);
}

TEST_F(TransferRouterTest, ReceivedFilesCarryTheSessionsOwnOrigin) {
    // Reads the origin attribute of the newest stored file. It returns nullopt when getxattr
    // fails, leaving errno set for the check below.
    auto originOf = [&](const HTTPResponse& response) -> std::optional<QByteArray> {
        EXPECT_EQ(response.status, 200);
        const QByteArray path = QFile::encodeName(session->messages().last().payload.filePath);
        char value[256] = {};
        const ssize_t n =
            ::getxattr(path.constData(), TransferRouter::originAttribute, value, sizeof value);
        if (n < 0) return std::nullopt;
        return QByteArray(value, int(n));
    };
    const std::optional<QByteArray> unset = originOf(post("/file?name=origin.txt", "hello"));
    // A file system without user attributes skips the test rather than failing it.
    if (!unset && (errno == ENOTSUP || errno == EOPNOTSUPP))
        GTEST_SKIP() << "the file system of the test folder has no user attributes";
    // Before setOrigin is called, files carry this fixed value.
    EXPECT_EQ(unset, "tessarin:transfer");

    // Whatever Host a client sends, the attribute names where the session really is.
    router->setOrigin(QStringLiteral("http://192.168.1.20:41234/"));
    HTTPRequest forged =
        makeRequest(QStringLiteral("POST"), base + "/file?name=o.txt", phone, "hello");
    // Replaces the parsed Host header with another server's name. The stored attribute must still
    // be the origin set above.
    forged.headers.insert(QStringLiteral("host"), QStringLiteral("evil.example"));
    EXPECT_EQ(originOf(router->handle(forged)), "http://192.168.1.20:41234/");
}

TEST_F(TransferRouterTest, UnstorableFileAnswers503) {
    // The received folder vanished under the session (removed by the user).
    ASSERT_TRUE(QDir(session->receivedDirectory()).removeRecursively());
    const HTTPResponse response = post("/file?name=x.txt", "data");
    EXPECT_EQ(response.status, 503);
    // The upload is answered 503 with the same text a failed disk write gives, and no message is
    // posted.
    EXPECT_EQ(QString::fromUtf8(response.body), QStringLiteral("无法保存文件"));
    EXPECT_TRUE(session->messages().isEmpty());
}

TEST_F(TransferRouterTest, Downloads) {
    QDir dir(QDir::temp().filePath(QStringLiteral("tessarin-router-downloads")));
    dir.removeRecursively();
    ASSERT_TRUE(dir.mkpath("."));
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return dir.filePath(name);
    };
    auto postFile = [&](const QString& path) {
        return session
            ->post(TransferMessage::Payload::fromFile(path), TransferMessage::Sender::mac())
            .id.toString(QUuid::WithoutBraces);
    };
    const QString png = postFile(write("pic.png", "PNGDATA"));
    // The name contains a space, a non-ASCII script and double quotes, to test how it is encoded
    // in the header.
    const QString pdf = postFile(write(QStringLiteral("中文 名\"a\".pdf"), "PDF"));
    const QString text =
        session
            ->post(TransferMessage::Payload::fromText("全文 text"), TransferMessage::Sender::mac())
            .id.toString(QUuid::WithoutBraces);
    // Posted and then deleted, so its message points to a file that no longer exists.
    const QString gone = postFile(write("gone.txt", "x"));
    QFile::remove(dir.filePath("gone.txt"));
    const QString huge = postFile(write("huge.bin", {}));
    // One byte over the download limit; `largest` below is exactly at it.
    ASSERT_TRUE(QFile::resize(dir.filePath("huge.bin"), TransferRouter::maxServedFileBytes + 1));
    const QString largest = postFile(write("largest.bin", {}));
    ASSERT_TRUE(QFile::resize(dir.filePath("largest.bin"), TransferRouter::maxServedFileBytes));

    struct Download {
        QString route;
        int status;
        QString type;
        QString disposition;
        QByteArray body;
    };
    // A deleted file and an oversize file get the same 404 text.
    const QString unreadable = QStringLiteral("文件不可读或超过 200 MB");
    const QString attachmentPNG = "attachment; filename*=UTF-8''pic.png";
    // Only inline=1 on an image gives "inline". The PNG without it, with inline=true, and a PDF
    // asking inline=1 are all sent as attachments with a generic type. Ids are matched in any
    // letter case. A text item is served from memory as plain text with no disposition.
    const Download downloads[] = {
        {"/item/" + png + "?inline=1", 200, "image/png", "inline", "PNGDATA"},
        {"/item/" + png.toLower() + "?inline=1", 200, "image/png", "inline", "PNGDATA"},
        {"/item/" + png, 200, "application/octet-stream", attachmentPNG, "PNGDATA"},
        {"/item/" + png + "?inline=true", 200, "application/octet-stream", attachmentPNG,
         "PNGDATA"},
        {"/item/" + pdf + "?inline=1", 200, "application/octet-stream",
         QStringLiteral("attachment; filename*=UTF-8''中文%20名%22a%22.pdf"), "PDF"},
        {"/item/" + text, 200, "text/plain; charset=utf-8", QString(),
         QStringLiteral("全文 text").toUtf8()},
        {"/item/" + gone, 404, "text/plain; charset=utf-8", QString(), unreadable.toUtf8()},
        {"/item/" + huge, 404, "text/plain; charset=utf-8", QString(), unreadable.toUtf8()},
    };
    for (const Download& d : downloads) {
        SCOPED_TRACE(d.route.toStdString());
        const HTTPResponse response = get(d.route);
        EXPECT_EQ(response.status, d.status);
        EXPECT_EQ(response.headers.value("Content-Type"), d.type);
        EXPECT_EQ(response.headers.value("Content-Disposition"), d.disposition);
        EXPECT_EQ(bodyOf(response), d.body);
        // Files are sent from disk as the device reads, never held in memory.
        if (d.status == 200 && !d.disposition.isEmpty()) {
            EXPECT_TRUE(response.body.isEmpty());
        }
        if (d.status == 200 && !d.disposition.isEmpty()) {
            EXPECT_EQ(response.headers.value("X-Content-Type-Options"), "nosniff");
            // A served file may be cached privately for 600 s, while text answers must not be
            // stored.
            EXPECT_EQ(response.headers.value("Cache-Control"), "private, max-age=600");
        }
        if (d.type.startsWith("text/plain") && d.status == 200) {
            EXPECT_EQ(response.headers.value("Cache-Control"), "no-store");
        }
    }
    const HTTPResponse biggest = get("/item/" + largest);
    EXPECT_EQ(biggest.status, 200);
    // A file of exactly maxServedFileBytes is served in full, from disk.
    EXPECT_EQ(biggest.bodyLength(), TransferRouter::maxServedFileBytes);
    EXPECT_TRUE(biggest.body.isEmpty());
    dir.removeRecursively();
}

TEST(TransferRouterHelpers, AttachmentNamesAndTypes) {
    // Letters, digits, '.', '~', '_' and '-' pass unchanged, a space becomes %20, and non-ASCII
    // characters stay as they are.
    EXPECT_EQ(TransferRouter::attachmentDisposition(QStringLiteral("报告 v1.0~_-x.pdf")),
              QStringLiteral("attachment; filename*=UTF-8''报告%20v1.0~_-x.pdf"));
    // Header breaks and separators never reach the header as they are.
    EXPECT_EQ(TransferRouter::attachmentDisposition(QStringLiteral("a\r\nb;c=d/é")),
              QStringLiteral("attachment; filename*=UTF-8''a%0D%0Ab%3Bc%3Dd%2Fé"));

    // Extensions are matched case-insensitively ("JPG"), and only these image types get their own
    // type. "pdf" and an empty extension fall back to a generic type.
    const std::pair<const char*, const char*> types[] = {{"png", "image/png"},
                                                         {"JPG", "image/jpeg"},
                                                         {"jpeg", "image/jpeg"},
                                                         {"gif", "image/gif"},
                                                         {"heic", "image/heic"},
                                                         {"webp", "image/webp"},
                                                         {"bmp", "image/bmp"},
                                                         {"pdf", "application/octet-stream"},
                                                         {"", "application/octet-stream"}};
    for (const auto& [extension, type] : types)
        EXPECT_EQ(TransferRouter::imageMIMEType(extension), type) << extension;

    // Valid ids are 8 to 64 ASCII letters, digits, '-' or '_'. Seven characters, 65 characters, an
    // accented letter or a space are rejected.
    EXPECT_TRUE(TransferRouter::isValidPeerID("abcdefgh"));
    EXPECT_TRUE(TransferRouter::isValidPeerID(QString(64, u'Z')));
    EXPECT_TRUE(TransferRouter::isValidPeerID("a-b_c-1234"));
    EXPECT_FALSE(TransferRouter::isValidPeerID("abcdefg"));
    EXPECT_FALSE(TransferRouter::isValidPeerID(QString(65, u'Z')));
    EXPECT_FALSE(TransferRouter::isValidPeerID(QStringLiteral("abcdefgé")));
    EXPECT_FALSE(TransferRouter::isValidPeerID("abcd efgh"));
}

TEST(ByteCountFormat, FileSizes) {
    // Uses decimal units of 1000. Kilobytes are rounded to whole numbers, half up: 1499 gives 1 KB
    // and 1500 gives 2 KB. 999,999 rounds to 1000 KB and so shows as 1 MB. Megabytes get one
    // decimal (5,242,880 gives 5.2 MB) and gigabytes two (1.23 GB). A zero fraction is dropped:
    // 1,000,000 gives "1 MB" and 2,000,000,000 gives "2 GB".
    const std::pair<qint64, const char*> table[] = {{0, "0 字节"},
                                                    {1, "1 字节"},
                                                    {3, "3 字节"},
                                                    {999, "999 字节"},
                                                    {1000, "1 KB"},
                                                    {1499, "1 KB"},
                                                    {1500, "2 KB"},
                                                    {999'499, "999 KB"},
                                                    {999'999, "1 MB"},
                                                    {5'242'880, "5.2 MB"},
                                                    {104'857'600, "104.9 MB"},
                                                    {209'715'200, "209.7 MB"},
                                                    {1'000'000, "1 MB"},
                                                    {1'234'567'890, "1.23 GB"},
                                                    {2'000'000'000, "2 GB"}};
    for (const auto& [bytes, text] : table)
        EXPECT_EQ(ByteCountFormat::file(bytes), QString::fromUtf8(text)) << bytes;
}

TEST_F(TransferRouterTest, TextsTravelExactlyInTheStateDocument) {
    // Escapes of every kind, and characters outside the basic plane.
    const QString text =
        QStringLiteral("\u0001\u001f \"quoted\" back\\slash\r\n\t\b\f 中文 😀 \u2028 end");
    ASSERT_EQ(post(QStringLiteral("/text"), text.toUtf8()).status, 200);
    const QJsonObject document = state(QStringLiteral("?rev=-1"), phone);
    const QJsonArray messages = document["messages"].toArray();
    ASSERT_EQ(messages.size(), 1);
    // The text reads back exactly as it was posted, through a standard JSON reader.
    EXPECT_EQ(messages[0]["text"].toString(), text);
    EXPECT_EQ(messages[0]["fromName"].toString(), QStringLiteral("手机 1"));
    EXPECT_EQ(document["peers"].toArray().at(0)["name"].toString(), QStringLiteral("手机 1"));
    // Two answers of the same revision share the encoded text instead of copying it.
    const HTTPResponse first = get(QStringLiteral("/state?rev=-1"));
    const HTTPResponse second = get(QStringLiteral("/state?rev=-1"));
    // Answers of the same revision are built from the same parts.
    ASSERT_EQ(first.bodyParts.size(), second.bodyParts.size());
    // Returns the data pointer of the first part that starts with the text key, or null if there
    // is none.
    const auto textPart = [](const HTTPResponse& r) {
        for (const QByteArray& part : r.bodyParts)
            if (part.startsWith(",\"text\":")) return part.constData();
        return static_cast<const char*>(nullptr);
    };
    ASSERT_NE(textPart(first), nullptr);
    // Equal pointers show that both answers refer to one encoded byte array instead of each
    // holding its own copy.
    EXPECT_EQ(textPart(first), textPart(second));
}

TEST_F(TransferRouterTest, WaitingStateRequests) {
    // rev=-1 registers the phone and reports revision 0.
    ASSERT_EQ(state(QStringLiteral("?rev=-1"), phone)["rev"].toInteger(), 0);
    const QString waiting = QStringLiteral("/state?rev=0&have=0&wait=1");

    // Out of date, or not asking to wait: answered at once.
    session->post(TransferMessage::Payload::fromText(QStringLiteral("one")),
                  TransferMessage::Sender::mac());
    // A post made straight on the session raised the revision to 1, so the waiting request for
    // rev=0 is already out of date and answered at once.
    EXPECT_FALSE(get(waiting, phone).deferred);
    // Without wait=1, even an up-to-date request is answered at once.
    EXPECT_FALSE(get(QStringLiteral("/state?rev=1"), phone).deferred);

    // Up to date: nothing until the conversation moves.
    const HTTPResponse held = get(QStringLiteral("/state?rev=1&have=1&wait=1"), phone);
    ASSERT_TRUE(held.deferred);
    // next(false) returns nothing while neither the messages nor the peers have changed.
    EXPECT_FALSE(held.deferred->next(false));
    // The device was seen when it asked, not while its question waits: a phone that left the
    // network without a word leaves the list when its window has passed.
    advance(6s);
    EXPECT_FALSE(held.deferred->next(false));
    EXPECT_EQ(session->onlinePeers().size(), 1);
    advance(4s);
    // The 10 s since the phone's request pass its online window, even though its request is still
    // waiting.
    EXPECT_TRUE(session->onlinePeers().isEmpty());
    // Posts made straight on the session did not call onChange either.
    EXPECT_EQ(changes, 1) << "only the first sight of the device is news";
    // A device still there asks again before its window passes.
    EXPECT_LT(TransferRouter::longPollHold + 2s, TransferPeer::onlineWindow);

    session->post(TransferMessage::Payload::fromText(QStringLiteral("two")),
                  TransferMessage::Sender::mac());
    // The new post wakes the waiting request. Its document has revision 2 and includes a text only
    // for seq 2, because the request asked with have=1.
    const std::optional<HTTPResponse> moved = held.deferred->next(false);
    ASSERT_TRUE(moved);
    const QJsonObject document = QJsonDocument::fromJson(bodyOf(*moved)).object();
    EXPECT_EQ(document["rev"].toInteger(), 2);
    const QJsonArray messages = document["messages"].toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_FALSE(messages[0].toObject().contains("text"));
    EXPECT_EQ(messages[1]["text"].toString(), "two");

    // Another device coming online is news too.
    const HTTPResponse presence = get(QStringLiteral("/state?rev=2&wait=1"), phone);
    ASSERT_TRUE(presence.deferred);
    get(QStringLiteral("/state?rev=2"), {{"x-tessarin-device", "tablet-0002"}});
    const std::optional<HTTPResponse> joined = presence.deferred->next(false);
    ASSERT_TRUE(joined);
    const QJsonObject joinedDocument = QJsonDocument::fromJson(bodyOf(*joined)).object();
    EXPECT_EQ(joinedDocument["peers"].toArray().size(), 2);
    // The revision has not moved, so the answer has presence data and no messages.
    EXPECT_FALSE(joinedDocument.contains("messages"));

    // The wait ends with the same up-to-date document, or with the session.
    const HTTPResponse idle = get(QStringLiteral("/state?rev=2&wait=1"), phone);
    ASSERT_TRUE(idle.deferred);
    EXPECT_EQ(idle.deferred->hold, TransferRouter::longPollHold);
    // next(true) means the hold ran out: it returns the current up-to-date document with status
    // 200.
    const std::optional<HTTPResponse> timedOut = idle.deferred->next(true);
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->status, 200);
    EXPECT_FALSE(QJsonDocument::fromJson(bodyOf(*timedOut)).object().contains("messages"));
    advance(600s);
    // If the session ends during the wait, the waiting request is answered 410.
    const std::optional<HTTPResponse> over = idle.deferred->next(false);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 410);
}

// presentsToken looks only at the path of a head. A path counts when it has the full token under
// /t, even with doubled slashes or a route after it. A cut-short token, a bare /t, another prefix
// or the root does not count.
TEST_F(TransferRouterTest, TokenHoldersAreTold) {
    const struct {
        QString path;
        bool trusted;
    } cases[] = {
        {base, true},
        {base + QStringLiteral("/state"), true},
        {QStringLiteral("//t//") + session->token() + QStringLiteral("/file"), true},
        {QStringLiteral("/t/") + session->token().left(42), false},
        {QStringLiteral("/t"), false},
        {QStringLiteral("/x/") + session->token(), false},
        {QStringLiteral("/"), false},
    };
    for (const auto& c : cases) {
        // Only the method and path are set, so no headers or body take part in the decision.
        HTTPRequestHead head;
        head.method = QStringLiteral("GET");
        head.path = c.path;
        EXPECT_EQ(router->presentsToken(head), c.trusted) << c.path.toStdString();
    }
}
