#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUuid>

namespace tessarin {

// A piece of text kept for pasting again. A new snippet gets a fresh id, is not secret
// and is enabled.
struct Snippet {
    QUuid id = QUuid::createUuid();
    QString title;
    QString content;
    bool isSecret = false;
    bool isEnabled = true;

    friend bool operator==(const Snippet&, const Snippet&) = default;
};

// How a snippet is named on screen: its title, or a stand-in while the title is empty.
inline QString displayTitle(const Snippet& snippet) {
    return snippet.title.isEmpty() ? QStringLiteral("未命名片段") : snippet.title;
}

inline size_t qHash(const Snippet& s, size_t seed = 0) {
    return qHashMulti(seed, s.id, s.title, s.content, s.isSecret, s.isEnabled);
}

} // namespace tessarin
