#pragma once

#include <QString>

namespace tessarin {

// The short version string shown to the user, or "dev" for a build without one.
inline QString shortVersion() {
    const QString version = QStringLiteral(TESSARIN_VERSION);
    return version.isEmpty() ? QStringLiteral("dev") : version;
}

} // namespace tessarin
