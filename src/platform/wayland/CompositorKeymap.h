#pragma once

#include "platform/wayland/PasteKeys.h"
#include "platform/wayland/WaylandConnection.h"

#include <functional>
#include <memory>
#include <optional>

struct wl_keyboard;
struct wl_seat;
struct xkb_context;

namespace tessarin {

// The keymap the compositor types with, as it hands it to every keyboard client, kept up to
// date on a connection of its own (the user may change layouts while we run). What keys
// sent to the compositor as input event codes mean depends on it.
class CompositorKeymap {
public:
    // `activeLayout` tells which of the keymap's layouts is active now, where something
    // knows (X11's keyboard state under XWayland).
    explicit CompositorKeymap(std::function<std::optional<uint32_t>()> activeLayout);
    ~CompositorKeymap();

    // The keys of the paste chords in the active layout, or nothing before the compositor
    // has told its keymap or when no layout has them.
    std::optional<PasteKeys> pasteKeys();

private:
    static void onKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size);
    static void onModifiers(void* data, wl_keyboard*, uint32_t serial, uint32_t depressed,
                            uint32_t latched, uint32_t locked, uint32_t group);

    std::function<std::optional<uint32_t>()> activeLayout_;
    std::unique_ptr<WaylandConnection> connection_;
    wl_seat* seat_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    xkb_context* context_ = nullptr;
    XkbKeymapPointer keymap_;
    // The layout the compositor last told us about, should our connection ever have had the
    // keyboard.
    std::optional<uint32_t> toldLayout_;
};

} // namespace tessarin
