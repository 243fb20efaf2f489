#pragma once

#include "seams/KeyInjector.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

struct _XDisplay;

namespace tessarin {

// Paste keystrokes through the XTest extension on a display connection of its own.
class X11KeyInjector : public KeyInjector {
public:
    // `hold` is the time between key-down and key-up of V: some applications (Chromium's
    // address bar) drop a tap whose down and up arrive together.
    explicit X11KeyInjector(std::chrono::milliseconds hold = std::chrono::milliseconds(25));
    ~X11KeyInjector() override;

    bool canPostKeystrokes() override;
    // X11 windows only: XWayland's XTest events never leave XWayland.
    bool reaches(const RunningApplication& application) override;
    void postPaste(const RunningApplication& target) override;
    // The keyboard layout (XKB group) X11 types with now. Under XWayland it is the
    // compositor's, as of the last time an X11 window had the keyboard (our menu, just now).
    std::optional<uint32_t> keyboardLayout();

private:
    void releaseHeldModifiers();

    struct CloseDisplay {
        void operator()(_XDisplay* display) const;
    };
    std::unique_ptr<_XDisplay, CloseDisplay> display_;
    bool hasXTest_ = false;
    std::chrono::milliseconds hold_;
};

} // namespace tessarin
