/*
 * Builds the whole line before writing it in one call, then flushes so the line appears at once.
 */
#include "support/Log.h"

#include <cstdio>

namespace tessarin {

void logLine(const QString& message) {
    const QByteArray line = QStringLiteral("Tessarin: %1\n").arg(message).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace tessarin
