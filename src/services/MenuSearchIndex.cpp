#include "services/MenuSearchIndex.h"

namespace tessarin {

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
    for (const Snippet& snippet : snippets_)
        // A secret's content never becomes searchable: typing part of a password must not
        // reveal which snippet holds it.
        prepared_.push_back({SearchText(displayTitle(snippet)),
                             snippet.isSecret ? SearchText() : SearchText(snippet.content)});
}

std::vector<MenuSearchIndex::Match> MenuSearchIndex::search(const SearchQuery& query) const {
    std::vector<Match> found;
    for (std::size_t i = 0; i < prepared_.size(); ++i) {
        const Prepared& p = prepared_[i];
        if (!query.matches({&p.title, &p.content})) continue;
        if (i < records_.size())
            found.push_back({&records_[i], nullptr});
        else
            found.push_back({nullptr, &snippets_[i - records_.size()]});
    }
    return found;
}

} // namespace tessarin
