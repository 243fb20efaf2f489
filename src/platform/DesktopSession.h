#pragma once

#include "platform/SessionKeyInjector.h"
#include "platform/SessionWorkspace.h"
#include "platform/x11/EwmhWorkspace.h"
#include "platform/x11/X11KeyInjector.h"

#include <memory>

namespace tessarin {

class ForeignToplevels;
class VirtualKeyboard;

// The running applications and paste keystrokes of this session: X11's (Qt runs on X11, or
// XWayland), joined in a Wayland session by what the compositor offers ordinary clients: its
// window list and a virtual keyboard (sway), or nothing (GNOME, KDE).
class DesktopSession {
public:
    DesktopSession();
    ~DesktopSession();

    Workspace& workspace() { return *workspace_; }
    KeyInjector& keys() { return *keys_; }

private:
    EwmhWorkspace ewmh_;
    X11KeyInjector xtest_;
    std::unique_ptr<ForeignToplevels> toplevels_;
    std::unique_ptr<VirtualKeyboard> virtualKeyboard_;
    std::unique_ptr<SessionWorkspace> workspace_;
    std::unique_ptr<SessionKeyInjector> keys_;
};

} // namespace tessarin
