/*
 * Sends each call to one of two injectors: a Wayland window goes to the Wayland injector when
 * there is one, everything else to the X11 injector.
 */
#include "platform/SessionKeyInjector.h"

namespace tessarin {

SessionKeyInjector::SessionKeyInjector(KeyInjector& x11, KeyInjector* wayland)
    : x11_(x11), wayland_(wayland) {}

KeyInjector& SessionKeyInjector::route(const RunningApplication& application) {
    return application.isWaylandWindow && wayland_ ? *wayland_ : x11_;
}

bool SessionKeyInjector::canPostKeystrokes() {
    // Keystrokes can be posted if either injector can post them; a null Wayland injector counts as
    // unable.
    return x11_.canPostKeystrokes() || (wayland_ && wayland_->canPostKeystrokes());
}

bool SessionKeyInjector::reaches(const RunningApplication& application) {
    return route(application).reaches(application);
}

void SessionKeyInjector::postPaste(const RunningApplication& target) {
    route(target).postPaste(target);
}

} // namespace tessarin
