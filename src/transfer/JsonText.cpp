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

char* writeUnicodeEscape(char* p, char16_t c) {
    p[0] = '\\';
    p[1] = 'u';
    p[2] = hexDigits[(c >> 12) & 0xF];
    p[3] = hexDigits[(c >> 8) & 0xF];
    p[4] = hexDigits[(c >> 4) & 0xF];
    p[5] = hexDigits[c & 0xF];
    return p + 6;
}

} // namespace

void appendString(QByteArray& out, QStringView text) {
    // Sized once and written in place: a long text of control characters becomes six bytes
    // each, and appending them one by one costs a call per byte.
    const qsizetype start = out.size();
    out.resize(start + qsizetype(stringLength(text)));
    char* p = out.data() + start;
    *p++ = '"';
    const char16_t* chars = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = chars[i];
        if (c < 0x80) {
            if (const char escape = shortEscape(c)) {
                *p++ = '\\';
                *p++ = escape;
            } else if (c < 0x20) {
                p = writeUnicodeEscape(p, c);
            } else {
                *p++ = char(c);
            }
        } else if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < size &&
                   QChar::isLowSurrogate(chars[i + 1])) {
            const char32_t u = QChar::surrogateToUcs4(c, chars[++i]);
            *p++ = char(0xF0 | (u >> 18));
            *p++ = char(0x80 | ((u >> 12) & 0x3F));
            *p++ = char(0x80 | ((u >> 6) & 0x3F));
            *p++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            // Alone, it has no UTF-8 form.
            p = writeUnicodeEscape(p, c);
        } else {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    *p++ = '"';
    Q_ASSERT(p == out.constData() + out.size());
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
