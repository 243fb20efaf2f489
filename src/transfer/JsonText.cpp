#include "transfer/JsonText.h"

namespace tessarin::JsonText {

namespace {

const char hexDigits[] = "0123456789abcdef";

char shortEscape(char16_t c) {
    switch (c) {
    case u'"':
        return '"';
    case u'\\':
        return '\\';
    case u'\b':
        return 'b';
    case u'\f':
        return 'f';
    case u'\n':
        return 'n';
    case u'\r':
        return 'r';
    case u'\t':
        return 't';
    default:
        return 0;
    }
}

void appendUnicodeEscape(QByteArray& out, char16_t c) {
    const char escape[6] = {'\\',
                            'u',
                            hexDigits[(c >> 12) & 0xF],
                            hexDigits[(c >> 8) & 0xF],
                            hexDigits[(c >> 4) & 0xF],
                            hexDigits[c & 0xF]};
    out.append(escape, 6);
}

} // namespace

void appendString(QByteArray& out, QStringView text) {
    out.reserve(out.size() + qsizetype(stringLength(text)));
    out.append('"');
    const qsizetype size = text.size();
    qsizetype run = 0; // start of the characters not written yet that need no escape
    auto flush = [&](qsizetype end) {
        if (end > run) out.append(text.sliced(run, end - run).toUtf8());
    };
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x20 && c != u'"' && c != u'\\' && !QChar::isSurrogate(c)) continue;
        if (QChar::isHighSurrogate(c) && i + 1 < size &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i;
            continue;
        }
        flush(i);
        run = i + 1;
        if (const char escape = shortEscape(c)) {
            out.append('\\');
            out.append(escape);
        } else {
            appendUnicodeEscape(out, c);
        }
    }
    flush(size);
    out.append('"');
}

qint64 stringLength(QStringView text) {
    qint64 length = 2;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            length += c < 0x20 ? (shortEscape(c) ? 2 : 6) : (shortEscape(c) ? 2 : 1);
        } else if (c < 0x800) {
            length += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < size &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            length += 4;
            ++i;
        } else if (QChar::isSurrogate(c)) {
            length += 6;
        } else {
            length += 3;
        }
    }
    return length;
}

} // namespace tessarin::JsonText
