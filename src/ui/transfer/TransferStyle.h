#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

class QLabel;
class QPalette;
class QWidget;

namespace tessarin::TransferStyle {

// The text styles of the transfer window, scaled from the application font so they follow
// the desktop's font size.
enum class TextStyle { caption, callout, body, headline, title3, title2 };
QFont font(TextStyle style, const QFont& base);

// Colours derived from the palette, so light and dark themes both read well.
QColor primary(const QPalette& palette);
QColor secondary(const QPalette& palette);
QColor tertiary(const QPalette& palette);
QColor quaternary(const QPalette& palette);
QColor accent(const QPalette& palette);
// The ground of controls and bubbles, lighter than the window in a light theme.
QColor controlBackground(const QPalette& palette);
QColor textBackground(const QPalette& palette);
QColor sidebarBackground(const QPalette& palette);
QColor orange(const QPalette& palette);
QColor green(const QPalette& palette);
bool isDark(const QPalette& palette);

// A colour named by its part, so that it can be taken again from a new palette when the
// desktop theme changes.
enum class Ink { primary, secondary, tertiary, accent, orange, white };
QColor colour(Ink ink, const QPalette& palette);

// A symbol drawn in one colour, `size` logical pixels square, sharp on this screen.
QPixmap symbol(const QString& name, int size, const QColor& colour, qreal devicePixelRatio);

// A tool tip that shows `text` as it is, also when it looks like HTML.
void setPlainToolTip(QWidget& widget, const QString& text);
// A label's plain-text format, text colour and font in one step.
void styleLabel(QLabel& label, TextStyle style, Ink ink);
// A label's text colour, taken again by restyle().
void setInk(QLabel& label, Ink ink);
// A label that shows a symbol in an ink, drawn again by restyle().
void setSymbol(QLabel& label, const QString& name, int size, Ink ink);
// After a theme change: every label below `root` given an ink or a symbol takes its colour
// from `root`'s new palette.
void restyle(QWidget& root);

} // namespace tessarin::TransferStyle
