#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tessarin::SymbolImages {

// The image for a symbol name of the menus and the windows ("folder", "doc", "photo",
// "text.alignleft", "textformat", "lock.fill", "text.quote", "gearshape", "wifi", …): the
// desktop icon theme's matching shape, else the bundled drawing, so no item is ever blank;
// drawn in the palette's text colour (the selection's text colour while selected), whatever
// colours the icon theme was made for. Status symbols keep their own colours.
// A null icon for a name nobody knows.
QIcon image(const QString& name);

// The shape as the icon theme or the bundle draws it, in its own colours.
QIcon sourceImage(const QString& name);

// `icon` drawn `pixels` device pixels large in one colour.
QPixmap tinted(const QIcon& icon, QSize pixels, const QColor& colour);

// The icon as a list row shows it: as it is, and while its row is selected a silhouette in
// `selectedColour` (the selection's text colour), so it stays visible on the highlight.
QIcon selectable(const QIcon& icon, const QColor& selectedColour, QSize size = {16, 16});

} // namespace tessarin::SymbolImages
