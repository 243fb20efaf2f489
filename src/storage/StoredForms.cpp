/*
 * Converts the stored model types to property-list values and back. Each encode builds a
 * dictionary (or, for clip content, nested arrays) under fixed keys, and the matching decode reads
 * the same keys back through Dictionary and forEach, each given a label that names what is being
 * read. Folders hold their snippets through the list coding, so decoding a folder decodes every
 * snippet in it.
 */
#include "storage/StoredForms.h"

namespace tessarin::PropertyList {

Value Coding<ClipContent>::encode(const ClipContent& content) {
    Value items = array();
    for (const ClipContent::Item& item : content.items()) {
        Value representations = array();
        for (const ClipContent::Representation& r : item) {
            Value dict = dictionary();
            set(dict, "type", string(r.type));
            set(dict, "data", data(r.data));
            append(representations, std::move(dict));
        }
        append(items, std::move(representations));
    }
    Value root = dictionary();
    set(root, "items", std::move(items));
    return root;
}

ClipContent Coding<ClipContent>::decode(const Value& node) {
    const Dictionary root(node, "the clip content");
    QList<ClipContent::Item> items;
    // Two levels of arrays: the outer one holds the items, and each item is itself an array of
    // representations. Both levels use the label "a clip item", and the representations keep their
    // stored order.
    forEach(root.array("items"), "a clip item", [&](const Value& itemNode) {
        ClipContent::Item item;
        forEach(itemNode, "a clip item", [&](const Value& representation) {
            const Dictionary dict(representation, "a clip representation");
            item.append({dict.string("type"), dict.data("data")});
        });
        items.append(std::move(item));
    });
    return ClipContent(std::move(items));
}

Value Coding<ClipRecord>::encode(const ClipRecord& record) {
    Value dict = dictionary();
    set(dict, "id", uuid(record.id));
    set(dict, "kind", string(rawValue(record.kind)));
    set(dict, "title", string(record.title));
    set(dict, "fingerprint", string(record.fingerprint));
    set(dict, "hasPlainText", boolean(record.hasPlainText));
    set(dict, "lastUsed", date(record.lastUsed));
    return dict;
}

ClipRecord Coding<ClipRecord>::decode(const Value& node) {
    const Dictionary dict(node, "a history record");
    ClipRecord record;
    record.id = dict.uuid("id");
    const QString kind = dict.string("kind");
    const std::optional<ClipKind> parsed = clipKindFromRawValue(kind);
    // An unrecognised kind string raises an error instead of falling back to a default, so no
    // record is loaded with a kind it did not have.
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

Value Coding<Snippet>::encode(const Snippet& snippet) {
    Value dict = dictionary();
    set(dict, "id", uuid(snippet.id));
    set(dict, "title", string(snippet.title));
    set(dict, "content", string(snippet.content));
    set(dict, "isSecret", boolean(snippet.isSecret));
    set(dict, "isEnabled", boolean(snippet.isEnabled));
    return dict;
}

Snippet Coding<Snippet>::decode(const Value& node) {
    const Dictionary dict(node, "a snippet");
    Snippet snippet;
    snippet.id = dict.uuid("id");
    snippet.title = dict.string("title");
    snippet.content = dict.string("content");
    snippet.isSecret = dict.boolean("isSecret");
    snippet.isEnabled = dict.boolean("isEnabled");
    return snippet;
}

Value Coding<SnippetFolder>::encode(const SnippetFolder& folder) {
    Value dict = dictionary();
    set(dict, "id", uuid(folder.id));
    set(dict, "title", string(folder.title));
    set(dict, "isEnabled", boolean(folder.isEnabled));
    set(dict, "snippets", Coding<QList<Snippet>>::encode(folder.snippets));
    return dict;
}

SnippetFolder Coding<SnippetFolder>::decode(const Value& node) {
    const Dictionary dict(node, "a snippet folder");
    SnippetFolder folder;
    folder.id = dict.uuid("id");
    folder.title = dict.string("title");
    folder.isEnabled = dict.boolean("isEnabled");
    // Reads the array that encode wrote under "snippets". A single snippet that fails to decode
    // makes the whole folder fail.
    folder.snippets = Coding<QList<Snippet>>::decode(dict.array("snippets"));
    return folder;
}

} // namespace tessarin::PropertyList
