/*
 * Registers global hot keys as passive key grabs on the root window, over the connection Qt itself
 * reads. The constructor learns which X modifier bits Super, Alt and NumLock sit on.
 * registerHotKey turns a position key code into a keysym, then into this keyboard's keycode, and
 * grabs that key with every mix of Caps Lock and NumLock, checking each grab synchronously. Grabs
 * are recorded in grabs_. Once installEventHandler has put the native filter in place,
 * nativeEventFilter matches root-window key events against grabs_ and reports presses by id.
 */
#include "platform/x11/X11HotKeyBackend.h"

#include "support/Log.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

namespace tessarin {

namespace {

// The X error code that the grab check reads as the combination being held by another client; any
// other error is logged as a refusal by the server.
constexpr quint8 badAccess = 10;

// Position-based Mac key codes of the letters and digits to their keysyms.
xcb_keysym_t keysymFor(quint32 keyCode) {
    static const std::map<quint32, xcb_keysym_t> table = {
        {0, XK_a},  {1, XK_s},  {2, XK_d},  {3, XK_f},  {4, XK_h},  {5, XK_g},
        {6, XK_z},  {7, XK_x},  {8, XK_c},  {9, XK_v},  {11, XK_b}, {12, XK_q},
        {13, XK_w}, {14, XK_e}, {15, XK_r}, {16, XK_y}, {17, XK_t}, {18, XK_1},
        {19, XK_2}, {20, XK_3}, {21, XK_4}, {22, XK_6}, {23, XK_5}, {25, XK_9},
        {26, XK_7}, {28, XK_8}, {29, XK_0}, {31, XK_o}, {32, XK_u}, {34, XK_i},
        {35, XK_p}, {37, XK_l}, {38, XK_j}, {40, XK_k}, {45, XK_n}, {46, XK_m},
    };
    const auto found = table.find(keyCode);
    return found == table.end() ? XCB_NO_SYMBOL : found->second;
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using CPtr = std::unique_ptr<T, FreeDeleter>;

} // namespace

// Without a Qt application on X11, connection_ stays null and root_ stays zero, so
// installEventHandler and registerHotKey return false from then on. The root window is that of the
// first screen in the setup.
X11HotKeyBackend::X11HotKeyBackend() {
    if (auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        connection_ = x11->connection();
        if (connection_) {
            const xcb_setup_t* setup = xcb_get_setup(connection_);
            const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(setup);
            if (screen.rem > 0) root_ = screen.data->root;
            readModifierMapping();
        }
    }
}

// Releases every lock variant of every grab and flushes. The filter is removed only if it was
// installed and the application still exists.
X11HotKeyBackend::~X11HotKeyBackend() {
    for (const auto& [id, grab] : grabs_)
        ungrab(grab, variants(grab.modifiers));
    if (connection_) xcb_flush(connection_);
    if (filterInstalled_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void X11HotKeyBackend::readModifierMapping() {
    // These usual bits (Super on Mod4, Alt on Mod1, NumLock on Mod2) are kept when the reply or
    // the key-symbol table cannot be had, or when a keysym is bound to no modifier.
    superMask_ = XCB_MOD_MASK_4;
    altMask_ = XCB_MOD_MASK_1;
    numLockMask_ = XCB_MOD_MASK_2;
    CPtr<xcb_get_modifier_mapping_reply_t> reply(xcb_get_modifier_mapping_reply(
        connection_, xcb_get_modifier_mapping(connection_), nullptr));
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
    if (!reply || !symbols) {
        if (symbols) xcb_key_symbols_free(symbols);
        return;
    }
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    // Scans the eight rows of the mapping (Shift, Lock, Control, Mod1..Mod5), each perModifier
    // keycodes wide, for any keycode that produces the keysym. The row number is the mask bit, so
    // a match in row 3 gives 1 << 3, Mod1. The keycode list ends at XCB_NO_SYMBOL.
    auto maskOf = [&](xcb_keysym_t keysym, quint16 fallback) -> quint16 {
        CPtr<xcb_keycode_t> wanted(xcb_key_symbols_get_keycode(symbols, keysym));
        if (!wanted) return fallback;
        for (int row = 0; row < 8; ++row)
            for (int i = 0; i < perModifier; ++i)
                for (const xcb_keycode_t* w = wanted.get(); *w != XCB_NO_SYMBOL; ++w)
                    if (codes[row * perModifier + i] == *w) return quint16(1u << row);
        return fallback;
    };
    superMask_ = maskOf(XK_Super_L, superMask_);
    altMask_ = maskOf(XK_Alt_L, altMask_);
    numLockMask_ = maskOf(XK_Num_Lock, numLockMask_);
    xcb_key_symbols_free(symbols);
}

// Calling again only replaces the callback; the filter is installed once and stays until
// destruction.
bool X11HotKeyBackend::installEventHandler(std::function<void(quint32)> pressed) {
    if (!connection_ || root_ == 0 || !QCoreApplication::instance()) return false;
    pressed_ = std::move(pressed);
    if (!filterInstalled_) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        filterInstalled_ = true;
    }
    return true;
}

// For example, Control+Shift (0x5) with NumLock on Mod2 (0x10) gives 0x5, 0x7, 0x15 and 0x17.
QList<quint16> X11HotKeyBackend::variants(quint16 modifiers) const {
    // Caps Lock and Num Lock change the state a key event carries: grab every mix of them.
    return {modifiers, quint16(modifiers | XCB_MOD_MASK_LOCK), quint16(modifiers | numLockMask_),
            quint16(modifiers | XCB_MOD_MASK_LOCK | numLockMask_)};
}

void X11HotKeyBackend::ungrab(const Grab& grab, const QList<quint16>& which) {
    for (quint16 mods : which)
        xcb_ungrab_key(connection_, grab.keycode, root_, mods);
}

bool X11HotKeyBackend::registerHotKey(const HotKeyCombo& combo, quint32 id) {
    // Fails for an id already registered and for a key code that keysymFor does not know.
    if (!connection_ || root_ == 0 || grabs_.count(id)) return false;
    const xcb_keysym_t keysym = keysymFor(combo.keyCode);
    if (keysym == XCB_NO_SYMBOL) return false;

    Grab grab;
    {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
        if (!symbols) return false;
        CPtr<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, keysym));
        xcb_key_symbols_free(symbols);
        if (!codes || codes.get()[0] == XCB_NO_SYMBOL) return false;
        // Only the first keycode that produces the keysym is grabbed.
        grab.keycode = codes.get()[0];
    }
    // Command maps to Super and Option to Alt, at the bits found by readModifierMapping.
    if (combo.modifiers & HotKeyCombo::command) grab.modifiers |= superMask_;
    if (combo.modifiers & HotKeyCombo::shift) grab.modifiers |= XCB_MOD_MASK_SHIFT;
    if (combo.modifiers & HotKeyCombo::option) grab.modifiers |= altMask_;
    if (combo.modifiers & HotKeyCombo::control) grab.modifiers |= XCB_MOD_MASK_CONTROL;

