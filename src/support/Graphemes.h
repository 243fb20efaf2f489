#pragma once

#include <QList>
#include <QString>

namespace tessarin {

// Where each user-perceived character of `text` ends, in UTF-16 units, in order. Never inside
// a surrogate pair, although Qt 6.4's finder reports one there when Thai or Devanagari is in
// the text.
QList<qsizetype> graphemeEnds(const QString& text);

// The first `count` user-perceived characters of `text`.
QString leftGraphemes(const QString& text, int count);

} // namespace tessarin
