#pragma once

#include "seams/Workspace.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace tessarin {

// Synthetic keystrokes into other applications. Used on the main thread only.
class KeyInjector {
public:
    virtual ~KeyInjector() = default;

    // Whether this program may send synthetic keystrokes at all (on X11: the XTest
    // extension is present). Without it pasting stops at writing the clipboard.
    virtual bool canPostKeystrokes() = 0;
    // Whether a paste keystroke can reach that application's window once it has the focus.
    // Where it cannot (a Wayland window on a desktop without a virtual keyboard), the user
    // pastes by hand.
    virtual bool reaches(const RunningApplication& application) = 0;
    // Sends the paste keystroke to whatever has the keyboard focus, which belongs to
    // `target`: modifiers the user still holds are released first, and the chord is the
    // one that application pastes with.
    virtual void postPaste(const RunningApplication& target) = 0;
};

// The keystroke a window pastes the clipboard with.
enum class PasteChord {
    // Ctrl+V: everything but terminals.
    controlV,
    // Ctrl+Shift+V: terminals that bind it (Ctrl+V inserts a literal ^V there).
    controlShiftV,
    // Shift+Insert: xterm, rxvt and their kin, which bind no Ctrl+Shift+V (it too arrives as
    // ^V, "literal next"). It pastes the PRIMARY selection, so the entry must be there too.
    shiftInsert,
};

// `windowClass` is either part of WM_CLASS (instance or class) or a Wayland app id, compared
// without case.
inline PasteChord pasteChord(const std::optional<QString>& windowClass) {
    static const QStringList shiftInsert = {
        QStringLiteral("xterm"), QStringLiteral("uxterm"), QStringLiteral("URxvt"),
        QStringLiteral("rxvt"),  QStringLiteral("Eterm"),
    };
    static const QStringList controlShiftV = {
        QStringLiteral("gnome-terminal"),
        QStringLiteral("gnome-terminal-server"),
        QStringLiteral("org.gnome.Console"),
        QStringLiteral("kgx"),
        QStringLiteral("konsole"),
        QStringLiteral("org.kde.konsole"),
        QStringLiteral("yakuake"),
        QStringLiteral("org.kde.yakuake"),
        QStringLiteral("org.gnome.Terminal"),
        QStringLiteral("Alacritty"),
        QStringLiteral("kitty"),
        QStringLiteral("xfce4-terminal"),
        QStringLiteral("mate-terminal"),
        QStringLiteral("lxterminal"),
        QStringLiteral("qterminal"),
        QStringLiteral("terminator"),
        QStringLiteral("tilix"),
        QStringLiteral("guake"),
        QStringLiteral("tilda"),
        QStringLiteral("sakura"),
        QStringLiteral("terminology"),
        QStringLiteral("st"),
        QStringLiteral("st-256color"),
        QStringLiteral("org.wezfurlong.wezterm"),
        QStringLiteral("foot"),
        QStringLiteral("footclient"),
        QStringLiteral("com.mitchellh.ghostty"),
    };
    if (!windowClass) return PasteChord::controlV;
    if (shiftInsert.contains(*windowClass, Qt::CaseInsensitive)) return PasteChord::shiftInsert;
    if (controlShiftV.contains(*windowClass, Qt::CaseInsensitive)) return PasteChord::controlShiftV;
    return PasteChord::controlV;
}

// Whether that keystroke pastes the PRIMARY selection rather than the clipboard.
inline bool readsPrimary(PasteChord chord) {
    return chord == PasteChord::shiftInsert;
}

// As the log and tests name it.
inline QString chordName(PasteChord chord) {
    switch (chord) {
    case PasteChord::controlShiftV:
        return QStringLiteral("Ctrl+Shift+V");
    case PasteChord::shiftInsert:
        return QStringLiteral("Shift+Insert");
    case PasteChord::controlV:
        break;
    }
    return QStringLiteral("Ctrl+V");
}

} // namespace tessarin
