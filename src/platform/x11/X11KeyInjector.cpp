#include "platform/x11/X11KeyInjector.h"

#include "support/Log.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <vector>

namespace tessarin {

namespace {

// The keycode of the V key on the evdev layout, for keymaps that have no Latin v at all.
constexpr KeyCode evdevV = 55;

} // namespace

void X11KeyInjector::CloseDisplay::operator()(_XDisplay* display) const {
    XCloseDisplay(display);
}

X11KeyInjector::X11KeyInjector(std::chrono::milliseconds hold) : hold_(hold) {
    display_.reset(XOpenDisplay(nullptr));
    if (!display_) return;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    hasXTest_ = XTestQueryExtension(display_.get(), &eventBase, &errorBase, &major, &minor);
    // Only the injector sends on this connection: the server must not stall it while
    // another client grabs the server.
    if (hasXTest_) XTestGrabControl(display_.get(), True);
}

X11KeyInjector::~X11KeyInjector() = default;

bool X11KeyInjector::canPostKeystrokes() {
    return display_ && hasXTest_;
}

bool X11KeyInjector::reaches(const RunningApplication& application) {
    return canPostKeystrokes() && !application.isWaylandWindow;
}

std::optional<uint32_t> X11KeyInjector::keyboardLayout() {
    if (!display_) return std::nullopt;
    XkbStateRec state{};
    if (XkbGetState(display_.get(), XkbUseCoreKbd, &state) != Success) return std::nullopt;
    return uint32_t(state.group);
}

void X11KeyInjector::releaseHeldModifiers() {
    Display* display = display_.get();
    Window root = DefaultRootWindow(display), child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, root, &root, &child, &rootX, &rootY, &x, &y, &mask)) return;
    if ((mask & (ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask)) ==
        0)
        return;

    char keys[32] = {};
    XQueryKeymap(display, keys);
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return;
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    // Rows: Shift, Lock, Control, Mod1..Mod5. Lock and NumLock are latched states, not
    // keys being held, and releasing them would change what the user types next.
    for (int row = 0; row < 8; ++row) {
        if (row == LockMapIndex || !(mask & (1u << row))) continue;
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[row * map->max_keypermod + i];
            if (code == 0 || code == numLock) continue;
            if (keys[code / 8] & (1 << (code % 8))) XTestFakeKeyEvent(display, code, False, 0);
        }
    }
    XFreeModifiermap(map);
}

void X11KeyInjector::postPaste(const RunningApplication& target) {
    if (!canPostKeystrokes()) return;
    Display* display = display_.get();
    releaseHeldModifiers();

    const PasteChord chord = pasteChord(target.bundleIdentifier);
    // Down in this order, up in the reverse one; the last is the key itself.
    std::vector<KeyCode> keys;
    if (chord == PasteChord::shiftInsert) {
        keys = {XKeysymToKeycode(display, XK_Shift_L), XKeysymToKeycode(display, XK_Insert)};
    } else {
        KeyCode v = XKeysymToKeycode(display, XK_v);
        if (v == 0) v = evdevV;
        keys = {XKeysymToKeycode(display, XK_Control_L)};
        if (chord == PasteChord::controlShiftV)
            keys.push_back(XKeysymToKeycode(display, XK_Shift_L));
        keys.push_back(v);
    }
    if (std::find(keys.begin(), keys.end(), KeyCode(0)) != keys.end()) {
        logLine(QStringLiteral("could not paste: the keymap has no key for ") + chordName(chord));
        return;
    }

    for (const KeyCode key : keys)
        XTestFakeKeyEvent(display, key, True, 0);
    // The server delays the key-up (and everything after it on this connection) by the
    // hold time; this thread does not wait.
    XTestFakeKeyEvent(display, keys.back(), False, static_cast<unsigned long>(hold_.count()));
    for (auto key = keys.rbegin() + 1; key != keys.rend(); ++key)
        XTestFakeKeyEvent(display, *key, False, 0);
    XFlush(display);
}

} // namespace tessarin
