#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tessarin::DesktopEntries {

// The .desktop file that describes the application with this window class: its
// StartupWMClass equals the class, or else its desktop file id (without ".desktop") does,
// exactly first and then ignoring case. Earlier folders shadow later ones, as in the
// XDG menu; hidden (deleted) entries do not count. `folders` defaults to the XDG
// application folders.
std::optional<QString> locate(const QString& windowClass,
                              const std::optional<QStringList>& folders = std::nullopt);

} // namespace tessarin::DesktopEntries
