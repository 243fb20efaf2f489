/*
 * Grapheme helpers built on Qt's boundary finder. graphemeEnds gives the end offsets that
 * leftGraphemes and graphemeCount both rely on.
 */
#include "support/Graphemes.h"

#include <QTextBoundaryFinder>

namespace tessarin {

QList<qsizetype> graphemeEnds(const QString& text) {
    QList<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The boundary at 0 is never returned by toNextBoundary, and the loop stops at -1 once no
    // boundary remains. A boundary between a high and a low surrogate is skipped, so no end splits
    // a pair.
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        if (at < text.size() && text.at(at - 1).isHighSurrogate() && text.at(at).isLowSurrogate())
            continue;
        ends.append(at);
    }
    return ends;
}

QString leftGraphemes(const QString& text, int count) {
    if (count <= 0) return QString();
    const QList<qsizetype> ends = graphemeEnds(text);
    // With `count` or fewer graphemes the whole text is returned. Otherwise it cuts at the end of
    // grapheme `count`; e.g. "abc" with count 2 has ends 1, 2, 3 and keeps text.left(2), "ab".
    if (ends.size() <= count) return text;
    return text.left(ends[count - 1]);
}

qsizetype graphemeCount(const QString& text) {
    return graphemeEnds(text).size();
}

bool isVisibleFormat(char32_t c) {
    return c == 0x200C || c == 0x200D || (c >= 0xE0020 && c <= 0xE007F);
}

bool isJoiner(QChar c) {
    return c == QChar(0x200C) || c == QChar(0x200D);
}

} // namespace tessarin
