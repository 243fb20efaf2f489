/*
 * Checks the HTTP request-head parser against one table of cases. Each case gives a raw buffer, a
 * body limit, and either the head the parser must produce or the status it must fail with; a
 * status of 0 means the parser must report the head as incomplete. HeadCases runs every case once
 * and compares the method, path, query, content length, listed headers and body offset.
 * ValidHeadsFedByteByByte replays the successful cases prefix by prefix and with body bytes
 * appended, and two small tests pin the body offset and the integer parser that Content-Length
 * goes through.
 */
#include "transfer/HTTPMessage.h"

#include <gtest/gtest.h>

#include <optional>

using tessarin::HeadParseResult;
using tessarin::HTTPParser::parseHead;
using tessarin::HTTPParser::parseInteger;

namespace {

using Map = QMap<QString, QString>;

// What a complete head must contain. Header keys are written in lower case because the parser's
// map is looked up by exact key, so "X-Name" on the wire is checked as "x-name".
struct Expected {
    QString method;
    QString path;
    Map query;
    Map headers; // only the listed ones are checked
    qint64 contentLength = 0;
};

// One table row. When expected is set, the head must parse to it. Otherwise status is checked: 0
// asks for an incomplete result, and any other value asks for an invalid result with that status.
struct Case {
    const char* name;
    QByteArray buffer;
    // The largest Content-Length accepted. With 100, a length of 100 parses and 101 fails with
    // 413.
    qint64 bodyLimit;
    // Set for a complete head; otherwise `status` (0 = incomplete).
    std::optional<Expected> expected;
    int status = 0;
};

// Each header line must carry its own CRLF, and the final CRLF is the blank line that ends the
// head, so request("GET /") gives "GET /\r\n\r\n".
QByteArray request(const QByteArray& firstLine, const QByteArray& headers = {}) {
    return firstLine + "\r\n" + headers + "\r\n";
}

// A head whose terminator starts exactly at `offset`.
QByteArray headEndingAt(qsizetype offset) {
    // The prefix is 23 bytes, so offset - 23 padding bytes put "\r\n\r\n" at exactly offset. For
    // 32768 the X-Pad value is 32745 bytes, which the expected header rebuilds as 32768 - 23. The
    // offset must be at least 23.
    QByteArray head = "GET / HTTP/1.1\r\nX-Pad: ";
    head += QByteArray(offset - head.size(), 'a');
    return head + "\r\n\r\n";
}

Expected get(const QString& path, Map query = {}, Map headers = {}, qint64 length = 0) {
    return Expected{QStringLiteral("GET"), path, std::move(query), std::move(headers), length};
}

std::vector<Case> cases() {
    // The 16-byte request line plus 32752 padding bytes make exactly 32768 bytes with no blank
    // line. At that size the parser must still wait, and one more byte must give 400.
    const QByteArray noTerminatorAtLimit = "GET / HTTP/1.1\r\n" + QByteArray(32768 - 16, 'a');
    return {
        // Head limit, with and without terminator.
        {"32768 bytes without terminator", noTerminatorAtLimit, 0, {}, 0},
        {"32769 bytes without terminator", noTerminatorAtLimit + 'a', 0, {}, 400},
        {"terminator at 32768", headEndingAt(32768), 0,
         get("/", {}, {{"x-pad", QString(32768 - 23, u'a')}})},
        {"terminator at 32769", headEndingAt(32769), 0, {}, 400},
        {"empty buffer", QByteArray(), 0, {}, 0},
        {"head without blank line", "GET / HTTP/1.1\r\nHost: a\r\n", 0, {}, 0},

        // Request line.
        {"lower-case method, runs of spaces", request("get   /a    HTTP/1.1"), 0, get("/a")},
        {"HTTP/1.0", request("POST / HTTP/1.0"), 0,
         Expected{QStringLiteral("POST"), QStringLiteral("/"), {}, {}, 0}},
        {"any version", request("GET / HTTP/9"), 0, get("/")},
        {"two words", request("GET /"), 0, {}, 400},
        {"four words", request("GET / x HTTP/1.1"), 0, {}, 400},
        {"third word not HTTP/", request("GET / FTP/1.1"), 0, {}, 400},
        {"lower-case http/", request("GET / http/1.1"), 0, {}, 400},
        {"tab is not a separator", request("GET\t/ HTTP/1.1"), 0, {}, 400},
        {"bare LF is not a line break", "GET / HTTP/1.1\nHost: a\r\n\r\n", 0, {}, 400},
        {"empty request line", "\r\n\r\n", 0, {}, 400},

        // Header lines.
        {"header without colon", request("GET / HTTP/1.1", "NoColon\r\n"), 0, {}, 400},
        {"trimmed name and value", request("GET / HTTP/1.1", "  X-Name \t:  \u3000 v a l \t\r\n"),
         0, get("/", {}, {{"x-name", "v a l"}})},
        {"same name in another case: last wins", request("GET / HTTP/1.1", "X-A: 1\r\nx-a: 2\r\n"),
         0, get("/", {}, {{"x-a", "2"}})},
        {"value keeps further colons", request("GET / HTTP/1.1", "Host: a:80\r\n"), 0,
         get("/", {}, {{"host", "a:80"}})},
        {"empty value", request("GET / HTTP/1.1", "X-Empty:\r\n"), 0,
         get("/", {}, {{"x-empty", ""}})},
        {"ill-formed UTF-8 replaced",
         request("GET / HTTP/1.1", "X-B: a\xff"
                                   "b\r\n"),
         0, get("/", {}, {{"x-b", QStringLiteral("a\uFFFDb")}})},

        // Transfer coding.
        {"chunked", request("POST / HTTP/1.1", "Transfer-Encoding: chunked\r\n"), 100, {}, 415},
        {"Chunked in a list",
         request("POST / HTTP/1.1", "transfer-encoding: gzip, CHUNKED\r\n"),
         100,
         {},
         415},
        {"other coding ignored", request("GET / HTTP/1.1", "Transfer-Encoding: gzip\r\n"), 0,
         get("/", {}, {{"transfer-encoding", "gzip"}})},

        // Content-Length.
        {"negative length", request("POST / HTTP/1.1", "Content-Length: -1\r\n"), 100, {}, 400},
        {"letters", request("POST / HTTP/1.1", "Content-Length: 12a\r\n"), 100, {}, 400},
        {"exponent", request("POST / HTTP/1.1", "Content-Length: 1e3\r\n"), 10000, {}, 400},
        {"hex", request("POST / HTTP/1.1", "Content-Length: 0x10\r\n"), 100, {}, 400},
        {"space inside", request("POST / HTTP/1.1", "Content-Length: 1 0\r\n"), 100, {}, 400},
        {"empty length", request("POST / HTTP/1.1", "Content-Length:\r\n"), 100, {}, 400},
        {"beyond 64 bits",
         request("POST / HTTP/1.1", "Content-Length: 9223372036854775808\r\n"),
         std::numeric_limits<qint64>::max(),
         {},
         400},
        {"largest 64-bit", request("POST / HTTP/1.1", "Content-Length: 9223372036854775807\r\n"),
         std::numeric_limits<qint64>::max(),
         Expected{"POST", "/", {}, {}, std::numeric_limits<qint64>::max()}},
        {"plus sign", request("POST / HTTP/1.1", "Content-Length: +5\r\n"), 100,
         Expected{"POST", "/", {}, {}, 5}},
        {"length equal to limit", request("POST / HTTP/1.1", "Content-Length: 100\r\n"), 100,
         Expected{"POST", "/", {}, {}, 100}},
        {"one over the limit", request("POST / HTTP/1.1", "Content-Length: 101\r\n"), 100, {}, 413},
        {"absent length is 0", request("POST / HTTP/1.1"), 0, Expected{"POST", "/", {}, {}, 0}},

        // Target decoding.
        {"escaped space in path", request("GET /a%20b/%E4%B8%AD HTTP/1.1"), 0,
         get(QStringLiteral("/a b/中"))},
        {"plus stays plus", request("GET /a+b?q=c+d HTTP/1.1"), 0, get("/a+b", {{"q", "c+d"}})},
        {"malformed escape in path kept", request("GET /a%2 HTTP/1.1"), 0, get("/a%2")},
        {"escape that is not UTF-8 kept", request("GET /%C3%28 HTTP/1.1"), 0, get("/%C3%28")},
        {"malformed escape in value kept", request("GET /p?x=%zz&y=%41 HTTP/1.1"), 0,
         get("/p", {{"x", "%zz"}, {"y", "A"}})},
        {"empty pieces dropped", request("GET /p?a=1&&&b=2& HTTP/1.1"), 0,
         get("/p", {{"a", "1"}, {"b", "2"}})},
        {"piece without equals", request("GET /p?flag HTTP/1.1"), 0, get("/p", {{"flag", ""}})},
        {"value holding equals", request("GET /p?k=a=b HTTP/1.1"), 0, get("/p", {{"k", "a=b"}})},
        {"leading equals", request("GET /p?==name HTTP/1.1"), 0, get("/p", {{"name", ""}})},
        {"only equals skipped", request("GET /p?===&a=1 HTTP/1.1"), 0, get("/p", {{"a", "1"}})},
        {"later pair wins", request("GET /p?a=1&a=2 HTTP/1.1"), 0, get("/p", {{"a", "2"}})},
        {"escaped name", request("GET /p?n%61me=%E4%BD%A0%20x HTTP/1.1"), 0,
         get("/p", {{"name", QStringLiteral("你 x")}})},
        {"trailing question mark", request("GET /p? HTTP/1.1"), 0, get("/p")},
        {"only the first question mark splits", request("GET /p?a=?b HTTP/1.1"), 0,
         get("/p", {{"a", "?b"}})},
        {"escaped slash decoded", request("GET /a%2Fb HTTP/1.1"), 0, get("/a/b")},
    };
}

} // namespace

