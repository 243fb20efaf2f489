#pragma once

#include <QString>
#include <optional>

namespace tessarin {

// The compositor's list of toplevel windows, where it shares it with ordinary clients
// (wlroots compositors such as sway). Used on the main thread only.
class ToplevelList {
public:
    struct Window {
        // This program's number for the window, never 0.
        quint64 id = 0;
        // The Wayland app id; an X11 window's WM_CLASS class.
        QString appId;
    };

    virtual ~ToplevelList() = default;

    // The window that has the keyboard focus, or nothing (no window, or something that is
    // no toplevel such as a menu).
    virtual std::optional<Window> activeWindow() = 0;
    // Asks the compositor to give that window the focus; not immediate.
    virtual void activate(quint64 id) = 0;
    // Asks the same for the window with this title as soon as the compositor lists it (at
    // once if it does already), once; an empty title drops a request not yet made.
    virtual void activateWhenListed(const QString& title) = 0;
};

} // namespace tessarin
