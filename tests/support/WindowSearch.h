#pragma once

// Windows of the X11 desktop as xdotool finds them (on Wayland: XWayland's).

#include <QStringList>

namespace tessarin::test {

// The visible windows of a process.
QStringList visibleWindows(qint64 pid);
// The visible windows with this title.
QStringList visibleWindowsNamed(const QString& title);

} // namespace tessarin::test
