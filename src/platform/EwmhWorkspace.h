#pragma once

#include "platform/Workspace.h"

#include <QString>
#include <memory>

class QWindow;

namespace tessarin {

// Running applications as an EWMH window manager reports them on X11: the frontmost
// application is the owner of _NET_ACTIVE_WINDOW, identified by _NET_WM_PID and by the
// class of its WM_CLASS. Needs Qt's xcb platform; elsewhere nothing is frontmost.
class EwmhWorkspace : public Workspace {
public:
    static const QString keyboardHolderTitle;

    EwmhWorkspace();
    ~EwmhWorkspace() override;

    std::optional<RunningApplication> frontmostApplication() override;
    RunningApplication currentApplication() override;
    void activate(const RunningApplication& application) override;
    void activateSelf() override;
    // On X11 always; under XWayland only while the pointer is over an X11 application's window.
    std::optional<QPoint> pointerLocation() override;
    // Under XWayland no compositor gives the keyboard to a menu (an override-redirect window)
    // while a Wayland window has the focus: mutter never does, sway leaves it with that
    // window. So a transparent one-pixel window of ours under the menu, titled
    // `keyboardHolderTitle`, takes the focus meanwhile and hands the menu its keys.
    void menuWillOpen(const QPoint& at) override;
    void menuDidClose() override;
    // The .desktop file of the application with that window class.
    std::optional<QString> urlForApplication(const QString& bundleIdentifier) override;

private:
    struct X11;
    std::unique_ptr<X11> x11_;
    std::unique_ptr<QWindow> keyboardHolder_;
};

} // namespace tessarin
