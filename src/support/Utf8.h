#pragma once

#include <QByteArrayView>

namespace tessarin {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence.
bool isValidUtf8(QByteArrayView bytes);

} // namespace tessarin
