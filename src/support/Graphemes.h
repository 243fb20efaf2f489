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

// The number of user-perceived characters of `text`.
qsizetype graphemeCount(const QString& text);

// Format characters that are part of what a name shows: the joiners of emoji sequences
// (👨‍👩‍👧‍👦) and of many scripts, and the tags of subdivision flags. Other format
// characters (direction overrides among them) are invisible and are dropped from names.
bool isVisibleFormat(char32_t c);
bool isJoiner(QChar c);

} // namespace tessarin
