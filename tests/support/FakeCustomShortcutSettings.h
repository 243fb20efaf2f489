#pragma once

#include "seams/CustomShortcutSettings.h"

namespace tessarin::test {

// GNOME's custom shortcuts in memory: `entries` is the list, in order.
class FakeCustomShortcutSettings : public CustomShortcutSettings {
public:
    bool installed = true;
    std::optional<QString> failure;
    QList<CustomShortcut> entries;
    int addCalls = 0;

    bool available() const override { return installed; }
    QList<CustomShortcut> list() const override { return entries; }
    std::optional<QString> add(const QList<CustomShortcut>& shortcuts) override {
        ++addCalls;
        if (failure) return failure;
        entries.append(shortcuts);
        return std::nullopt;
    }
};

} // namespace tessarin::test
