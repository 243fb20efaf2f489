#include "platform/DesktopSession.h"

#include "platform/wayland/ForeignToplevels.h"
#include "platform/wayland/VirtualKeyboard.h"

namespace tessarin {

DesktopSession::DesktopSession() {
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (wayland) {
        toplevels_ = std::make_unique<ForeignToplevels>();
        if (!toplevels_->isAvailable()) toplevels_.reset();
        // Typing into a Wayland window needs to know which one is in front.
        if (toplevels_) {
            virtualKeyboard_ = std::make_unique<VirtualKeyboard>();
            if (!virtualKeyboard_->canPostKeystrokes()) virtualKeyboard_.reset();
        }
    }
    workspace_ = std::make_unique<SessionWorkspace>(ewmh_, wayland, toplevels_.get());
    keys_ = std::make_unique<SessionKeyInjector>(xtest_, virtualKeyboard_.get());
}

DesktopSession::~DesktopSession() = default;

} // namespace tessarin
