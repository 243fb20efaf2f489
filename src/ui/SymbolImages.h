#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace tessarin::SymbolImages {

// The image for a symbol name of the menus, the tray and the windows ("folder", "doc",
// "photo", "text.alignleft", "textformat", "lock.fill", "text.quote", "doc.on.clipboard",
// "gearshape", "wifi", …): the desktop icon theme's matching icon, else the bundled drawing,
// so no item is ever blank.
// A null icon for a name nobody knows.
QIcon image(const QString& name);

// The icon as a list row shows it: as it is, and while its row is selected a silhouette in
// `selectedColour` (the selection's text colour), so it stays visible on the highlight.
QIcon selectable(const QIcon& icon, const QColor& selectedColour, QSize size = {16, 16});

} // namespace tessarin::SymbolImages
