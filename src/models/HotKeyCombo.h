#pragma once

#include <QString>
#include <QtGlobal>

namespace tessarin {

// A system-wide key combination. The key code and modifier mask keep the values of the
// Mac keyboard headers the combinations were first defined with (position-based key
// codes; Command 0x100, Shift 0x200, Option 0x800, Control 0x1000); each desktop backend
// maps them to its own keys: Command is Super, Control is Ctrl, Option is Alt.
struct HotKeyCombo {
    static constexpr quint32 command = 0x100;
    static constexpr quint32 shift = 0x200;
    static constexpr quint32 option = 0x800;
    static constexpr quint32 control = 0x1000;

    static constexpr quint32 keyV = 9;
    static constexpr quint32 keyB = 11;

    quint32 keyCode = 0;
    quint32 modifiers = 0;
    // The combination as shown to the user.
    QString display;

    friend bool operator==(const HotKeyCombo&, const HotKeyCombo&) = default;
};

} // namespace tessarin
