/*
 * Moves clip content between a Pasteboard and a ClipContent: reading keeps each item's allowed,
 * readable types and stops once the running byte total passes the cap; writing clears first, then
 * writes either the plain text alone or all items.
 */
#include "seams/PasteboardContent.h"

#include "models/PasteboardType.h"
#include "seams/Pasteboard.h"

namespace tessarin {

std::optional<ClipContent> readClipContent(Pasteboard& from, const QSet<QString>& allowedTypes) {
    QList<ClipContent::Item> items;
    qint64 total = 0;
    for (int i = 0, n = from.itemCount(); i < n; ++i) {
        ClipContent::Item item;
        for (const QString& type : from.itemTypes(i)) {
            if (!allowedTypes.contains(type)) continue;
            std::optional<QByteArray> data = from.itemData(i, type);
            if (!data) continue;
            // The sum runs over all items together, not one item at a time.
            total += data->size();
            // Stop reading large data early: the result is nothing anyway.
            if (total > ClipContent::maxTotalBytes) return std::nullopt;
            item.append({type, *data});
        }
        if (!item.isEmpty()) items.append(item);
    }
    if (items.isEmpty()) return std::nullopt;
    return ClipContent(std::move(items));
}

void writeClipContent(Pasteboard& to, const ClipContent& content, bool plainTextOnly) {
    to.clearContents();
    // Content without plain text falls back to writing every item.
    if (plainTextOnly) {
        if (auto text = content.plainText()) {
            to.setString(*text, PasteboardType::plainText);
            return;
        }
    }
    to.writeItems(content.items());
}

} // namespace tessarin
