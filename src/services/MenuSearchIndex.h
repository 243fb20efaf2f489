#pragma once

#include "models/ClipRecord.h"
#include "models/Snippet.h"
#include "models/SnippetFolder.h"
#include "services/MenuSearch.h"

#include <QHash>
#include <QList>
#include <QUuid>
#include <cstdint>
#include <optional>
#include <vector>

namespace tessarin {

// The entries an open menu can find by typing: history entries (on their title, which for
// files names them, and for images also on the words read in them) in the order given, then the
// enabled snippets of the enabled folders in folder order (on title and the first 1,000 characters
// of the content; a secret one on its title only). Prepared once per open menu, searched on every
// keystroke.
class MenuSearchIndex {
public:
    // One found entry: a history record or a snippet of the index.
    struct Match {
        const ClipRecord* record = nullptr;
        const Snippet* snippet = nullptr;
        // Found only with the help of the snippet's content, which is worth showing.
        bool inContent = false;
    };

    // How much of a snippet's content is searched: enough to find a snippet by what it says,
    // while a library of long documents does not cost hundreds of megabytes per open menu
    // (history is searched on its 200-character title alike).
    static constexpr qsizetype searchedContentLength = 1000;

    MenuSearchIndex(const QList<ClipRecord>& records, const QList<SnippetFolder>& folders,
                    const QHash<QUuid, QString>& imageTexts = {});

    // The entries every word of the query matches: those whose titles hold every word first,
    // then those that need the content, each part history first. A query that narrows the
    // previous one (the user typing on) looks only among the previous matches.
    std::vector<Match> search(const SearchQuery& query) const;
    std::size_t size() const { return records_.size() + snippets_.size(); }

private:
    struct Prepared {
        SearchText title;
        SearchText content;
    };

    std::vector<ClipRecord> records_;
    std::vector<Snippet> snippets_;
    std::vector<Prepared> prepared_; // records first, then snippets
    // The last search: its query and the positions in `prepared_` it matched.
    mutable std::optional<SearchQuery> lastQuery_;
    mutable std::vector<std::uint32_t> lastFound_;
};

} // namespace tessarin
