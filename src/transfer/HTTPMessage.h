#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The value types of one HTTP/1.1 exchange of the transfer server, and the pure functions
// around them: the request-head parser and the response-head serialiser. Only what the
// transfer server speaks: one request per connection, bodies announced by Content-Length.

namespace tessarin {

struct HTTPRequestHead {
    QString method; // upper-cased
    QString path;   // before the first "?", percent-decoded
    QMap<QString, QString> query;
    QMap<QString, QString> headers; // names lower-cased and trimmed, values trimmed
    qint64 contentLength = 0;

    bool operator==(const HTTPRequestHead&) const = default;
};

struct HTTPRequest {
    QString method;
    QString path;
    QMap<QString, QString> query;
    QMap<QString, QString> headers;
    QByteArray body;

    HTTPRequest() = default;
    HTTPRequest(const HTTPRequestHead& head, QByteArray body);
};

// A response body sent from an open file rather than from memory: the file's first `size`
// bytes. The descriptor is closed when the last response holding it goes.
class FileBody {
public:
    FileBody(int fd, qint64 size) : fd_(fd), size_(size) {}
    ~FileBody();
    FileBody(const FileBody&) = delete;
    FileBody& operator=(const FileBody&) = delete;

    int fd() const { return fd_; }
    qint64 size() const { return size_; }

private:
    int fd_;
    qint64 size_;
};

struct DeferredAnswer;

struct HTTPResponse {
    int status = 200;
    QMap<QString, QString> headers; // case-sensitive; names as the builder spelled them
    QByteArray body;
    // When set, the body is this file instead of `body`, sent in pieces as the peer reads.
    std::shared_ptr<const FileBody> bodyFile;
    // When not empty, the body is these pieces in order instead of `body`. Pieces shared with
    // other answers are written as they are, never joined into one copy per request.
    QList<QByteArray> bodyParts;
    // When set, there is no answer yet: the server holds the connection until this gives one.
    std::shared_ptr<DeferredAnswer> deferred;

    qint64 bodyLength() const;
    // The body in one piece, whichever form it has in memory (not a file's).
    QByteArray joinedBody() const;
    // Status line and header block ending in the blank line; the body goes out after it.
    // "Content-Length" and "Connection: close" are always set here.
    QByteArray headerData() const;

    static HTTPResponse text(int status, const QString& text);
    // The page answer: status 200 with the security headers every page of ours carries.
    static HTTPResponse html(const QString& html);
};

// An answer that waits for something to happen (a long poll). The server keeps the connection
// and calls `next` again when it is woken (TransferServer::waker), every `recheck`, and a last
// time with `lastCall` set once `hold` has passed; that last call must answer.
struct DeferredAnswer {
    std::function<std::optional<HTTPResponse>(bool lastCall)> next;
    std::chrono::milliseconds hold{25'000};
    std::chrono::milliseconds recheck{3'000};
};

class HeadParseResult {
public:
    enum class Kind { invalid, head, incomplete };

    static HeadParseResult invalid(int status);
    static HeadParseResult complete(HTTPRequestHead head, qsizetype bodyOffset);
    static HeadParseResult incomplete();

    Kind kind() const { return kind_; }
    bool isInvalid() const { return kind_ == Kind::invalid; }
    bool isHead() const { return kind_ == Kind::head; }
    bool isIncomplete() const { return kind_ == Kind::incomplete; }
    // Meaningful for `invalid` only.
    int status() const { return status_; }
    // Meaningful for `head` only.
    const HTTPRequestHead& head() const { return head_; }
    HTTPRequestHead& head() { return head_; }
    qsizetype bodyOffset() const { return bodyOffset_; }

private:
    Kind kind_ = Kind::incomplete;
    int status_ = 0;
    HTTPRequestHead head_;
    qsizetype bodyOffset_ = 0;
};

namespace HTTPStatus {
QString text(int status);
}

namespace HTTPParser {

// CR LF CR LF.
extern const QByteArray headerTerminator;
// Largest head: for a buffer without terminator and for the terminator's offset.
inline constexpr qsizetype headLimit = 32768;

// Pure: pass the whole buffer received so far and the largest acceptable Content-Length.
HeadParseResult parseHead(const QByteArray& buffer, qint64 bodyLimit);

// A decimal integer with an optional leading "+" or "-" and nothing else; none when it does
// not read or does not fit 64 bits. Shared with the readers of numeric query values.
std::optional<qint64> parseInteger(QStringView text);

// Percent-decoding that fails on a "%" without two hex digits or on bytes that are not
// UTF-8. "+" stays "+".
std::optional<QString> percentDecode(QStringView text);

} // namespace HTTPParser

} // namespace tessarin
