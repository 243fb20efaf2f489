#pragma once

#include "seams/GlobalShortcutsBackend.h"

namespace tessarin::test {

// A shortcut portal the test answers itself: it records what was asked to be bound, then
// the test settles the triggers (or refuses) and presses shortcuts by id.
class FakeGlobalShortcuts : public GlobalShortcutsBackend {
public:
    QList<Shortcut> asked;
    int bindCalls = 0;
    Bound bound;
    Activated activated;

    void bind(const QList<Shortcut>& shortcuts, Bound b, Activated a) override {
        ++bindCalls;
        asked = shortcuts;
        bound = std::move(b);
        activated = std::move(a);
    }
    void answer(std::optional<QMap<QString, QString>> triggers) {
        if (bound) bound(std::move(triggers));
    }
    void press(const QString& id) {
        if (activated) activated(id);
    }
};

} // namespace tessarin::test
