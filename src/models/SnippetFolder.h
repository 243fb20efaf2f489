#pragma once

#include "models/Snippet.h"

#include <QList>

namespace tessarin {

// A named group of snippets in display order. A new folder gets a fresh id, is enabled and
// holds no snippets.
struct SnippetFolder {
    QUuid id = QUuid::createUuid();
    QString title;
    bool isEnabled = true;
    QList<Snippet> snippets;

    friend bool operator==(const SnippetFolder&, const SnippetFolder&) = default;
};

// How a folder is named on screen: its title, or a stand-in while the title is empty.
inline QString displayTitle(const SnippetFolder& folder) {
    return folder.title.isEmpty() ? QStringLiteral("未命名分组") : folder.title;
}

inline size_t qHash(const SnippetFolder& f, size_t seed = 0) {
    size_t h = qHashMulti(seed, f.id, f.title, f.isEnabled);
    for (const Snippet& s : f.snippets)
        h = qHashMulti(h, s);
    return h;
}

} // namespace tessarin
