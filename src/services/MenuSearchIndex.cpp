#include "services/MenuSearchIndex.h"

namespace tessarin {

namespace {

// How much of a snippet's content is searched: enough to find a snippet by what it says,
// while a library of long documents does not cost hundreds of megabytes per open menu
// (history is searched on its 200-character title alike).
constexpr qsizetype searchedContentLength = 1000;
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
    for (const Snippet& snippet : snippets_)
        // A secret's content never becomes searchable: typing part of a password must not
        // reveal which snippet holds it.
        prepared_.push_back(
            {SearchText(displayTitle(snippet)),
             snippet.isSecret
                 ? SearchText()
                 : SearchText(QStringView(snippet.content).left(searchedContentLength))});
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
