/*
 * Implements the HTTP value types and the pure parsing and serialising around them. parseHead
 * takes everything received so far and finds the blank line that ends the head. It turns the
 * request line, headers, Content-Length and target into an HTTPRequestHead, reporting incomplete,
 * invalid with a status, or complete with the body's offset; an HTTPRequest is then built from
 * that head and the body bytes. On the way out, a response holds its body in memory, in parts or
 * as a file, and headerData writes a Content-Length that matches whichever form is set.
 */
#include "transfer/HTTPMessage.h"

#include "support/Utf8.h"

#include <algorithm>
#include <limits>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tessarin {

namespace {

// Whitespace as the head is trimmed: tab and the Unicode space separators. CR and LF are
// not in it: a bare CR inside a line is data.
bool isHeadSpace(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmedHeadSpace(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHeadSpace(text[begin]))
        ++begin;
    while (end > begin && isHeadSpace(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Keeps the undecoded text when percent-decoding fails, so a bad escape such as "%zz" in a path or
// query stays literally instead of rejecting the request.
QString decodedOrRaw(QStringView text) {
    if (std::optional<QString> decoded = HTTPParser::percentDecode(text))
        return *std::move(decoded);
    return text.toString();
}

} // namespace

HTTPRequest::HTTPRequest(const HTTPRequestHead& head, QByteArray content)
    : method(head.method), path(head.path), query(head.query), headers(head.headers),
      body(std::move(content)) {}

// The descriptor is owned here, and a negative value means there is nothing to close. Because
// copying is deleted, only one FileBody can close a given descriptor.
FileBody::~FileBody() {
    if (fd_ >= 0) ::close(fd_);
}

// Uses a file's size first, then the sum of the parts, and only then `body`'s size. For example,
// parts of 3 and 5 bytes give 8 even when `body` also holds bytes.
qint64 HTTPResponse::bodyLength() const {
    if (bodyFile) return bodyFile->size();
    if (bodyParts.isEmpty()) return body.size();
    qint64 total = 0;
    for (const QByteArray& part : bodyParts)
        total += part.size();
    return total;
}

QByteArray HTTPResponse::joinedBody() const {
    if (bodyParts.isEmpty()) return body;
    QByteArray all;
    all.reserve(qsizetype(bodyLength()));
    for (const QByteArray& part : bodyParts)
        all += part;
    return all;
}

QByteArray HTTPResponse::headerData() const {
    // Content-Length and Connection overwrite any entry of the same spelling that the builder set,
    // so the declared length always comes from bodyLength.
    QMap<QString, QString> all = headers;
    all.insert(QStringLiteral("Content-Length"), QString::number(bodyLength()));
    all.insert(QStringLiteral("Connection"), QStringLiteral("close"));

    // Code-point order of the names; UTF-8 bytes compare in that order.
    std::vector<std::pair<QByteArray, QByteArray>> entries;
    entries.reserve(all.size());
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        entries.emplace_back(it.key().toUtf8(), it.value().toUtf8());
    // QMap orders QString keys by UTF-16 units, which differs from code-point order for characters
    // above U+FFFF; sorting the UTF-8 bytes restores code-point order.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    QByteArray out;
    out.reserve(256);
    out += "HTTP/1.1 ";
    out += QByteArray::number(status);
    out += ' ';
    out += HTTPStatus::text(status).toUtf8();
    out += "\r\n";
    for (const auto& [name, value] : entries) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    out += "\r\n";
    return out;
}

HTTPResponse HTTPResponse::text(int status, const QString& text) {
    HTTPResponse response;
    response.status = status;
    response.headers.insert(QStringLiteral("Content-Type"),
                            QStringLiteral("text/plain; charset=utf-8"));
    response.body = text.toUtf8();
    return response;
}

HTTPResponse HTTPResponse::html(const QString& html) {
    HTTPResponse response;
    response.status = 200;
    // Under this policy the page may run only its own inline script and style, load images only
    // from this server or data URLs, fetch only from this server, and cannot be framed. It also
    // sends no referrer, turns off type sniffing and disables caching.
    response.headers = {
        {QStringLiteral("Content-Type"), QStringLiteral("text/html; charset=utf-8")},
        {QStringLiteral("Content-Security-Policy"),
         QStringLiteral("default-src 'none'; style-src 'unsafe-inline'; script-src "
                        "'unsafe-inline'; img-src 'self' data:; connect-src 'self'; "
                        "frame-ancestors 'none'")},
        {QStringLiteral("Referrer-Policy"), QStringLiteral("no-referrer")},
        {QStringLiteral("X-Content-Type-Options"), QStringLiteral("nosniff")},
        {QStringLiteral("Cache-Control"), QStringLiteral("no-store")},
    };
    response.body = html.toUtf8();
    return response;
}

HeadParseResult HeadParseResult::invalid(int status) {
    HeadParseResult result;
    result.kind_ = Kind::invalid;
    result.status_ = status;
    return result;
}

HeadParseResult HeadParseResult::complete(HTTPRequestHead head, qsizetype bodyOffset) {
    HeadParseResult result;
    result.kind_ = Kind::head;
    result.head_ = std::move(head);
    result.bodyOffset_ = bodyOffset;
    return result;
}

HeadParseResult HeadParseResult::incomplete() {
    return HeadParseResult();
}

QString HTTPStatus::text(int status) {
    switch (status) {
    case 200:
        return QStringLiteral("OK");
    case 400:
        return QStringLiteral("Bad Request");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 408:
        return QStringLiteral("Request Timeout");
    case 409:
        return QStringLiteral("Conflict");
    case 410:
        return QStringLiteral("Gone");
    case 413:
        return QStringLiteral("Payload Too Large");
    case 415:
        return QStringLiteral("Unsupported Media Type");
    case 429:
        return QStringLiteral("Too Many Requests");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 507:
        return QStringLiteral("Insufficient Storage");
    default:
        return QStringLiteral("Error");
    }
}

const QByteArray HTTPParser::headerTerminator = QByteArrayLiteral("\r\n\r\n");

std::optional<qint64> HTTPParser::parseInteger(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    // Accumulate towards the negative side, which holds one more value than the positive.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c - u'0';
        // Guards value*10 - digit against going below the minimum. Division truncates toward zero,
        // which for this negative quotient is the ceiling, so exactly the values that still fit
        // pass.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so "9223372036854775808" reads only with a
        // minus sign.
        if (value == std::numeric_limits<qint64>::min()) return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<QString> HTTPParser::percentDecode(QStringView text) {
    if (!text.contains(u'%')) return text.toString();
    const QByteArray raw = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c != '%') {
            bytes += c;
            continue;
        }
        // A "%" needs two more bytes after it; "ab%4" fails because the second hex digit would lie
        // past the end.
        if (i + 2 >= raw.size()) return std::nullopt;
        const int high = hexValue(raw[i + 1]);
        const int low = hexValue(raw[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // Decoded bytes are gathered raw and checked as UTF-8 only at the end, so "%C3%A9" becomes
        // é while a lone "%C3" fails.
        bytes += char(high * 16 + low);
        i += 2;
    }
    if (!isValidUtf8(bytes)) return std::nullopt;
    return QString::fromUtf8(bytes);
}

HeadParseResult HTTPParser::parseHead(const QByteArray& buffer, qint64 bodyLimit) {
    const qsizetype n = buffer.indexOf(headerTerminator);
    // With no terminator yet, it keeps waiting unless more than headLimit bytes have already
    // arrived without one.
    if (n < 0)
        return buffer.size() > headLimit ? HeadParseResult::invalid(400)
                                         : HeadParseResult::incomplete();
    if (n > headLimit) return HeadParseResult::invalid(400);

    // Ill-formed sequences become U+FFFD; decoding never fails.
    const QString text = QString::fromUtf8(buffer.constData(), n);
    const QList<QStringView> lines = QStringView(text).split(u"\r\n");

    // The request line needs exactly a method, a target and a version starting "HTTP/". Runs of
    // spaces between them are tolerated because empty parts are skipped.
    const QList<QStringView> words = lines.first().split(u' ', Qt::SkipEmptyParts);
    if (words.size() != 3 || !words[2].startsWith(u"HTTP/")) return HeadParseResult::invalid(400);

    HTTPRequestHead head;
    head.method = words[0].toString().toUpper();

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringView line = lines[i];
        if (line.isEmpty()) continue;
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0) return HeadParseResult::invalid(400);
        // A repeated header keeps its last value because insert replaces the earlier one; e.g.
        // with two Content-Length lines, the second is used.
        head.headers.insert(trimmedHeadSpace(line.first(colon)).toString().toLower(),
                            trimmedHeadSpace(line.sliced(colon + 1)).toString());
    }

    const auto coding = head.headers.constFind(QStringLiteral("transfer-encoding"));
    // Any transfer coding that mentions chunked is refused with 415, since bodies are taken only
    // by Content-Length.
    if (coding != head.headers.cend() && coding->toLower().contains(QStringLiteral("chunked")))
        return HeadParseResult::invalid(415);

    // A missing Content-Length reads as 0. A negative or unreadable value gives 400, and one above
    // bodyLimit gives 413; "+5" reads as 5.
    const std::optional<qint64> length =
        parseInteger(head.headers.value(QStringLiteral("content-length"), QStringLiteral("0")));
    if (!length || *length < 0) return HeadParseResult::invalid(400);
    if (*length > bodyLimit) return HeadParseResult::invalid(413);
    head.contentLength = *length;

    const QStringView target = words[1];
    const qsizetype question = target.indexOf(u'?');
    // The path is only the part before "?"; e.g. "/a%20b?x=1&y" gives the path "/a b" and the
    // query x → "1", y → "".
    head.path = decodedOrRaw(question < 0 ? target : target.first(question));
    if (question >= 0) {
        const QStringView rest = target.sliced(question + 1);
        for (QStringView piece : rest.split(u'&', Qt::SkipEmptyParts)) {
            qsizetype start = 0;
            // Leading "=" characters are stripped, so "==k=v" gives name "k" and value "v". A
            // later "=" stays in the value: "k=a=b" gives "a=b".
            while (start < piece.size() && piece[start] == u'=')
                ++start;
            piece = piece.sliced(start);
            // Only "=" characters: no name; skipped.
            if (piece.isEmpty()) continue;
            const qsizetype equals = piece.indexOf(u'=');
            const QStringView name = equals < 0 ? piece : piece.first(equals);
            const QStringView value = equals < 0 ? QStringView() : piece.sliced(equals + 1);
            // A duplicate name keeps its last value, and a piece without "=" gets an empty value.
            head.query.insert(decodedOrRaw(name), decodedOrRaw(value));
        }
    }

    // The body starts right after CR LF CR LF, so a head whose terminator starts at offset n gives
    // bodyOffset n + 4.
    return HeadParseResult::complete(std::move(head), n + headerTerminator.size());
}

} // namespace tessarin
