#pragma once

#include "seams/Workspace.h"

#include <QString>
#include <QStringList>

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

// Terminal emulators paste with Ctrl+Shift+V (Ctrl+V inserts a literal ^V there).
// `windowClass` is either part of WM_CLASS (instance or class) or a Wayland app id, compared
// without case.
inline bool pastesWithShift(const QString& windowClass) {
    static const QStringList terminals = {
        QStringLiteral("xterm"),
        QStringLiteral("uxterm"),
        QStringLiteral("gnome-terminal"),
        QStringLiteral("gnome-terminal-server"),
        QStringLiteral("org.gnome.Console"),
        QStringLiteral("kgx"),
        QStringLiteral("konsole"),
        QStringLiteral("yakuake"),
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
        QStringLiteral("URxvt"),
        QStringLiteral("rxvt"),
        QStringLiteral("st"),
        QStringLiteral("st-256color"),
        QStringLiteral("org.wezfurlong.wezterm"),
        QStringLiteral("foot"),
        QStringLiteral("com.mitchellh.ghostty"),
        QStringLiteral("Eterm"),
    };
    return terminals.contains(windowClass, Qt::CaseInsensitive);
}

} // namespace tessarin
