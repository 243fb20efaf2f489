#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

// The colours the windows derive from the desktop's palette. Secondary text (notes, captions,
// list headings, disabled rows) is the text colour mixed towards its background, so it stays
// readable in any theme: desktops often leave the placeholder colour unset or tune it for
// empty fields only (under Breeze Dark it is nearly the window colour).
namespace tessarin::Tones {

// WCAG 2 contrast ratio of two opaque colours, 1 to 21.
double contrast(const QColor& a, const QColor& b);

// `foreground` moved a share of the way towards `background`; at least 4.5:1 against it
// wherever `foreground` itself reaches that.
QColor secondary(const QColor& foreground, const QColor& background);

// `a` moved a share (0 to 1) of the way towards `b`, opaque.
QColor mix(const QColor& a, const QColor& b, double share);

// `foreground` moved a share of the way towards `background`, but never closer than `least`
// contrast against it (nor closer than `foreground` itself is).
QColor faded(const QColor& foreground, const QColor& background, double share, double least);

// A colour of its own (a status green, a destructive red) made light or dark enough to read
// over `background`: its lightness moved away from the background until it reaches `least`.
QColor readable(const QColor& colour, const QColor& background, double least = 4.5);

// Red text of a destructive action over the ground `role`.
QColor destructive(const QPalette& palette, QPalette::ColorRole background = QPalette::Button);

// A focus ring drawn beside (not on) a control over the base colour: the selection colour,
// made to stand out at least 3:1 against that base.
QColor focusRing(const QPalette& palette);

// The outline of a field over the base colour: at least 3:1 against it, as a control's
// boundary needs to be seen (the style's own outline, derived from the window colour,
// vanishes in dark themes).
QColor outline(const QPalette& palette);

// The secondary text colour of a palette over one of its backgrounds (Window or Base), mixed
// from the matching text role (WindowText or Text).
QColor secondaryText(const QPalette& palette, QPalette::ColorRole background = QPalette::Window);

// Shows the widget's text in the secondary colour over `background`, following later changes
// of the desktop's palette.
void makeSecondary(QWidget* widget, QPalette::ColorRole background = QPalette::Window);

} // namespace tessarin::Tones
