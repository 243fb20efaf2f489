#include "platform/wayland/CompositorKeymap.h"

#include "support/Log.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace tessarin {

namespace {

// The seat's keyboard events we do not use.
void onEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void onLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void onKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void onRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}
void onCapabilities(void*, wl_seat*, uint32_t) {}
void onName(void*, wl_seat*, const char*) {}

} // namespace

CompositorKeymap::CompositorKeymap(std::function<std::optional<uint32_t>()> activeLayout)
    : activeLayout_(std::move(activeLayout)), connection_(WaylandConnection::open()),
      context_(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES)) {
    if (!connection_ || !context_) return;
    const auto seat = connection_->global("wl_seat");
    if (!seat) return;
    seat_ = static_cast<wl_seat*>(connection_->bind(*seat, &wl_seat_interface, 4));
    static const wl_seat_listener seatListener = {&onCapabilities, &onName};
    wl_seat_add_listener(seat_, &seatListener, this);
    keyboard_ = wl_seat_get_keyboard(seat_);
    static const wl_keyboard_listener listener = {
        &CompositorKeymap::onKeymap,    &onEnter,     &onLeave, &onKey,
        &CompositorKeymap::onModifiers, &onRepeatInfo};
    wl_keyboard_add_listener(keyboard_, &listener, this);
    // The keymap comes at once.
    connection_->roundtrip();
}

CompositorKeymap::~CompositorKeymap() {
    if (keyboard_) wl_keyboard_release(keyboard_);
    if (seat_) wl_seat_destroy(seat_);
    if (connection_) connection_->flush();
    keymap_.reset();
    if (context_) xkb_context_unref(context_);
}

void CompositorKeymap::onKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd,
                                uint32_t size) {
    auto* self = static_cast<CompositorKeymap*>(data);
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
        close(fd);
        return;
    }
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (text == MAP_FAILED) {
        logLine(QStringLiteral("could not read the compositor's keymap"));
        return;
    }
    // The text ends with a zero byte within `size`.
    XkbKeymapPointer keymap(
        xkb_keymap_new_from_buffer(self->context_, static_cast<const char*>(text),
                                   strnlen(static_cast<const char*>(text), size),
                                   XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    munmap(text, size);
    if (!keymap) {
        logLine(QStringLiteral("could not compile the compositor's keymap"));
        return;
    }
    self->keymap_ = std::move(keymap);
}

void CompositorKeymap::onModifiers(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t,
                                   uint32_t group) {
    static_cast<CompositorKeymap*>(data)->toldLayout_ = group;
}

std::optional<PasteKeys> CompositorKeymap::pasteKeys() {
    if (!keymap_) return std::nullopt;
    std::optional<uint32_t> layout = activeLayout_ ? activeLayout_() : std::nullopt;
    if (!layout) layout = toldLayout_;
    return PasteKeys::find(keymap_.get(), layout.value_or(0));
}

} // namespace tessarin
