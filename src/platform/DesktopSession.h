#pragma once

#include "platform/SessionKeyInjector.h"
#include "platform/SessionWorkspace.h"
#include "platform/x11/EwmhWorkspace.h"
#include "platform/x11/X11KeyInjector.h"

#include <functional>
#include <memory>

namespace tessarin {

class CompositorKeymap;
class ForeignToplevels;
class KwinFakeInput;
class MutterRemoteDesktop;
class PlasmaWindows;
class VirtualKeyboard;

// The running applications and paste keystrokes of this session: X11's (Qt runs on X11, or
// XWayland), joined in a Wayland session by what the compositor offers: a window list and a
// virtual keyboard (sway), KWin's window list and fake input (KDE Plasma, granted by our
// desktop entry), mutter's remote desktop (GNOME, whose windows stay unnamed), or nothing.
class DesktopSession {
public:
    // How keystrokes reach the Wayland windows of this session.
    enum class WaylandPaste {
        // An X11 session: XTest reaches every window.
        notWayland,
        virtualKeyboard,
        kwinFakeInput,
        // KDE Plasma, but KWin did not grant fake input to this program.
        kwinNotGranted,
        mutterRemoteDesktop,
        // Nothing types there: the entry is copied with a notice.
        none,
    };

    // `allowsRemoteDesktop` is the user's choice of mutter's remote desktop on GNOME (the
    // sharing icon shows briefly); always allowed when null.
    explicit DesktopSession(std::function<bool()> allowsRemoteDesktop = {});
    ~DesktopSession();

    Workspace& workspace() { return *workspace_; }
    KeyInjector& keys() { return *keys_; }

    // Whether the user may switch mutter's remote desktop off (GNOME offers it).
    bool offersRemoteDesktopChoice() const { return remoteDesktop_ != nullptr; }
    // The way in use now: on GNOME it follows the user's choice.
    WaylandPaste waylandPaste() const;
    // For the settings: which way pastes into this desktop's windows, and what would let
    // it paste directly where it only copies.
    QString describePasting() const;

private:
    void joinKwin();

    std::function<bool()> allowsRemoteDesktop_;
    bool wayland_ = false;
    bool kde_ = false;
    EwmhWorkspace ewmh_;
    X11KeyInjector xtest_;
    std::unique_ptr<CompositorKeymap> keymap_;
    std::unique_ptr<ForeignToplevels> toplevels_;
    std::unique_ptr<VirtualKeyboard> virtualKeyboard_;
    std::unique_ptr<PlasmaWindows> plasmaWindows_;
    std::unique_ptr<KwinFakeInput> fakeInput_;
    std::unique_ptr<MutterRemoteDesktop> remoteDesktop_;
    std::unique_ptr<SessionWorkspace> workspace_;
    std::unique_ptr<SessionKeyInjector> keys_;
};

} // namespace tessarin
