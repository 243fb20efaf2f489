#pragma once

#include <QString>
#include <optional>

namespace tessarin {

// KWin offers its fake input and window list only to programs whose desktop entry asks for
// them (X-KDE-Wayland-Interfaces), matched by the path of the program's executable. The
// installed entry asks; a program run from elsewhere (a build folder) writes a user-level
// entry of its own, hidden from menus.
namespace KwinInterfaceGrant {

// What the entries ask for.
inline constexpr char interfaces[] = "org_kde_kwin_fake_input,org_kde_plasma_window_management";

// $XDG_DATA_HOME/applications/tessarin-build-tree.desktop.
QString defaultFile();
// The text of an entry for `program`; nothing for a path no Exec line can carry.
std::optional<QString> entryText(const QString& program);
// Writes the entry for `program` unless the file says exactly that already. True when the
// file changed (KWin reads it for the next connection), false when it was there or could
// not be written (logged).
bool writeUserEntry(const QString& program, const QString& file = defaultFile());

} // namespace KwinInterfaceGrant

} // namespace tessarin
