#include "platform/SystemPasteboard.h"

#include "platform/X11Pasteboard.h"
#include "platform/wayland/DataControlPasteboard.h"

namespace tessarin {

std::unique_ptr<Pasteboard> systemPasteboard() {
    if (auto wayland = DataControlPasteboard::connect()) return wayland;
    return std::make_unique<X11Pasteboard>();
}

} // namespace tessarin
