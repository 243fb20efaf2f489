#pragma once

#include "seams/Pasteboard.h"

#include <memory>

namespace tessarin {

// The clipboard of this desktop session: the Wayland compositor's through data-control where
// it offers that (KDE, sway), else the X11 clipboard (also under GNOME's XWayland, where
// mutter hands every Wayland copy to X11 at once).
std::unique_ptr<Pasteboard> systemPasteboard();

} // namespace tessarin