// SCOPED_TRACE adds the case name to every failure message, so one loop over the table still
// reports which row broke.
TEST(HTTPParser, HeadCases) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const HeadParseResult result = parseHead(c.buffer, c.bodyLimit);
        if (!c.expected) {
            if (c.status == 0) {
                EXPECT_TRUE(result.isIncomplete());
            } else {
                // An ASSERT leaves the whole test, not just this case. The status is therefore
                // compared only once the result is known to be invalid.
                ASSERT_TRUE(result.isInvalid());
                EXPECT_EQ(result.status(), c.status);
            }
            continue;
        }
        ASSERT_TRUE(result.isHead()) << "status " << result.status();
        const auto& head = result.head();
        EXPECT_EQ(head.method, c.expected->method);
        EXPECT_EQ(head.path, c.expected->path);
        EXPECT_EQ(head.query, c.expected->query);
        EXPECT_EQ(head.contentLength, c.expected->contentLength);
        // Only the headers a case lists are checked; other headers in the parsed map do not fail
        // it.
        for (auto it = c.expected->headers.cbegin(); it != c.expected->headers.cend(); ++it) {
            EXPECT_TRUE(head.headers.contains(it.key())) << it.key().toStdString();
            EXPECT_EQ(head.headers.value(it.key()), it.value()) << it.key().toStdString();
        }
        // Every table buffer ends with its blank line, so the body must begin at the buffer's end.
        EXPECT_EQ(result.bodyOffset(), c.buffer.size());
    }
}

