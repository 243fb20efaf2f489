#pragma once

#include "platform/wayland/PasteKeys.h"
#include "platform/wayland/WaylandConnection.h"
#include "seams/KeyInjector.h"

#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <memory>
#include <vector>

struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace tessarin {

// Paste keystrokes into Wayland windows through zwp_virtual_keyboard_v1 (sway and other
// wlroots compositors), on a connection of its own. The compositor hands the keys to the
// window with the keyboard focus; it reaches only windows the compositor's window list
// named, so the paste service can tell that the right one is in front first.
class VirtualKeyboard : public KeyInjector {
public:
    // `hold` is the time between key-down and key-up of V, as on X11.
    explicit VirtualKeyboard(std::chrono::milliseconds hold = std::chrono::milliseconds(25));
    ~VirtualKeyboard() override;

    // Whether the compositor gave us a virtual keyboard.
    bool canPostKeystrokes() override;
    bool reaches(const RunningApplication& application) override;
    void postPaste(const RunningApplication& target) override;

private:
    void sendKey(uint32_t key, bool down);
    void sendModifiers(uint32_t depressed);
    void releaseKeys();

    std::unique_ptr<WaylandConnection> connection_;
    wl_seat* seat_ = nullptr;
    zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    PasteKeys keys_;
    uint32_t controlMask_ = 0;
    uint32_t shiftMask_ = 0;
    // Keys we hold down, in the order they went down.
    std::vector<uint32_t> pressed_;
    QTimer release_;
    QElapsedTimer clock_;
    std::chrono::milliseconds hold_;
};

} // namespace tessarin
