#pragma once

#include <QList>
#include <QSet>
#include <algorithm>

namespace tessarin {

// The usual rule of a drag within a list: the items at positions `from` (counted before the
// move) end up, in their relative order, just before the item that stood at `to` (`to` equal
// to the count: at the end). Positions outside the list are ignored; nothing to move gives
// the list unchanged.
template <class T> QList<T> reordered(const QList<T>& items, const QSet<int>& from, int to) {
    const int count = int(items.size());
    const int destination = std::clamp(to, 0, count);
    QList<T> moved, before, after;
    for (int i = 0; i < count; ++i) {
        if (from.contains(i))
            moved.append(items[i]);
        else if (i < destination)
            before.append(items[i]);
        else
            after.append(items[i]);
    }
    if (moved.isEmpty()) return items;
    return before + moved + after;
}

} // namespace tessarin
