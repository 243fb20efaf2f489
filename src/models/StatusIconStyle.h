#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace tessarin {

// What the tray icon shows; stored by its string raw value.
enum class StatusIconStyle { symbol, appIcon };

namespace StatusIconStyles {
const QList<StatusIconStyle>& allCases();
QString rawValue(StatusIconStyle s);
std::optional<StatusIconStyle> fromRawValue(const QString& raw);
QString title(StatusIconStyle s);
} // namespace StatusIconStyles

} // namespace tessarin
