/*
 * Converts the tray icon style to and from its stored string and gives each style a menu title;
 * parsing tries each listed style in turn.
 */
#include "models/StatusIconStyle.h"

namespace tessarin::StatusIconStyles {

const QList<StatusIconStyle>& allCases() {
    static const QList<StatusIconStyle> cases{StatusIconStyle::symbol, StatusIconStyle::appIcon};
    return cases;
}

QString rawValue(StatusIconStyle s) {
    // Anything but appIcon is written as symbol, so both listed styles round-trip through
    // fromRawValue.
    return s == StatusIconStyle::appIcon ? QStringLiteral("appIcon") : QStringLiteral("symbol");
}

std::optional<StatusIconStyle> fromRawValue(const QString& raw) {
    for (StatusIconStyle s : allCases()) {
        if (rawValue(s) == raw) return s;
    }
    return std::nullopt;
}

QString title(StatusIconStyle s) {
    return s == StatusIconStyle::appIcon ? QStringLiteral("应用图标")
                                         : QStringLiteral("剪贴板图标");
}

} // namespace tessarin::StatusIconStyles
