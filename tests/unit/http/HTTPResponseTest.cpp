/*
 * Checks how HTTPResponse writes its head and builds common responses. headerData emits the
 * HTTP/1.1 status line with the phrase from HTTPStatus::text, then the headers in code-point
 * order, then the blank line. Among the headers it writes Connection: close and a Content-Length
 * equal to the body size. The text and html builders fill in the status, headers and a UTF-8 body.
 */
#include "transfer/HTTPMessage.h"

#include <gtest/gtest.h>

using tessarin::HTTPResponse;
using tessarin::HTTPStatus::text;

// With no headers set, the two fixed headers still appear in sorted order, and the length 2 comes
// from the body "hi".
TEST(HTTPResponse, MinimalHeadOrder) {
    HTTPResponse response;
    response.status = 200;
    response.body = "hi";
    EXPECT_EQ(response.headerData(),
              QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\n"));
}

TEST(HTTPResponse, HeadersSortedByCodePointAndFixedOnes) {
    HTTPResponse response;
    response.status = 302;
    response.headers = {{"content-type", "x"},     {"Cache-Control", "no-store"},
                        {"Content-Length", "999"}, {"Connection", "keep-alive"},
                        {"content-length", "7"},   {"X-Name", QStringLiteral("名字")}};
    // The five body bytes produce "Content-Length: 5", overriding the 999 set by hand.
    response.body = QByteArray(5, 'b');
    // Upper case sorts before lower case; exact spellings of the two fixed headers are
    // replaced, others are written as given.
    EXPECT_EQ(response.headerData(), QStringLiteral("HTTP/1.1 302 Error\r\n"
                                                    "Cache-Control: no-store\r\n"
                                                    "Connection: close\r\n"
                                                    "Content-Length: 5\r\n"
                                                    "X-Name: 名字\r\n"
                                                    "content-length: 7\r\n"
                                                    "content-type: x\r\n"
                                                    "\r\n")
                                         .toUtf8());
}

// Any status outside the known set, such as 302, 500 or 0, takes the phrase "Error", as the 302
// status line in the test above also shows.
TEST(HTTPResponse, ReasonPhrases) {
    const std::pair<int, const char*> table[] = {
        {200, "OK"},
        {400, "Bad Request"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {413, "Payload Too Large"},
        {415, "Unsupported Media Type"},
        {429, "Too Many Requests"},
        {503, "Service Unavailable"},
        {507, "Insufficient Storage"},
        {302, "Error"},
        {500, "Error"},
        {0, "Error"},
    };
    for (const auto& [status, phrase] : table)
        EXPECT_EQ(text(status), QString::fromUtf8(phrase)) << status;
}

TEST(HTTPResponse, Builders) {
    // text() keeps the status it is given and sets only Content-Type. html() always uses status
    // 200 and adds the security and cache headers listed below.
    const HTTPResponse plain = HTTPResponse::text(413, QStringLiteral("文本超过 512 KB"));
    EXPECT_EQ(plain.status, 413);
    EXPECT_EQ(plain.headers,
              (QMap<QString, QString>{{"Content-Type", "text/plain; charset=utf-8"}}));
    EXPECT_EQ(plain.body, QStringLiteral("文本超过 512 KB").toUtf8());

    const HTTPResponse page = HTTPResponse::html(QStringLiteral("<p>页</p>"));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, QStringLiteral("<p>页</p>").toUtf8());
    EXPECT_EQ(page.headers,
              (QMap<QString, QString>{
                  {"Content-Type", "text/html; charset=utf-8"},
                  {"Content-Security-Policy",
                   "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
                   "img-src 'self' data:; connect-src 'self'; frame-ancestors 'none'"},
                  {"Referrer-Policy", "no-referrer"},
                  {"X-Content-Type-Options", "nosniff"},
                  {"Cache-Control", "no-store"},
              }));
}
