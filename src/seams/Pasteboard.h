#pragma once

#include "models/ClipContent.h"
#include "models/PasteboardType.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tessarin {

// The system clipboard as the rest of the program sees it: items of typed byte strings,
// named by pasteboard type identifiers, and a change counter that moves with every change,
// our own writes included. Used on the main thread only.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Changes with every change of the contents by anyone; cheap (may be polled).
    virtual qint64 changeCount() = 0;
    // The type identifiers of all current items together. Known without reading any data.
    virtual QStringList types() = 0;
    virtual int itemCount() = 0;
    // One item's type identifiers in the item's own order.
    virtual QStringList itemTypes(int item) = 0;
    // The bytes of one type of one item, or nothing. Data that still lives in another
    // program is read now, within a bounded wait; fetch() first avoids waiting here.
    virtual std::optional<QByteArray> itemData(int item, const QString& type) = 0;

    // Contents gone afterwards, change count moved on.
    virtual void clearContents() = 0;
    // Adds one string under one type to what is on the pasteboard now.
    virtual void setString(const QString& string, const QString& type) = 0;
    // Adds these items, in order, in one write.
    virtual void writeItems(const QList<ClipContent::Item>& items) = 0;

    // Whether this backend reports every change through onChange by itself. One that
    // cannot has to be polled.
    virtual bool notifiesChanges() const { return false; }
    // Called on the main thread once the change count has moved, own writes included; never
    // from inside a call to this interface, so a writer marks its write as seen first.
    std::function<void()> onChange;

    // Reads the bytes of these types of the current contents where they may take a while
    // to arrive (from another program), without blocking; then calls `done` on the main
    // thread, possibly before returning. `done` gets false when the contents turned out
    // larger than `byteLimit`: then they were not all read. A later change of the contents
    // makes the answer moot; callers compare the change count. Backends that hold their
    // contents in memory have everything at hand.
    virtual void fetch(const QSet<QString>& types, qint64 byteLimit,
                       std::function<void(bool withinLimit)> done) {
        Q_UNUSED(types);
        Q_UNUSED(byteLimit);
        done(true);
    }

    // The current plain text, or nothing.
    std::optional<QString> plainText() {
        for (int i = 0, n = itemCount(); i < n; ++i) {
            if (auto data = itemData(i, PasteboardType::plainText)) return QString::fromUtf8(*data);
        }
        return std::nullopt;
    }

protected:
    void changed() {
        if (onChange) onChange();
    }
};

} // namespace tessarin
