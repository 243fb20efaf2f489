#pragma once

#include "models/ClipContent.h"

#include <QStringList>

#include <memory>

class QMimeData;

namespace tessarin::ClipboardMime {

// What an X11 clipboard offer holds, in pasteboard terms: the mapped types as items with
// their bytes, and every other offered type by name only (enough for the marker test).
struct Snapshot {
    QList<ClipContent::Item> items;
    QStringList otherTypes;

    // The item types followed by the other types, each once.
    QStringList types() const;
};

// Reads every mapped type of the offer now: the owner may be gone by the time anyone asks.
// A text/uri-list of N file URIs gives N items; all other types go to the first item.
Snapshot read(const QMimeData& offer);

// The offer for these items: the MIME types of each type identifier, the file URLs of all
// items in one text/uri-list (and x-special/gnome-copied-files), the concealed marker as
// x-kde-passwordManagerHint=secret.
std::unique_ptr<QMimeData> write(const QList<ClipContent::Item>& items);

} // namespace tessarin::ClipboardMime
