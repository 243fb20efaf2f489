#include "models/TextPreview.h"

#include "support/Graphemes.h"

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
        const QList<qsizetype> ends = graphemeEnds(joined);
        if (ends.size() > needed)
            return joined.left(limit > 0 ? ends[limit - 1] : 0) + QStringLiteral("\u2026");
        if (complete) return joined;
    }
}

} // namespace tessarin::TextPreview
