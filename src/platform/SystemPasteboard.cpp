/*
 * Picks the clipboard backend: the Wayland data-control one when it connects, else a new X11
 * pasteboard.
 */
#include "platform/SystemPasteboard.h"

#include "platform/wayland/DataControlPasteboard.h"
#include "platform/x11/X11Pasteboard.h"

namespace tessarin {

std::unique_ptr<Pasteboard> systemPasteboard() {
    if (auto wayland = DataControlPasteboard::connect()) return wayland;
    return std::make_unique<X11Pasteboard>();
}

} // namespace tessarin
