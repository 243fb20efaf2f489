#pragma once

#include "platform/KeyInjector.h"

#include <QList>

namespace tessarin::test {

// Records the keystrokes it would have sent instead of sending them.
class FakeKeyInjector : public KeyInjector {
public:
    bool available = true;
    // Whether the desktop offers a virtual keyboard that types into Wayland windows.
    bool reachesWaylandWindows = false;
    // The applications a paste keystroke was posted to, in order.
    QList<RunningApplication> pastes;
    // The chord each of those pastes used: "Ctrl+V", "Ctrl+Shift+V" or "Shift+Insert".
    QStringList chords;

    bool canPostKeystrokes() override { return available; }
    bool reaches(const RunningApplication& application) override {
        return available && (!application.isWaylandWindow || reachesWaylandWindows);
    }
    void postPaste(const RunningApplication& target) override {
        pastes.append(target);
        chords.append(chordName(pasteChord(target.bundleIdentifier)));
    }
};

} // namespace tessarin::test
