#pragma once

#include "seams/KeyInjector.h"

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace tessarin {

class CompositorKeymap;

// Paste keystrokes into GNOME's Wayland windows through mutter's own remote-desktop service
// on the session bus (org.gnome.Mutter.RemoteDesktop), which any program of the session may
// use: one short session per paste, whose keys go to the window with the focus. GNOME shows
// its screen-sharing icon for a few seconds after each. Its keys are input event codes read
// through the compositor's keymap, so they come from that keymap.
class MutterRemoteDesktop : public QObject, public KeyInjector {
    Q_OBJECT
public:
    // `enabled` is the user's choice; `hold` the time between key-down and key-up of V.
    MutterRemoteDesktop(CompositorKeymap& keymap, std::function<bool()> enabled,
                        std::chrono::milliseconds hold = std::chrono::milliseconds(25));

    // Whether mutter offers the service on this session bus.
    static bool isOffered();

    bool canPostKeystrokes() override;
    // Any Wayland window: mutter does not tell which one is in front, the keys go to it.
    bool reaches(const RunningApplication& application) override;
    void postPaste(const RunningApplication& target) override;

private:
    void start(const QString& session, const std::vector<uint32_t>& keys);
    void sendKey(const QString& session, uint32_t key, bool down);
    void stop(const QString& session);

    CompositorKeymap& keymap_;
    std::function<bool()> enabled_;
    std::chrono::milliseconds hold_;
};

} // namespace tessarin
