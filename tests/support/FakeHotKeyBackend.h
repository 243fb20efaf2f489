#pragma once

#include "seams/HotKeyBackend.h"

#include <QList>
#include <map>

namespace tessarin::test {

// Hot keys without a desktop: combinations listed in `taken` are held by "another
// client"; the test presses registered ids itself.
class FakeHotKeyBackend : public HotKeyBackend {
public:
    bool canReceive = true;
    QList<HotKeyCombo> taken;
    std::map<quint32, HotKeyCombo> registered;
    QList<quint32> attempts;
    QList<quint32> unregistered;
    // Outlives the backend (which dies with its center), when set.
    QList<quint32>* unregisteredLog = nullptr;
    std::function<void(quint32)> pressed;

    bool installEventHandler(std::function<void(quint32)> handler) override {
        if (!canReceive) return false;
        pressed = std::move(handler);
        return true;
    }
    bool registerHotKey(const HotKeyCombo& combo, quint32 id) override {
        attempts.append(id);
        for (const auto& t : taken)
            if (t.keyCode == combo.keyCode && t.modifiers == combo.modifiers) return false;
        registered[id] = combo;
        return true;
    }
    void unregisterHotKey(quint32 id) override {
        unregistered.append(id);
        if (unregisteredLog) unregisteredLog->append(id);
        registered.erase(id);
    }

    // What the desktop does when the user presses the combination registered as `id`.
    void press(quint32 id) {
        if (pressed) pressed(id);
    }
};

} // namespace tessarin::test
