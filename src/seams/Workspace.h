// The workspace seam, and the running application it reports.
#pragma once

#include <QPoint>
#include <QString>
#include <optional>

namespace tessarin {

// One running application as the desktop reports it. The bundle identifier is the
// window's WM_CLASS class (a Wayland window's app id); the window is what activation brings
// back to the front.
struct RunningApplication {
    qint64 processIdentifier = 0;
    std::optional<QString> bundleIdentifier;
    quint64 window = 0;
    // A native Wayland window, which X11 cannot see. Its process is unknown (0) and its
    // window is the number the compositor's window list gave it, or 0 where the compositor
    // does not tell which window is in front.
    bool isWaylandWindow = false;

    // Equal process identifiers mean the same application. A window that does not tell its
    // process (no _NET_WM_PID) has identifier 0, which matches nothing: then only the same
    // window counts as the same application.
    bool isSameApplication(const RunningApplication& other) const {
        if (isWaylandWindow != other.isWaylandWindow) return false;
        if (processIdentifier != 0 && other.processIdentifier != 0)
            return processIdentifier == other.processIdentifier;
        return window != 0 && window == other.window;
    }
};

// The desktop's running applications and focus. Used on the main thread only.
class Workspace {
public:
    virtual ~Workspace() = default;

    // The application that has the keyboard focus now, or nothing.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // This program.
    virtual RunningApplication currentApplication() = 0;
    // Asks that application to come to the front; not immediate.
    virtual void activate(const RunningApplication& application) = 0;
    // Brings this program to the front (before a dialog, a window or a hot-key menu).
    virtual void activateSelf() = 0;
    // Where the pointer is, in the toolkit's screen coordinates, when the desktop knows it.
    virtual std::optional<QPoint> pointerLocation() = 0;
    // Called just before a pop-up menu of this program opens at that point, and after it has
    // closed: where the desktop hands the keyboard only to windows it manages, one of ours is
    // put forward meanwhile, so the menu takes the keys at once.
    virtual void menuWillOpen(const QPoint& at) {}
    virtual void menuDidClose() {}
    // Where the installed application with that identifier is described, or nothing.
    virtual std::optional<QString> urlForApplication(const QString& bundleIdentifier) = 0;
};

} // namespace tessarin