// The server re-parses the growing buffer after every read: every prefix of a valid head is
// incomplete, and the whole gives the same head whatever follows it.
TEST(HTTPParser, ValidHeadsFedByteByByte) {
    for (const Case& c : cases()) {
        // Only successful cases of at most 4096 bytes are replayed. This skips the 32768-byte head
        // and keeps the quadratic prefix loop short.
        if (!c.expected || c.buffer.size() > 4096) continue;
        SCOPED_TRACE(c.name);
        const HeadParseResult whole = parseHead(c.buffer, c.bodyLimit);
        // k stops one short of the size, so no prefix contains the final LF. Each prefix must be
        // incomplete rather than invalid; for example, the prefix "GET /" of a full request line
        // must not be judged a two-word line.
        for (qsizetype k = 0; k < c.buffer.size(); ++k)
            ASSERT_TRUE(parseHead(c.buffer.left(k), c.bodyLimit).isIncomplete()) << k;
        // Bytes after the blank line must change neither the head nor its offset, so the parser
        // has to stop at the first blank line.
        const HeadParseResult withBody = parseHead(c.buffer + "body bytes", c.bodyLimit);
        ASSERT_TRUE(withBody.isHead());
        EXPECT_EQ(withBody.head(), whole.head());
        EXPECT_EQ(withBody.bodyOffset(), whole.bodyOffset());
    }
}

TEST(HTTPParser, BodyOffsetFollowsBlankLine) {
    const QByteArray fourteen = "GET / HTTP/1.1";
    ASSERT_EQ(fourteen.size(), 14);
    // 14 bytes of request line and 4 bytes of CRLFCRLF put the body at offset 18, ahead of "BODY".
    const HeadParseResult result = parseHead(fourteen + "\r\n\r\nBODY", 10);
    ASSERT_TRUE(result.isHead());
    EXPECT_EQ(result.bodyOffset(), 18);
}

TEST(HTTPParser, IntegerForms) {
    EXPECT_EQ(parseInteger(u"0"), 0);
    EXPECT_EQ(parseInteger(u"-0"), 0);
    EXPECT_EQ(parseInteger(u"+42"), 42);
    EXPECT_EQ(parseInteger(u"-42"), -42);
    EXPECT_EQ(parseInteger(u"-9223372036854775808"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(parseInteger(u"9223372036854775807"), std::numeric_limits<qint64>::max());
    // Rejected inputs are empty text, a lone or doubled sign, surrounding spaces, a decimal point,
    // a fullwidth digit, and each value one past the qint64 range, whose two ends are shown
    // accepted just above.
    for (const char16_t* bad : {u"", u"+", u"-", u"+-1", u" 1", u"1 ", u"1.0", u"９",
                                u"9223372036854775808", u"-9223372036854775809"})
        EXPECT_EQ(parseInteger(bad), std::nullopt) << QString::fromUtf16(bad).toStdString();
}
