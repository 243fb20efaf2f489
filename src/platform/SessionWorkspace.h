#pragma once

#include "seams/Workspace.h"

namespace tessarin {

class ToplevelList;

// Running applications in a session where X11 may see only some of the windows. Outside a
// Wayland session it is the X11 workspace. In one, the window in front is an X11 window
// where X11 says so and the compositor agrees, else a Wayland window: the one the
// compositor's window list names where it shares one (sway), else a window nobody can name
// (GNOME and KDE report no active X11 window then).
class SessionWorkspace : public Workspace {
public:
    // `toplevels` is null where the compositor shares no window list.
    SessionWorkspace(Workspace& x11, bool waylandSession, ToplevelList* toplevels);

    std::optional<RunningApplication> frontmostApplication() override;
    RunningApplication currentApplication() override;
    void activate(const RunningApplication& application) override;
    void activateSelf() override;
    // Our menus are X11 windows: X11 places them and gives them the keyboard.
    std::optional<QPoint> pointerLocation() override;
    void menuWillOpen(const QPoint& at) override;
    void menuDidClose() override;
    std::optional<QString> urlForApplication(const QString& bundleIdentifier) override;

private:
    Workspace& x11_;
    bool waylandSession_;
    ToplevelList* toplevels_;
};

} // namespace tessarin
