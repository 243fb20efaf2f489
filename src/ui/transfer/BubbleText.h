#pragma once

#include <QFont>
#include <QSize>
#include <QString>

// The text of a bubble: how it is shown and how much room it takes. A conversation holds
// hundreds of bubbles and the list measures each at every layout, so the room is found in
// one layout pass of the text alone rather than through the label's document.
namespace tessarin::BubbleText {

// The text as shown: long unbroken runs (links, hashes) get invisible break chances.
QString breakable(const QString& text);
// The characters of `shown` from `from`, `length` of them, as they are in `text`, of which
// `shown` is the display: the break chances it added are left out, and a break chance the
// text itself has is kept. Characters only the display has (a collapsed text's "…") stay.
QString original(const QString& shown, const QString& text, qsizetype from, qsizetype length);
// The text cut after `lines` lines as laid out at `width` in `font`, with an ellipsis; the
// whole text when it has no more lines.
QString firstLines(const QString& text, const QFont& font, int width, int lines);
// The size a word-wrapping plain-text label at most `maxWidth` wide draws `text` in: the
// widest line's width when nothing wraps, else `maxWidth`, and the height of all lines.
QSize fittedSize(const QString& text, const QFont& font, int maxWidth);

} // namespace tessarin::BubbleText
