#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace tessarin {

// How long history entries stay unused before they are removed; raw value in seconds.
enum class HistoryRetention {
    forever = 0,
    oneHour = 3600,
    oneDay = 86400,
    sevenDays = 604800,
    thirtyDays = 2592000,
};

namespace HistoryRetentions {
const QList<HistoryRetention>& allCases();
inline int rawValue(HistoryRetention r) {
    return int(r);
}
std::optional<HistoryRetention> fromRawValue(qint64 raw);
QString title(HistoryRetention r);
// Seconds, or nothing for forever.
std::optional<qint64> ageLimit(HistoryRetention r);
} // namespace HistoryRetentions

} // namespace tessarin
