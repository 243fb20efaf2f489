#pragma once

#include "seams/KeyInjector.h"

namespace tessarin {

// Paste keystrokes in a session with X11 and Wayland windows: X11 windows through the X11
// injector, Wayland windows through the compositor's virtual keyboard where it offers one.
class SessionKeyInjector : public KeyInjector {
public:
    // `wayland` is null where no keystroke reaches a Wayland window.
    SessionKeyInjector(KeyInjector& x11, KeyInjector* wayland);

    bool canPostKeystrokes() override;
    bool reaches(const RunningApplication& application) override;
    void postPaste(const RunningApplication& target) override;

private:
    KeyInjector& route(const RunningApplication& application);

    KeyInjector& x11_;
    KeyInjector* wayland_;
};

} // namespace tessarin
