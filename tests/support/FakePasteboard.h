#pragma once

#include "seams/Pasteboard.h"

namespace tessarin::test {

// An in-memory clipboard: items of typed bytes and a change counter that moves on every write.
class FakePasteboard : public Pasteboard {
public:
    QList<ClipContent::Item> items;
    qint64 count = 0;
    // Whether it tells of other applications' copies (at once) instead of being polled.
    bool notifies = false;
    // When set, fetch() answers only when the test calls the stored answer.
    bool defersFetch = false;
    std::function<void()> pendingFetch;
    // The types asked of each fetch, in order.
    QList<QSet<QString>> fetched;

    // What another application does when it copies.
    void copyFromOtherApp(QList<ClipContent::Item> newItems) {
        items = std::move(newItems);
        ++count;
        if (notifies) changed();
    }

    bool notifiesChanges() const override { return notifies; }
    void fetch(const QSet<QString>& types, qint64 byteLimit,
               std::function<void(bool)> done) override {
        fetched.append(types);
        if (!defersFetch) return Pasteboard::fetch(types, byteLimit, std::move(done));
        pendingFetch = [done = std::move(done)] { done(true); };
    }

    qint64 changeCount() override { return count; }
    QStringList types() override {
        QStringList all;
        for (const auto& item : items)
            for (const auto& r : item)
                if (!all.contains(r.type)) all.append(r.type);
        return all;
    }
    int itemCount() override { return int(items.size()); }
    QStringList itemTypes(int item) override {
        QStringList t;
        for (const auto& r : items.value(item))
            t.append(r.type);
        return t;
    }
    std::optional<QByteArray> itemData(int item, const QString& type) override {
        for (const auto& r : items.value(item))
            if (r.type == type) return r.data;
        return std::nullopt;
    }
    void clearContents() override {
        items.clear();
        ++count;
    }
    void setString(const QString& string, const QString& type) override {
        if (items.isEmpty()) items.append(ClipContent::Item{});
        items.first().append({type, string.toUtf8()});
        ++count;
    }
    void writeItems(const QList<ClipContent::Item>& newItems) override {
        items.append(newItems);
        ++count;
    }
};

} // namespace tessarin::test
