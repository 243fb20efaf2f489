#pragma once

#include "models/ClipContent.h"
#include "models/PasteboardType.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tessarin {

// The system clipboard as the rest of the program sees it: items of typed byte strings,
// named by pasteboard type identifiers, and a change counter that moves with every change,
// our own writes included. Used on the main thread only.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Changes with every change of the contents by anyone; cheap (polled twice a second).
    virtual qint64 changeCount() = 0;
    // The type identifiers of all current items together.
    virtual QStringList types() = 0;
    virtual int itemCount() = 0;
    // One item's type identifiers in the item's own order.
    virtual QStringList itemTypes(int item) = 0;
    // The bytes of one type of one item, or nothing.
    virtual std::optional<QByteArray> itemData(int item, const QString& type) = 0;

    // Contents gone afterwards, change count moved on.
    virtual void clearContents() = 0;
    // Adds one string under one type to what is on the pasteboard now.
    virtual void setString(const QString& string, const QString& type) = 0;
    // Adds these items, in order, in one write.
    virtual void writeItems(const QList<ClipContent::Item>& items) = 0;

    // The current plain text, or nothing.
    std::optional<QString> plainText() {
        for (int i = 0, n = itemCount(); i < n; ++i) {
            if (auto data = itemData(i, PasteboardType::plainText)) return QString::fromUtf8(*data);
        }
        return std::nullopt;
    }
};

} // namespace tessarin
