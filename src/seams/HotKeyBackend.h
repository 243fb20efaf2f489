#pragma once

#include "models/HotKeyCombo.h"

#include <functional>

namespace tessarin {

// The desktop's service for system-wide key combinations. Used on the main thread only.
class HotKeyBackend {
public:
    virtual ~HotKeyBackend() = default;

    // Starts delivering presses of registered combinations, on the main thread, by id.
    // False when presses cannot be received at all (no X11 display).
    virtual bool installEventHandler(std::function<void(quint32 id)> pressed) = 0;
    // Claims the combination under this id; false when another client holds it or the
    // desktop cannot express it. A failed claim leaves nothing claimed.
    virtual bool registerHotKey(const HotKeyCombo& combo, quint32 id) = 0;
    virtual void unregisterHotKey(quint32 id) = 0;
};

} // namespace tessarin
