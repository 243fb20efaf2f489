#pragma once

#include <QString>

namespace tessarin::TextPreview {

// One-line preview of a text: lines trimmed of horizontal space, blank lines dropped,
// the rest joined with " ⏎ ", cut to `limit` user-perceived characters plus "…".
QString singleLine(const QString& text, int limit);

} // namespace tessarin::TextPreview