    // Grab errors come back asynchronously: ask for each one's outcome explicitly.
    const QList<quint16> all = variants(grab.modifiers);
    QList<xcb_void_cookie_t> cookies;
    for (quint16 mods : all)
        cookies.append(xcb_grab_key_checked(connection_, 0, root_, mods, grab.keycode,
                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    QList<quint16> held;
    bool taken = false, failed = false;
    for (int i = 0; i < cookies.size(); ++i) {
        CPtr<xcb_generic_error_t> error(xcb_request_check(connection_, cookies[i]));
        if (!error) {
            held.append(all[i]);
        } else {
            failed = true;
            taken = taken || error->error_code == badAccess;
        }
    }
    // On any failure the variants that did succeed are released again, so a combination is either
    // grabbed in every lock state or not at all.
    if (failed) {
        ungrab(grab, held);
        xcb_flush(connection_);
        logLine(QStringLiteral("could not register the hot key %1: %2")
                    .arg(combo.display, taken ? QStringLiteral("held by another client")
                                              : QStringLiteral("refused by the X server")));
        return false;
    }
    grabs_[id] = grab;
    return true;
}

// An unknown id is ignored.
void X11HotKeyBackend::unregisterHotKey(quint32 id) {
    const auto found = grabs_.find(id);
    if (found == grabs_.end()) return;
    ungrab(found->second, variants(found->second.modifiers));
    xcb_flush(connection_);
    grabs_.erase(found);
}

bool X11HotKeyBackend::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || grabs_.empty()) return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // Masking 0x7f clears the flag that marks events sent by another client.
    const quint8 type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    // Press and release events share this layout.
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    if (key->event != root_) return false;
    // Keeps the eight modifier bits, which drops pointer buttons, then removes Lock and NumLock so
    // the state compares with the plain combination. For example, state 0x17 with NumLock on 0x10
    // becomes 0x5.
    const quint16 state = key->state & 0xff & ~(XCB_MOD_MASK_LOCK | numLockMask_);
    for (const auto& [id, grab] : grabs_) {
        // Both press and release of a grabbed combination are consumed; only the press calls back.
        if (grab.keycode == key->detail && grab.modifiers == state) {
            if (type == XCB_KEY_PRESS && pressed_) pressed_(id);
            return true;
        }
    }
    return false;
}

} // namespace tessarin
