#include "services/MenuSearchIndex.h"

namespace tessarin {

namespace {

// How much of a snippet's content is searched: enough to find a snippet by what it says,
// while a library of long documents does not cost hundreds of megabytes per open menu
// (history is searched on its 200-character title alike).
constexpr qsizetype searchedContentLength = 1000;

} // namespace

MenuSearchIndex::MenuSearchIndex(const QList<ClipRecord>& records,
                                 const QList<SnippetFolder>& folders)
    : records_(records.begin(), records.end()) {
    for (const SnippetFolder& folder : folders) {
        if (!folder.isEnabled) continue;
        for (const Snippet& snippet : folder.snippets)
            if (snippet.isEnabled) snippets_.push_back(snippet);
    }
    prepared_.reserve(size());
    for (const ClipRecord& record : records_)
        prepared_.push_back({SearchText(record.title), {}});
    // A hundred thousand snippets are searched in their own texts, folded as each search reads
    // them: folded ahead they would take several times the library's memory, and the time to
    // fold them all every time a menu opens.
    for (const Snippet& snippet : snippets_)
        // A secret's content never becomes searchable: typing part of a password must not
        // reveal which snippet holds it.
        prepared_.push_back({SearchText::unfolded(displayTitle(snippet), searchedContentLength),
                             snippet.isSecret
                                 ? SearchText()
                                 : SearchText::unfolded(snippet.content, searchedContentLength)});
}

std::vector<MenuSearchIndex::Match> MenuSearchIndex::search(const SearchQuery& query) const {
    std::vector<std::uint32_t> positions;
    auto consider = [&](std::uint32_t i) {
        const Prepared& p = prepared_[i];
        if (query.matches({&p.title, &p.content})) positions.push_back(i);
    };
    if (lastQuery_ && query.narrows(*lastQuery_)) {
        for (std::uint32_t i : lastFound_)
            consider(i);
    } else {
        for (std::uint32_t i = 0; i < prepared_.size(); ++i)
            consider(i);
    }
    std::vector<Match> found;
    found.reserve(positions.size());
    for (std::uint32_t i : positions) {
        if (i < records_.size())
            found.push_back({&records_[i], nullptr});
        else
            found.push_back({nullptr, &snippets_[i - records_.size()]});
    }
    lastQuery_ = query;
    lastFound_ = std::move(positions);
    return found;
}

} // namespace tessarin
