#pragma once

#include "platform/Workspace.h"

#include <memory>

namespace tessarin {

// Running applications as an EWMH window manager reports them on X11: the frontmost
// application is the owner of _NET_ACTIVE_WINDOW, identified by _NET_WM_PID and by the
// class of its WM_CLASS. Needs Qt's xcb platform; elsewhere nothing is frontmost.
class EwmhWorkspace : public Workspace {
public:
    EwmhWorkspace();
    ~EwmhWorkspace() override;

    std::optional<RunningApplication> frontmostApplication() override;
    RunningApplication currentApplication() override;
    void activate(const RunningApplication& application) override;
    void activateSelf() override;
    // The .desktop file of the application with that window class.
    std::optional<QString> urlForApplication(const QString& bundleIdentifier) override;

private:
    struct X11;
    std::unique_ptr<X11> x11_;
};

} // namespace tessarin
