#pragma once

#include <QByteArray>
#include <QStringView>

namespace tessarin {

// JSON strings as the state document writes them: quotes, backslashes and control
// characters escaped, everything else as UTF-8, a lone surrogate as its \u escape.
namespace JsonText {

// Appends `text` with its quotes.
void appendString(QByteArray& out, QStringView text);
// The bytes appendString adds for `text`.
qint64 stringLength(QStringView text);

} // namespace JsonText

} // namespace tessarin
