#include "services/MenuSearchIndex.h"

#include <algorithm>
#include <iterator>

namespace tessarin {

namespace {

// The words of a screenshot full of text, most of them.
constexpr qsizetype searchedImageTextLength = 4000;

} // namespace

MenuSearchIndex::MenuSearchIndex(const QList<ClipRecord>& records,
                                 const QList<SnippetFolder>& folders,
                                 const QHash<QUuid, QString>& imageTexts)
    : records_(records.begin(), records.end()) {
    for (const SnippetFolder& folder : folders) {
        if (!folder.isEnabled) continue;
        for (const Snippet& snippet : folder.snippets)
            if (snippet.isEnabled) snippets_.push_back(snippet);
    }
    prepared_.reserve(size());
    for (const ClipRecord& record : records_) {
        const auto text = record.kind == ClipKind::image ? imageTexts.constFind(record.id)
                                                         : imageTexts.constEnd();
        prepared_.push_back({SearchText(record.title),
                             text == imageTexts.constEnd()
                                 ? SearchText()
                                 : SearchText(QStringView(*text).left(searchedImageTextLength))});
    }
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
    std::vector<std::uint32_t> inTitle, inContent;
    auto consider = [&](std::uint32_t i) {
        const Prepared& p = prepared_[i];
        switch (query.find(p.title, p.content)) {
        case SearchQuery::Found::inTitle:
            inTitle.push_back(i);
            break;
        case SearchQuery::Found::inContent:
            inContent.push_back(i);
            break;
        case SearchQuery::Found::nowhere:
            break;
        }
    };
    if (lastQuery_ && query.narrows(*lastQuery_)) {
        for (std::uint32_t i : lastFound_)
            consider(i);
    } else {
        for (std::uint32_t i = 0; i < prepared_.size(); ++i)
            consider(i);
    }
    std::vector<Match> found;
    found.reserve(inTitle.size() + inContent.size());
    auto add = [&](std::uint32_t i, bool content) {
        if (i < records_.size())
            found.push_back({&records_[i], nullptr, content});
        else
            found.push_back({nullptr, &snippets_[i - records_.size()], content});
    };
    for (std::uint32_t i : inTitle)
        add(i, false);
    for (std::uint32_t i : inContent)
        add(i, true);
    lastQuery_ = query;
    // In index order, so that typing on ranks its matches as a fresh search would.
    lastFound_.clear();
    lastFound_.reserve(found.size());
    std::merge(inTitle.begin(), inTitle.end(), inContent.begin(), inContent.end(),
               std::back_inserter(lastFound_));
    return found;
}

} // namespace tessarin
