/*
 * Walks the bytes one sequence at a time, using the lead byte to decide how many continuation
 * bytes follow and which range they must fall in.
 */
#include "support/Utf8.h"

namespace tessarin {

bool isValidUtf8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        // The lead byte narrows the second byte's range. After E0 it must be A0–BF (no overlong
        // three-byte forms), after ED 80–9F (no surrogates), after F0 90–BF, and after F4 80–8F
        // (nothing above U+10FFFF). C0, C1 and F5–FF never lead a sequence.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        // Fewer bytes remain than the sequence needs, so a cut sequence fails.
        if (n - i <= extra) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (int k = 2; k <= extra; ++k) {
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
        }
        i += extra + 1;
    }
    return true;
}

} // namespace tessarin
