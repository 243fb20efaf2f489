#include "platform/wayland/VirtualKeyboard.h"

#include "platform/wayland/PasteKeys.h"

#include "support/Log.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace tessarin {

namespace {

// A sealed-off copy of the text in memory, as the protocol passes keymaps; -1 on failure.
int memoryFile(const char* text, size_t size) {
    const int fd = memfd_create("tessarin-keymap", MFD_CLOEXEC);
    if (fd < 0) return -1;
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, text + written, size - written);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        written += size_t(n);
    }
    return fd;
}

uint32_t modifierMask(xkb_keymap* keymap, const char* name) {
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
    return index == XKB_MOD_INVALID ? 0 : 1u << index;
}

} // namespace

VirtualKeyboard::VirtualKeyboard(std::chrono::milliseconds hold)
    : connection_(WaylandConnection::open()), hold_(hold) {
    release_.setSingleShot(true);
    QObject::connect(&release_, &QTimer::timeout, &release_, [this] { releaseKeys(); });
    clock_.start();
    if (!connection_) return;
    const auto manager = connection_->global("zwp_virtual_keyboard_manager_v1");
    const auto seat = connection_->global("wl_seat");
    if (!manager || !seat) return;
    manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
        connection_->bind(*manager, &zwp_virtual_keyboard_manager_v1_interface, 1));
    seat_ = static_cast<wl_seat*>(connection_->bind(*seat, &wl_seat_interface, 1));

    // The keymap goes to the compositor, which hands it to the window in front together with
    // our keys: a plain US layout, whose keys for Control, Shift, V and Insert the window reads
    // as those whatever layout the user types with.
    const XkbKeymapPointer keymap = keymapForLayouts("us");
    const auto keys = PasteKeys::find(keymap.get(), 0);
    std::unique_ptr<char, decltype(&std::free)> text(
        keys ? xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr,
        &std::free);
    if (!text) {
        logLine(QStringLiteral("could not build a keymap for the virtual keyboard"));
        return;
    }
    keys_ = *keys;
    controlMask_ = modifierMask(keymap.get(), XKB_MOD_NAME_CTRL);
    shiftMask_ = modifierMask(keymap.get(), XKB_MOD_NAME_SHIFT);
    // With its terminating zero, as compositors read it as a string.
    const size_t size = std::strlen(text.get()) + 1;
    const int fd = memoryFile(text.get(), size);
    if (fd < 0) {
        logLine(QStringLiteral("could not pass the virtual keyboard its keymap"));
        return;
    }
    keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat_);
    zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
    // The request carries a duplicate of the descriptor.
    close(fd);
    // A compositor that refuses ends the connection here.
    if (!connection_->roundtrip())
        logLine(QStringLiteral("the compositor refused a virtual keyboard"));
}

VirtualKeyboard::~VirtualKeyboard() {
    releaseKeys();
    if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
    if (manager_) zwp_virtual_keyboard_manager_v1_destroy(manager_);
    if (seat_) wl_seat_destroy(seat_);
    if (connection_) connection_->flush();
}

bool VirtualKeyboard::canPostKeystrokes() {
    return keyboard_ && !connection_->isBroken();
}

bool VirtualKeyboard::reaches(const RunningApplication& application) {
    return canPostKeystrokes() && application.isWaylandWindow && application.window != 0;
}

void VirtualKeyboard::sendKey(uint32_t key, bool down) {
    zwp_virtual_keyboard_v1_key(keyboard_, uint32_t(clock_.elapsed()), key,
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED
                                     : WL_KEYBOARD_KEY_STATE_RELEASED);
    if (down)
        pressed_.push_back(key);
    else
        std::erase(pressed_, key);
}

void VirtualKeyboard::sendModifiers(uint32_t depressed) {
    zwp_virtual_keyboard_v1_modifiers(keyboard_, depressed, 0, 0, 0);
}

void VirtualKeyboard::releaseKeys() {
    release_.stop();
    if (pressed_.empty() || !canPostKeystrokes()) {
        pressed_.clear();
        return;
    }
    while (!pressed_.empty())
        sendKey(pressed_.back(), false);
    sendModifiers(0);
    connection_->flush();
}

void VirtualKeyboard::postPaste(const RunningApplication& target) {
    if (!canPostKeystrokes()) return;
    // A paste still holding its keys ends first.
    releaseKeys();
    // The window sees the modifiers of this keyboard, not those the user still holds on
    // another one: the compositor sends each keyboard's own state along with its keys. The
    // compositor does not derive that state from our keys, so it is sent as well.
    const PasteChord chord = pasteChord(target.bundleIdentifier);
    uint32_t modifiers = 0;
    uint32_t key = keys_.v.code;
    if (chord == PasteChord::shiftInsert) {
        sendKey(keys_.shift.code, true);
        modifiers = shiftMask_;
        key = keys_.insert.code;
    } else {
        sendKey(keys_.control.code, true);
        modifiers = controlMask_;
        if (chord == PasteChord::controlShiftV) {
            sendKey(keys_.shift.code, true);
            modifiers |= shiftMask_;
        }
    }
    sendModifiers(modifiers);
    sendKey(key, true);
    connection_->flush();
    // Up again after the hold, or at once should this keyboard go first.
    release_.start(hold_);
}

} // namespace tessarin
