/*
 * Builds the excerpt from the line holding the query's first match. It opens a window of `limit`
 * characters starting about a third of `limit` before that match, trims white space at the cut
 * edges, and moves the match spans that fall wholly inside into the excerpt's coordinates.
 */
#include "services/SearchExcerpt.h"

#include <algorithm>

namespace tessarin {

SearchExcerpt SearchExcerpt::of(const SearchQuery& query, const QString& text, int limit) {
    const std::vector<TextSpan> spans = query.emphasis(text);
    if (spans.empty()) return {};
    const TextSpan first = spans.front();
    const qsizetype lineStart = first.start == 0 ? 0 : text.lastIndexOf(u'\n', first.start - 1) + 1;
    qsizetype lineEnd = text.indexOf(u'\n', first.start);
    if (lineEnd < 0) lineEnd = text.size();

    // Some words before the first match, then as much as fits.
    qsizetype start = std::max(lineStart, qsizetype(first.start) - limit / 3);
    qsizetype end = std::min(lineEnd, start + limit);
    // Pulls start back when the line ends early: with limit 30, a match at 100 and a line spanning
    // 80–105, end is 105 and start becomes 80 rather than 90.
    start = std::max(lineStart, std::min(start, end - limit));
    // Never starts on the second half of a surrogate pair.
    if (start > lineStart && text[start].isLowSurrogate()) ++start;
    const bool cutBefore = start > lineStart, cutAfter = end < lineEnd;
    while (start < end && text[start].isSpace())
        ++start;
    while (end > start && text[end - 1].isSpace())
        --end;

    SearchExcerpt excerpt;
    const QString before = cutBefore ? QStringLiteral("…") : QString();
    excerpt.text = before + text.mid(start, end - start);
    if (cutAfter) excerpt.text += u'…';
    for (const TextSpan& span : spans) {
        if (span.start < start || span.start + span.length > end) continue;
        excerpt.emphasis.push_back({int(span.start - start + before.size()), span.length});
    }
    return excerpt;
}

} // namespace tessarin
