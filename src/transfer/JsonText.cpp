/*
 * Writes JSON strings as UTF-8 in two passes that must agree byte for byte. stringLength measures
 * what appendString will write; appendString grows the buffer by exactly that and fills it through
 * a raw pointer, and the closing assertion checks that the two met. Any change to an escape or
 * encoding rule has to be made in both.
 */
#include "transfer/JsonText.h"

#include <array>
#include <cstdint>

namespace tessarin::JsonText {

namespace {

const char hexDigits[] = "0123456789abcdef";

constexpr char shortEscape(char16_t c) {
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

// What each ASCII character takes when written: 1, 2 for a short escape, 6 for \u00XX.
constexpr auto asciiLengths = [] {
    std::array<std::uint8_t, 0x80> lengths{};
    for (char16_t c = 0; c < 0x80; ++c)
        lengths[c] = shortEscape(c) ? 2 : c < 0x20 ? 6 : 1;
    return lengths;
}();

char* writeUnicodeEscape(char* at, char16_t c) {
    *at++ = '\\';
    *at++ = 'u';
    *at++ = hexDigits[(c >> 12) & 0xF];
    *at++ = hexDigits[(c >> 8) & 0xF];
    *at++ = hexDigits[(c >> 4) & 0xF];
    *at++ = hexDigits[c & 0xF];
    return at;
}

} // namespace

// Written in place into room sized by stringLength: a state answer can carry megabytes of
// escapes, and appending them a few bytes at a time cost more than everything else.
void appendString(QByteArray& out, QStringView text) {
    const qsizetype start = out.size();
    const qsizetype length = qsizetype(stringLength(text));
    out.resize(start + length);
    char* at = out.data() + start;
    *at++ = '"';
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            switch (asciiLengths[c]) {
            case 1:
                *at++ = char(c);
                break;
            case 2:
                *at++ = '\\';
                *at++ = shortEscape(c);
                break;
            default:
                at = writeUnicodeEscape(at, c);
            }
        } else if (c < 0x800) {
            *at++ = char(0xC0 | (c >> 6));
            *at++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < size &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            // A high surrogate followed by a low one is one code point above U+FFFF, written as
            // four UTF-8 bytes; e.g. U+1F600 gives F0 9F 98 80.
            const char32_t code = QChar::surrogateToUcs4(c, text[++i].unicode());
            *at++ = char(0xF0 | (code >> 18));
            *at++ = char(0x80 | ((code >> 12) & 0x3F));
            *at++ = char(0x80 | ((code >> 6) & 0x3F));
            *at++ = char(0x80 | (code & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            // A surrogate without its partner has no UTF-8 form, so it is written as an escape
            // instead.
            at = writeUnicodeEscape(at, c);
        } else {
            *at++ = char(0xE0 | (c >> 12));
            *at++ = char(0x80 | ((c >> 6) & 0x3F));
            *at++ = char(0x80 | (c & 0x3F));
        }
    }
    *at++ = '"';
    Q_ASSERT(at == out.constData() + out.size());
}

// Starts at 2 for the two quotes. The branches mirror appendString: 2 bytes below U+0800, 4 for a
// surrogate pair, 6 for a lone surrogate and 3 otherwise.
qint64 stringLength(QStringView text) {
    qint64 length = 2;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            length += asciiLengths[c];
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
