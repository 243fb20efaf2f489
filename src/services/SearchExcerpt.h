#pragma once

#include "services/MenuSearch.h"

#include <QString>
#include <vector>

namespace tessarin {

// A short piece of a long text that shows what a search matched in it, for a second line
// under a menu row.
struct SearchExcerpt {
    QString text;
    // What the query matched, in `text`.
    std::vector<TextSpan> emphasis;

    // The line of `text` where the query's first match is, cut to about `limit` characters
    // around the matches in it ("…" marks a cut). Empty when the query matches nothing there.
    static SearchExcerpt of(const SearchQuery& query, const QString& text, int limit);
};

} // namespace tessarin
