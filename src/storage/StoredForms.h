#pragma once

#include "models/ClipContent.h"
#include "models/ClipRecord.h"
#include "models/SnippetFolder.h"
#include "storage/PropertyList.h"

#include <QList>

namespace tessarin::PropertyList {

// {"items": [[{"type": string, "data": data}, …], …]}
template <> struct Coding<ClipContent> {
    static Node encode(const ClipContent& content);
    static ClipContent decode(plist_t node);
};

// {"id", "kind", "title", "fingerprint", "hasPlainText", "lastUsed"}
template <> struct Coding<ClipRecord> {
    static Node encode(const ClipRecord& record);
    static ClipRecord decode(plist_t node);
};

// {"id", "title", "content", "isSecret", "isEnabled"}
template <> struct Coding<Snippet> {
    static Node encode(const Snippet& snippet);
    static Snippet decode(plist_t node);
};

// {"id", "title", "isEnabled", "snippets": [snippet, …]}
template <> struct Coding<SnippetFolder> {
    static Node encode(const SnippetFolder& folder);
    static SnippetFolder decode(plist_t node);
};

// An array of any stored type; one undecodable element makes the whole array undecodable.
template <class T> struct Coding<QList<T>> {
    static Node encode(const QList<T>& values) {
        Node node = array();
        for (const T& value : values)
            append(node.get(), Coding<T>::encode(value));
        return node;
    }
    static QList<T> decode(plist_t node) {
        QList<T> values;
        forEach(node, "the stored list",
                [&](plist_t item) { values.append(Coding<T>::decode(item)); });
        return values;
    }
};

} // namespace tessarin::PropertyList
