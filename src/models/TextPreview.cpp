#include "models/TextPreview.h"

#include <QTextBoundaryFinder>

namespace tessarin::TextPreview {

namespace {

bool isNewline(char32_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

bool isHorizontalSpace(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmedHorizontal(QStringView piece) {
    qsizetype begin = 0;
    qsizetype end = piece.size();
    while (begin < end && isHorizontalSpace(piece.at(begin)))
        ++begin;
    while (end > begin && isHorizontalSpace(piece.at(end - 1)))
        --end;
    return piece.mid(begin, end - begin);
}

// The lines of `text` trimmed, blank ones dropped, joined with " ⏎ ": only the first `cap`
// UTF-16 units of that, and `complete` tells whether nothing was left out.
QString joinedLines(QStringView text, qsizetype cap, bool& complete) {
    QString joined;
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = start;
        while (end < text.size() && !isNewline(text.at(end).unicode()))
            ++end;
        const QStringView line = trimmedHorizontal(text.mid(start, end - start));
        if (!line.isEmpty()) {
            if (!joined.isEmpty()) joined += QStringLiteral(" \u23CE ");
            joined += line.left(qMax<qsizetype>(cap - joined.size(), 0));
            if (joined.size() >= cap) {
                joined.truncate(cap);
                complete = false;
                return joined;
            }
        }
        start = end + 1;
    }
    complete = true;
    return joined;
}

} // namespace

QString singleLine(const QString& text, int limit) {
    // Only the beginning of a long text can show, so only that much is joined and measured:
    // room for the limit plus a margin, widened when combining sequences make the
    // user-perceived characters longer.
    for (qsizetype cap = 4 * (qsizetype(qMax(limit, 0)) + 2);; cap *= 4) {
        bool complete = false;
        const QString joined = joinedLines(text, cap, complete);
        // A grapheme boundary depends on what precedes it and on the next character only, so
        // in a cut-off prefix all but the last boundary are those of the whole text.
        const int needed = complete ? limit : limit + 1;
        // Count grapheme clusters, so an emoji or a combined accent is one character.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, joined);
        int count = 0;
        qsizetype cut = -1;
        while (finder.toNextBoundary() != -1) {
            // With Devanagari or Thai in the text, Qt 6.4 reports a boundary after every
            // UTF-16 unit, even inside a surrogate pair.
            const qsizetype at = finder.position();
            if (at > 0 && at < joined.size() && joined.at(at - 1).isHighSurrogate() &&
                joined.at(at).isLowSurrogate())
                continue;
            ++count;
            if (count == limit) cut = at;
            if (count > needed) return joined.left(cut < 0 ? 0 : cut) + QStringLiteral("\u2026");
        }
        if (complete) return joined;
    }
}

} // namespace tessarin::TextPreview
