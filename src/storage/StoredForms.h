#pragma once

#include "models/ClipContent.h"
#include "models/ClipRecord.h"
#include "models/SnippetFolder.h"
#include "storage/PropertyList.h"

#include <QList>

namespace tessarin::PropertyList {

// {"items": [[{"type": string, "data": data}, …], …]}
template <> struct Coding<ClipContent> {
    static Value encode(const ClipContent& content);
    static ClipContent decode(const Value& node);
};

// {"id", "kind", "title", "fingerprint", "hasPlainText", "lastUsed"}
template <> struct Coding<ClipRecord> {
    static Value encode(const ClipRecord& record);
    static ClipRecord decode(const Value& node);
};

// {"id", "title", "content", "isSecret", "isEnabled"}
template <> struct Coding<Snippet> {
    static Value encode(const Snippet& snippet);
    static Snippet decode(const Value& node);
};

// {"id", "title", "isEnabled", "snippets": [snippet, …]}
template <> struct Coding<SnippetFolder> {
    static Value encode(const SnippetFolder& folder);
    static SnippetFolder decode(const Value& node);
};

// An array of any stored type; one undecodable element makes the whole array undecodable.
template <class T> struct Coding<QList<T>> {
    static Value encode(const QList<T>& values) {
        Value node = array();
        for (const T& value : values)
            append(node, Coding<T>::encode(value));
        return node;
    }
    static QList<T> decode(const Value& node) {
        QList<T> values;
        forEach(node, "the stored list",
                [&](const Value& item) { values.append(Coding<T>::decode(item)); });
        return values;
    }
};

} // namespace tessarin::PropertyList
