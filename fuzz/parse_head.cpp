// Arbitrary buffers and body limits through the request-head parser, then the parsed head
// back out through the response serialiser.
#include "transfer/HTTPMessage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qint64 bodyLimit = 0;
    if (size >= sizeof bodyLimit) {
        std::memcpy(&bodyLimit, data, sizeof bodyLimit);
        data += sizeof bodyLimit;
        size -= sizeof bodyLimit;
    }
    const QByteArray buffer(reinterpret_cast<const char*>(data), qsizetype(size));
    const HeadParseResult result = HTTPParser::parseHead(buffer, bodyLimit);

    switch (result.kind()) {
    case HeadParseResult::Kind::incomplete:
        if (buffer.size() > HTTPParser::headLimit) std::abort();
        break;
    case HeadParseResult::Kind::invalid:
        if (result.status() != 400 && result.status() != 413 && result.status() != 415)
            std::abort();
        break;
    case HeadParseResult::Kind::head: {
        const HTTPRequestHead& head = result.head();
        if (result.bodyOffset() > buffer.size() || result.bodyOffset() < 4 ||
            result.bodyOffset() - 4 > HTTPParser::headLimit)
            std::abort();
        if (head.contentLength < 0 || head.contentLength > bodyLimit) std::abort();
        if (head.method != head.method.toUpper()) std::abort();
        // Whatever a request carried must serialise without trouble when echoed back.
        HTTPResponse response;
        response.status = int(head.contentLength % 1000);
        response.headers = head.headers;
        response.headers.insert(head.path, head.method);
        response.body = buffer.mid(result.bodyOffset());
        const QByteArray out = response.headerData();
        if (!out.startsWith("HTTP/1.1 ") || !out.endsWith("\r\n\r\n")) std::abort();
        // Re-parsing a prefix that ends right before the terminator never completes.
        const qsizetype end = result.bodyOffset() - 4;
        if (!HTTPParser::parseHead(buffer.left(end), bodyLimit).isIncomplete()) std::abort();
        break;
    }
    }
    return 0;
}
