#pragma once

#include <QFont>

namespace tessarin {

// `base` with the colour emoji font behind its own family: characters the base family lacks
// (👍🏽, ❤️, 👨‍👩‍👧‍👦) come from it whole and in colour, instead of one by
// one from whichever font the system finds first (a thumb beside a brown square, a black heart).
// Unchanged when no colour emoji font is installed.
QFont withColourEmoji(const QFont& base);

} // namespace tessarin
