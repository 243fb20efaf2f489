/*
 * Lists the retention choices in menu order and converts them to and from stored raw values,
 * titles and age limits; a raw value is the count of seconds, with zero standing for forever.
 */
#include "models/HistoryRetention.h"

namespace tessarin::HistoryRetentions {

const QList<HistoryRetention>& allCases() {
    static const QList<HistoryRetention> cases{
        HistoryRetention::forever, HistoryRetention::oneHour, HistoryRetention::oneDay,
        HistoryRetention::sevenDays, HistoryRetention::thirtyDays};
    return cases;
}

std::optional<HistoryRetention> fromRawValue(qint64 raw) {
    for (HistoryRetention r : allCases()) {
        // Compared as seconds, so 86400 gives oneDay, while any count not listed, such as 7200,
        // gives nothing.
        if (int(r) == raw) return r;
    }
    return std::nullopt;
}

QString title(HistoryRetention r) {
    switch (r) {
    case HistoryRetention::forever:
        return QStringLiteral("永久保留");
    case HistoryRetention::oneHour:
        return QStringLiteral("1 小时");
    case HistoryRetention::oneDay:
        return QStringLiteral("1 天");
    case HistoryRetention::sevenDays:
        return QStringLiteral("7 天");
    case HistoryRetention::thirtyDays:
        return QStringLiteral("30 天");
    }
    return {};
}

std::optional<qint64> ageLimit(HistoryRetention r) {
    // Forever's raw value is 0, which must not be read as a zero-second age limit.
    if (r == HistoryRetention::forever) return std::nullopt;
    return qint64(r);
}

} // namespace tessarin::HistoryRetentions
