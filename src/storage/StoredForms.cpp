#include "storage/StoredForms.h"

namespace tessarin::PropertyList {

Node Coding<ClipContent>::encode(const ClipContent& content) {
    Node items = array();
    for (const ClipContent::Item& item : content.items()) {
        Node representations = array();
        for (const ClipContent::Representation& r : item) {
            Node dict = dictionary();
            set(dict.get(), "type", string(r.type));
            set(dict.get(), "data", data(r.data));
            append(representations.get(), std::move(dict));
        }
        append(items.get(), std::move(representations));
    }
    Node root = dictionary();
    set(root.get(), "items", std::move(items));
    return root;
}

ClipContent Coding<ClipContent>::decode(plist_t node) {
    const Dictionary root(node, "the clip content");
    QList<ClipContent::Item> items;
    forEach(root.array("items"), "a clip item", [&](plist_t itemNode) {
        ClipContent::Item item;
        forEach(itemNode, "a clip item", [&](plist_t representation) {
            const Dictionary dict(representation, "a clip representation");
            item.append({dict.string("type"), dict.data("data")});
        });
        items.append(std::move(item));
    });
    return ClipContent(std::move(items));
}

Node Coding<ClipRecord>::encode(const ClipRecord& record) {
    Node dict = dictionary();
    set(dict.get(), "id", uuid(record.id));
    set(dict.get(), "kind", string(rawValue(record.kind)));
    set(dict.get(), "title", string(record.title));
    set(dict.get(), "fingerprint", string(record.fingerprint));
    set(dict.get(), "hasPlainText", boolean(record.hasPlainText));
    set(dict.get(), "lastUsed", date(record.lastUsed));
    return dict;
}

ClipRecord Coding<ClipRecord>::decode(plist_t node) {
    const Dictionary dict(node, "a history record");
    ClipRecord record;
    record.id = dict.uuid("id");
    const QString kind = dict.string("kind");
    const std::optional<ClipKind> parsed = clipKindFromRawValue(kind);
    if (!parsed)
        throw DecodingError(
            QStringLiteral("a history record has the unknown kind \"%1\"").arg(kind));
    record.kind = *parsed;
    record.title = dict.string("title");
    record.fingerprint = dict.string("fingerprint");
    record.hasPlainText = dict.boolean("hasPlainText");
    record.lastUsed = dict.date("lastUsed");
    return record;
}

Node Coding<Snippet>::encode(const Snippet& snippet) {
    Node dict = dictionary();
    set(dict.get(), "id", uuid(snippet.id));
    set(dict.get(), "title", string(snippet.title));
    set(dict.get(), "content", string(snippet.content));
    set(dict.get(), "isSecret", boolean(snippet.isSecret));
    set(dict.get(), "isEnabled", boolean(snippet.isEnabled));
    return dict;
}

Snippet Coding<Snippet>::decode(plist_t node) {
    const Dictionary dict(node, "a snippet");
    Snippet snippet;
    snippet.id = dict.uuid("id");
    snippet.title = dict.string("title");
    snippet.content = dict.string("content");
    snippet.isSecret = dict.boolean("isSecret");
    snippet.isEnabled = dict.boolean("isEnabled");
    return snippet;
}

Node Coding<SnippetFolder>::encode(const SnippetFolder& folder) {
    Node dict = dictionary();
    set(dict.get(), "id", uuid(folder.id));
    set(dict.get(), "title", string(folder.title));
    set(dict.get(), "isEnabled", boolean(folder.isEnabled));
    set(dict.get(), "snippets", Coding<QList<Snippet>>::encode(folder.snippets));
    return dict;
}

SnippetFolder Coding<SnippetFolder>::decode(plist_t node) {
    const Dictionary dict(node, "a snippet folder");
    SnippetFolder folder;
    folder.id = dict.uuid("id");
    folder.title = dict.string("title");
    folder.isEnabled = dict.boolean("isEnabled");
    folder.snippets = Coding<QList<Snippet>>::decode(dict.array("snippets"));
    return folder;
}

} // namespace tessarin::PropertyList
